// Cost of the dataset layer on the embedded engine (and over TCP when a server is
// exported as by scripts/firebird-server.sh): a small select, a 10 000-row fetch,
// inserts committed one by one (forced and async writes) and in one transaction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/db/query.h"

using namespace platform::db;

namespace {

// Makes one temporary folder per process on the first call and hands back the same path after
// that. If mkdtemp fails the process aborts. FIREBIRD_LOCK is pointed at a lock folder inside it
// only when the environment does not already set one.
std::string TempDir() {
    static std::string dir = [] {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/portal-bench.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        if (!std::getenv("FIREBIRD_LOCK")) setenv("FIREBIRD_LOCK", (tmpl + "/lock").c_str(), 1);
        return tmpl;
    }();
    return dir;
}

// Creates contasr and fills it with 10 000 rows, then creates the empty log_insert table. Values
// cycle with i: customer i % 500, due dates over 700 days. Every third row (i = 3, 6, …) gets "S"
// and an abatimento of 899000 units against a valor of 899000 + i*100. For i = 3 that leaves 300
// units; rows not divisible by 3 have abatimento 0 and "N".
void CreateSchema(Connection& c) {
    c.ExecuteImmediate(
        "create table contasr (cr_codigo integer not null primary key, cr_cli integer, "
        "cr_datavenc date, cr_dataemis date, cr_valor numeric(18,2), cr_abatimento numeric(18,2), "
        "baixado char(1), situacao_remessa varchar(100), nossonumero integer, "
        "cr_atendente varchar(50))");
    // One transaction around all 10 000 inserts, committed once below, so the setup costs a single
    // commit.
    c.StartTransaction();
    Query ins("ins", &c);
    ins.SQL.Add(
        "insert into contasr values (:id, :cli, :venc, :emis, :valor, :abat, :baixado, :sit, :nn, "
        ":atend)");
    for (int i = 1; i <= 10000; ++i) {
        ins.ParamByName("id").SetAsInteger(i);
        ins.ParamByName("cli").SetAsInteger(i % 500);
        ins.ParamByName("venc").SetAsDate(DateTime::EncodeDate(2024, 1, 1).AddDays(i % 700));
        ins.ParamByName("emis").SetAsDate(DateTime::EncodeDate(2023, 12, 1).AddDays(i % 700));
        ins.ParamByName("valor").SetAsCurrency(Money::FromUnits(899000 + i * 100));
        ins.ParamByName("abat").SetAsCurrency(Money::FromUnits(i % 3 ? 0 : 899000));
        ins.ParamByName("baixado").SetAsString(i % 3 ? "N" : "S");
        ins.ParamByName("sit").SetAsString("REMESSA ENVIADA");
        ins.ParamByName("nn").SetAsInteger(100000 + i);
        ins.ParamByName("atend").SetAsString("GER.MENS");
        ins.ExecSQL();
    }
    c.Commit();
    // log_insert has no key, so the insert benchmarks may write the same id again across runs and
    // iterations.
    c.ExecuteImmediate(
        "create table log_insert (id integer, valor numeric(18,2), texto varchar(60))");
}

// One database per mode, made once.
Connection& Embedded() {
    // Created and filled on the first call, then shared by every embedded benchmark. Rows inserted
    // by one benchmark are still there in the next.
    static std::unique_ptr<Connection> c = [] {
        auto conn = std::make_unique<Connection>();
        conn->Params.Add("Database", TempDir() + "/bench.fdb");
        conn->CreateDatabase();
        CreateSchema(*conn);
        return conn;
    }();
    return *c;
}

Connection* Server() {
    // Returns null unless all three PORTAL_FB_SERVER_* variables are set. The port is fixed at
    // 3050. The process id in the file name keeps concurrent runs on one server apart.
    static std::unique_ptr<Connection> c = []() -> std::unique_ptr<Connection> {
        const char* host = std::getenv("PORTAL_FB_SERVER_HOST");
        const char* pass = std::getenv("PORTAL_FB_SERVER_PASSWORD");
        const char* dir = std::getenv("PORTAL_FB_SERVER_DIR");
        if (!host || !pass || !dir) return nullptr;
        auto conn = std::make_unique<Connection>();
        conn->Params.Add("Server", host);
        conn->Params.Add("Port", "3050");
        conn->Params.Add("Password", pass);
        conn->Params.Add("Database",
                         std::string(dir) + "/bench-" + std::to_string(getpid()) + ".fdb");
        conn->CreateDatabase();
        CreateSchema(*conn);
        return conn;
    }();
    return c.get();
}

// Argument 0 selects the embedded database; any other value selects the server connection, which
// may be null, so every caller checks it.
Connection* Pick(const benchmark::State& state) {
    return state.range(0) == 0 ? &Embedded() : Server();
}

void Label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "embedded" : "tcp");
}

