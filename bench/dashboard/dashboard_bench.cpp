// The dashboard built at sign-in on a demo database: every figure, the month tables
// and both charts (GerarGraficos), for the demo's default size and for 10 000
// customers. PORTAL_BENCH_DEMO_DB names an existing demo database for the large case;
// otherwise the databases are made with portal-demo-db in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/conectar_banco.h"
#include "data/tdm.h"
#include "platform/db/connection.h"
#include "screens/dashboard/frm_dash_revenda.h"

namespace {

std::string Pasta() {
    static std::string dir = [] {
        std::string tmpl =
            std::filesystem::temp_directory_path().string() + "/portal-bench-dash.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        if (!std::getenv("FIREBIRD_LOCK")) setenv("FIREBIRD_LOCK", (tmpl + "/lock").c_str(), 1);
        return tmpl;
    }();
    return dir;
}

std::string BancoDemo(int clientes) {
    if (const char* db = std::getenv("PORTAL_BENCH_DEMO_DB"); clientes > 0 && db && *db) return db;
    const std::string db = Pasta() + "/demo" + std::to_string(clientes) + ".fdb";
    if (!std::filesystem::exists(db)) {
        std::string cmd = std::string("'") + PORTAL_DEMO_DB_EXE + "'";
        if (clientes > 0) cmd += " --customers " + std::to_string(clientes);
        cmd += " '" + db + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("portal-demo-db failed");
    }
    return db;
}

// A signed-in session of the demo's reseller user ANA.
Tdm& Sessao(int clientes) {
    static std::map<int, std::unique_ptr<Tdm>> sessoes;
    auto& m = sessoes[clientes];
    if (!m) {
        m = std::make_unique<Tdm>();
        std::string erro;
        if (!ConectarBanco(m->FConexao, BancoDemo(clientes), erro)) throw std::runtime_error(erro);
        if (!m->ValidarLogin("ANA", "ana123")) throw std::runtime_error("sign-in failed");
    }
    return *m;
}

// Page fetches of one attachment so far, read on a connection of its own: the monitoring
// tables keep one snapshot per transaction.
int64_t Fetches(const std::string& banco, int64_t attachment) {
    platform::db::Connection monitor;
    monitor.Params.Add("Database", banco);
    monitor.Params.Add("User_Name", "SYSDBA");
    monitor.Open();
    const platform::db::Result r = monitor.Execute(
        "select i.mon$page_fetches from mon$attachments a join mon$io_stats i on i.mon$stat_id = "
        "a.mon$stat_id where a.mon$attachment_id = ?",
        {{attachment, platform::db::FieldType::LargeInt}});
    return std::get<int64_t>(r.rows.at(0).at(0));
}

// Arg: customers of the demo (0: its default size).
void GerarGraficos(benchmark::State& state) {
    const int clientes = static_cast<int>(state.range(0));
    Tdm& m = Sessao(clientes);
    const int64_t attachment = std::get<int64_t>(
        m.FConexao.Execute("select current_connection from rdb$database").rows.at(0).at(0));
    const int64_t fetches_antes = Fetches(BancoDemo(clientes), attachment);
    size_t tamanho = 0;
    for (auto _ : state) {
        TFrmDashRevenda dash(m);
        const std::string html = dash.GerarGraficos();
        if (!dash.sErroDash.empty()) {
            state.SkipWithError(dash.sErroDash.c_str());
            return;
        }
        tamanho = html.size();
        benchmark::DoNotOptimize(html);
    }
    // Load-independent: Firebird's page fetches per dashboard.
    state.counters["page_fetches"] = static_cast<double>(
        (Fetches(BancoDemo(clientes), attachment) - fetches_antes) / state.iterations());
    state.counters["html_bytes"] = static_cast<double>(tamanho);
    state.counters["customers"] = m.Qtd_Clientes;
}
BENCHMARK(GerarGraficos)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
