// Demo database benchmarks:
//   1. creating the demo database with 10 000 customers;
//   2. on it, opening a connection and running the receivables search of the screen
//      (about 10 000 bills with their joins) with the current value of every row.
//
//   demo_bench [--customers N] [--runs N] [--keep DATABASE.fdb] [--database EXISTING.fdb]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data/calculo_contas.h"
#include "data/sql_contas.h"
#include "db/demo_database.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"

namespace {

using platform::db::Binding;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::FieldType;
using platform::db::Money;
using platform::db::Value;
using Clock = std::chrono::steady_clock;

// CPU time of the calling thread (the embedded engine runs the statement on it): less
// sensitive than the wall clock to other work on a shared machine.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t ColumnIndex(const platform::db::Result& r, const std::string& name) {
    for (size_t i = 0; i < r.columns.size(); ++i)
        if (r.columns[i].name == name) return i;
    std::fprintf(stderr, "column %s missing\n", name.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int customers = 10000, runs = 7;
    std::string keep, existing;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--customers")
            customers = std::atoi(argv[i + 1]);
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--keep")
            keep = argv[i + 1];
        else if (arg == "--database")
            existing = argv[i + 1];
    }
    const DateTime today = DateTime::EncodeDate(2025, 6, 18);
    std::string path = existing;
    if (existing.empty()) {
        const std::string dir =
            (std::filesystem::temp_directory_path() / "portal-demo-bench").string();
        std::filesystem::create_directories(dir);
        path = keep.empty() ? dir + "/bench.fdb" : keep;
        std::filesystem::remove(path);

        demo::CreateOptions options;
        options.database = path;
        options.schema_file = PORTAL_SCHEMA_FILE;
        options.data.customers = customers;
        options.data.today = today;
        auto start = Clock::now();
        const auto created = demo::CreateDemoDatabase(options);
        std::printf("create demo database, %d customers: %.1f s (schema %.2f s, data %.2f s)\n",
                    customers, Ms(start) / 1000, created.seconds_schema, created.seconds_load);
        for (const auto& [table, count] : created.summary.counts)
            if (count > 1000)
                std::printf("  %-18s %lld rows\n", table.c_str(), static_cast<long long>(count));
    }

    // The server keeps an attachment open for its whole life, so the database stays open
    // in the process with a warm page cache; each search below opens a session's own
    // attachment, runs the statement, works out every row's current value and closes.
    Connection server;
    server.Params.Add("Database", path);
    server.Params.Add("User_Name", "SYSDBA");
    const auto start = Clock::now();
    server.Open();
    std::printf("first attachment (opens the database): %.1f ms\n", Ms(start));

    // Reseller 6's bills due from April to June 2025, as the receivables screen and the
    // customer accounts tab search them: without and with the release condition.
    for (const bool releases : {false, true}) {
        FiltroContas filtro;
        filtro.porData = true;
        filtro.pCod_Revenda = 6;
        filtro.FiltrarLiberacao = releases;
        std::string sql;
        for (const auto& line : LinhasCarregarContas(filtro)) sql += line + "\n";
        const auto parsed = platform::db::ParseSqlParams(sql);
        const std::vector<Binding> params = {
            {Value(DateTime::EncodeDate(2025, 4, 1)), FieldType::Date},
            {Value(DateTime::EncodeDate(2025, 6, 30)), FieldType::Date}};

        std::vector<double> open_ms, query_ms, query_cpu_ms, calc_ms, total_ms;
        size_t rows = 0;
        Money sum;
        for (int run = 0; run <= runs; ++run) {  // run 0 warms the cache and is not counted
            const auto t0 = Clock::now();
            Connection db;
            db.Params.Add("Database", path);
            db.Params.Add("User_Name", "SYSDBA");
            db.Open();
            const double open = Ms(t0);

            const auto t1 = Clock::now();
            const double cpu1 = CpuMs();
            const auto result = db.Execute(parsed.text, params);
            const double query = Ms(t1), query_cpu = CpuMs() - cpu1;

            const auto t2 = Clock::now();
            const size_t baixado = ColumnIndex(result, "BAIXADO"),
                         venc = ColumnIndex(result, "CR_DATAVENC"),
                         valor = ColumnIndex(result, "CR_VALOR"),
                         abat = ColumnIndex(result, "CR_ABATIMENTO"),
                         juros = ColumnIndex(result, "JUROS"), multa = ColumnIndex(result, "MULTA"),
                         carencia = ColumnIndex(result, "CARENCIA_JUROS");
            sum = Money();
            for (const auto& row : result.rows) {
                ContaAtualEntrada conta;
                conta.baixado = platform::db::ValueToString(row[baixado], FieldType::String);
                conta.vencimento = platform::db::ValueToDateTime(row[venc]);
                conta.valor = platform::db::ValueToMoney(row[valor]);
                conta.abatimento = platform::db::ValueToMoney(row[abat]);
                conta.jurosBanco = platform::db::ValueToMoney(row[juros]);
                conta.multaBanco = platform::db::ValueToMoney(row[multa]);
                conta.carenciaJuros = static_cast<int>(platform::db::ValueToInt64(row[carencia]));
                sum += CalcularValorAtual(conta, today, 2.0).valorAtual;
            }
            const double calc = Ms(t2);
            db.Close();
            rows = result.rows.size();
            if (run == 0) continue;
            open_ms.push_back(open);
            query_ms.push_back(query);
            query_cpu_ms.push_back(query_cpu);
            calc_ms.push_back(calc);
            total_ms.push_back(Ms(t0));
        }
        std::printf(
            "receivables search %s release condition: %zu rows (sum of current values %s), "
            "median of %d runs:\n",
            releases ? "with" : "without", rows, sum.ToString().c_str(), runs);
        std::printf("  open attachment   %7.2f ms\n", Median(open_ms));
        std::printf("  execute + fetch   %7.2f ms (CPU %.2f ms)\n", Median(query_ms),
                    Median(query_cpu_ms));
        std::printf("  current values    %7.2f ms\n", Median(calc_ms));
        std::printf("  total             %7.2f ms (best %.2f ms)\n", Median(total_ms),
                    *std::min_element(total_ms.begin(), total_ms.end()));
    }
    server.Close();
    if (keep.empty() && existing.empty()) std::filesystem::remove(path);
    return 0;
}