void BM_SmallSelect(benchmark::State& state) {
    Connection* c = Pick(state);
    // Skips before the timed loop when no server is configured.
    if (!c) return state.SkipWithError("no server exported");
    Label(state);
    Query q("q", c);
    q.SQL.Add("select * from contasr where cr_codigo = :id");
    int id = 1;
    // Walks the keys 1..10000 in turn: id 9999 maps to 10000, and id 10000 wraps back to 1. The
    // query is closed before its parameter changes.
    for (auto _ : state) {
        q.Close();
        q.ParamByName("id").SetAsInteger(id++ % 10000 + 1);
        q.Open();
        benchmark::DoNotOptimize(q.FieldByName("CR_VALOR").AsCurrency());
    }
}
BENCHMARK(BM_SmallSelect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Fetch10k(benchmark::State& state) {
    Connection* c = Pick(state);
    if (!c) return state.SkipWithError("no server exported");
    Label(state);
    Query q("q", c);
    q.SQL.Add("select * from contasr order by cr_datavenc");
    for (auto _ : state) {
        q.Close();
        q.Open();
        Money sum;
        // Summing a column makes every one of the 10 000 rows be fetched and read.
        for (q.First(); !q.Eof(); q.Next()) sum += q.FieldByName("CR_VALOR").AsCurrency();
        benchmark::DoNotOptimize(sum);
    }
    // 10 000 matches the row count written by CreateSchema.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Fetch10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Fetch10kCalculated(benchmark::State& state) {
    Connection* c = Pick(state);
    if (!c) return state.SkipWithError("no server exported");
    Label(state);
    Query q("qryContas", c);
    q.AddField("ValorAtual", FieldType::Money).Calculated();
    q.AddField("CR_CODIGO", FieldType::Integer).Key();
    q.AddField("CR_VALOR", FieldType::Decimal, 0, 2);
    q.AddField("CR_ABATIMENTO", FieldType::Decimal, 0, 2);
    q.AddField("CR_DATAVENC", FieldType::Date);
    q.AddField("BAIXADO", FieldType::FixedChar, 1);
    q.SQL.Add("select * from contasr order by cr_datavenc");
    // Runs for each row. For row 3 it gives 899300 − 899000 = 300 units.
    q.OnCalcFields = [](Dataset& d) {
        d.FieldByName("ValorAtual")
            .SetAsCurrency(d.FieldByName("CR_VALOR").AsCurrency() -
                           d.FieldByName("CR_ABATIMENTO").AsCurrency());
    };
    for (auto _ : state) {
        q.Close();
        q.Open();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
// Registered for argument 0 only, so this one never uses the server.
BENCHMARK(BM_Fetch10kCalculated)->Arg(0)->Unit(benchmark::kMillisecond);

// Inserts one row per iteration with no explicit transaction, which the header describes as
// committed one by one. The id restarts at 0 each time the benchmark runs.
void BM_InsertCommittedEach(benchmark::State& state) {
    Connection* c = Pick(state);
    if (!c) return state.SkipWithError("no server exported");
    Label(state);
    Query q("q", c);
    q.SQL.Add("insert into log_insert (id, valor, texto) values (:id, :valor, :texto)");
    int id = 0;
    for (auto _ : state) {
        q.ParamByName("id").SetAsInteger(++id);
        q.ParamByName("valor").SetAsCurrency(Money::FromUnits(123400));
        q.ParamByName("texto").SetAsString("MENSALIDADE GERADA");
        q.ExecSQL();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertCommittedEach)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InsertCommittedEachAsync(benchmark::State& state) {
    // Separate database with ForcedWrites off, created once and holding only log_insert. It
    // isolates the cost of synchronous writes against BM_InsertCommittedEach's embedded case.
    static std::unique_ptr<Connection> c = [] {
        auto conn = std::make_unique<Connection>();
        conn->Params.Add("Database", TempDir() + "/bench-async.fdb");
        conn->Params.Add("ForcedWrites", "false");
        conn->CreateDatabase();
        conn->ExecuteImmediate(
            "create table log_insert (id integer, valor numeric(18,2), texto varchar(60))");
        return conn;
    }();
    state.SetLabel("embedded, async writes");
    Query q("q", c.get());
    q.SQL.Add("insert into log_insert (id, valor, texto) values (:id, :valor, :texto)");
    int id = 0;
    for (auto _ : state) {
        q.ParamByName("id").SetAsInteger(++id);
        q.ParamByName("valor").SetAsCurrency(Money::FromUnits(123400));
        q.ParamByName("texto").SetAsString("MENSALIDADE GERADA");
        q.ExecSQL();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertCommittedEachAsync)->Unit(benchmark::kMicrosecond);

// Always embedded. Each iteration inserts ids 0..999 again and commits once, so items = iterations
// × 1000.
void BM_Insert1000InOneTransaction(benchmark::State& state) {
    Connection& c = Embedded();
    state.SetLabel("embedded");
    Query q("q", &c);
    q.SQL.Add("insert into log_insert (id, valor, texto) values (:id, :valor, :texto)");
    for (auto _ : state) {
        c.StartTransaction();
        for (int i = 0; i < 1000; ++i) {
            q.ParamByName("id").SetAsInteger(i);
            q.ParamByName("valor").SetAsCurrency(Money::FromUnits(123400));
            q.ParamByName("texto").SetAsString("MENSALIDADE GERADA");
            q.ExecSQL();
        }
        c.Commit();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Insert1000InOneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
