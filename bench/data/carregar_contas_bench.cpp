// The receivables search of the screen on the demo database with 10 000 customers:
// CarregarContas over about 10 000 bills with their current values, then the screen's
// totals (all rows, unpaid rows). PORTAL_BENCH_DEMO_DB names an existing demo
// database; otherwise one is made with portal-demo-db in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/calculo_contas.h"
#include "data/conectar_banco.h"
#include "data/tdm.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

std::string Pasta() {
    static std::string dir = [] {
        std::string tmpl =
            std::filesystem::temp_directory_path().string() + "/portal-bench-data.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        if (!std::getenv("FIREBIRD_LOCK")) setenv("FIREBIRD_LOCK", (tmpl + "/lock").c_str(), 1);
        return tmpl;
    }();
    return dir;
}

std::string BancoDemo() {
    if (const char* db = std::getenv("PORTAL_BENCH_DEMO_DB"); db && *db) return db;
    const std::string db = Pasta() + "/demo10k.fdb";
    if (!std::filesystem::exists(db)) {
        const std::string cmd =
            std::string("'") + PORTAL_DEMO_DB_EXE + "' --customers 10000 '" + db + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("portal-demo-db failed");
    }
    return db;
}

// A signed-in session of reseller 6 (user ANA), as after the sign-in page.
Tdm& Sessao() {
    static std::unique_ptr<Tdm> m = [] {
        const std::string db = BancoDemo();
        std::filesystem::current_path(Pasta());  // sql/qryContas.txt goes there
        auto modulo = std::make_unique<Tdm>();
        std::string erro;
        if (!ConectarBanco(modulo->FConexao, db, erro)) throw std::runtime_error(erro);
        if (!modulo->ValidarLogin("ANA", "ana123")) throw std::runtime_error("sign-in failed");
        return modulo;
    }();
    return *m;
}

void CarregarContasComTotais(benchmark::State& state) {
    Tdm& m = Sessao();
    const int meses = static_cast<int>(state.range(0));
    const bool liberacao = state.range(1) != 0;
    const DateTime fim = DateTime::Today().EndOfMonth();
    const DateTime ini = fim.StartOfMonth().IncMonth(1 - meses);
    int linhas = 0;
    Money total, pendente;
    for (auto _ : state) {
        m.CarregarContas(true, ini, fim, 0, m.Cod_Revenda, 0, 0, liberacao);
        if (!m.DM_Erro.empty()) {
            state.SkipWithError(m.DM_Erro.c_str());
            return;
        }
        total = pendente = Money();
        for (m.qryContas.First(); !m.qryContas.Eof(); m.qryContas.Next()) {
            const Money valor = m.qryContas.FieldByName("ValorAtual").AsCurrency();
            total += valor;
            if (m.qryContas.FieldByName("BAIXADO").AsString() != "S") pendente += valor;
        }
        linhas = m.qryContas.RecordCount();
        benchmark::DoNotOptimize(total);
    }
    state.counters["bills"] = linhas;
    state.counters["total_reais"] = total.ToDouble();
    state.counters["pending_reais"] = pendente.ToDouble();
}
// Args: months of the period, release condition (the screen's search sets it).
BENCHMARK(CarregarContasComTotais)
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond);

// What the receivables screen runs when it is shown: the earliest overdue due date, then
// the pending bills from that date to the end of the month, with the totals.
void TelaContasAoMostrar(benchmark::State& state) {
    Tdm& m = Sessao();
    const DateTime fim = DateTime::Today().EndOfMonth();
    int linhas = 0;
    DateTime ini;
    for (auto _ : state) {
        ini = m.DataIniConta(0);
        m.CarregarContas(true, ini, fim, 0, m.Cod_Revenda, 1, 0, true);
        if (!m.DM_Erro.empty()) {
            state.SkipWithError(m.DM_Erro.c_str());
            return;
        }
        Money total;
        for (m.qryContas.First(); !m.qryContas.Eof(); m.qryContas.Next())
            total += m.qryContas.FieldByName("ValorAtual").AsCurrency();
        linhas = m.qryContas.RecordCount();
        benchmark::DoNotOptimize(total);
    }
    state.counters["bills"] = linhas;
    state.counters["months"] = (fim.Year() - ini.Year()) * 12 + fim.Month() - ini.Month() + 1;
}
BENCHMARK(TelaContasAoMostrar)->Unit(benchmark::kMillisecond);

// The earliest overdue due date alone.
void DataIniConta(benchmark::State& state) {
    Tdm& m = Sessao();
    for (auto _ : state) benchmark::DoNotOptimize(m.DataIniConta(0));
}
BENCHMARK(DataIniConta)->Unit(benchmark::kMillisecond);

// The current-value arithmetic alone, for 10 000 overdue bills.
void CalcularValorAtual10k(benchmark::State& state) {
    const DateTime hoje = DateTime::Today();
    ContaAtualEntrada conta{"N",
                            hoje,
                            Money::FromDouble(150),
                            Money::FromDouble(25),
                            Money::FromDouble(0.33),
                            Money::FromDouble(2),
                            3};
    for (auto _ : state) {
        Money soma;
        for (int i = 0; i < 10000; ++i) {
            conta.vencimento = hoje.AddDays(-(i % 400));
            soma += CalcularValorAtual(conta, hoje, 2).valorAtual;
        }
        benchmark::DoNotOptimize(soma);
    }
}
BENCHMARK(CalcularValorAtual10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
