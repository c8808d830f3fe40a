// The receivables report of 5 000 bills (50 cities, 10 customers each, 10 bills a customer)
// laid out and written to PDF. The rows come from memory: this measures the report alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/db/memtable.h"
#include "platform/report/pdf_writer.h"
#include "platform/report/report.h"
#include "relatorio/layouts.h"
#include "tests/support/temp_dir.h"

namespace {

namespace db = platform::db;
namespace rp = platform::report;

// Holds the two in-memory tables the receivables layout reads. They are filled once in the
// constructor, and every report built by Relatorio reads the same rows.
struct Dados {
    // One row per bill. The constructor fills it with the fields the layout prints.
    db::MemTable contas{"qRelReceber"};
    // A single row that carries the FANTASIA name.
    db::MemTable revenda{"qRevenda"};

    // Row i belongs to customer i / 10, and that customer's city is customer / 10. So 5000 rows
    // give 500 customers in 50 cities. For example, row 1234 is customer 123 (CR_CLI 1123) in "São
    // Cidade 12".
    explicit Dados(int linhas) {
        revenda.AddField("FANTASIA", db::FieldType::String, 50);
        revenda.CreateDataSet();
        revenda.Append();
        revenda.FieldByName("FANTASIA").SetAsString("Informática São João Ltda");
        revenda.Post();
        for (const char* name : {"CIDADE", "NOME", "CPF", "DESCRICAO"})
            contas.AddField(name, db::FieldType::String, 80);
        contas.AddField("CR_CLI", db::FieldType::Integer);
        for (const char* name : {"DATA_LIB", "VENC_CHAVE", "CR_DATAVENC"})
            contas.AddField(name, db::FieldType::Date);
        for (const char* name : {"CR_VALOR", "TotJuros", "CR_ABATIMENTO", "Total"})
            contas.AddField(name, db::FieldType::Money);
        // CreateDataSet comes after every AddField and before the first Append, as with the first
        // table.
        contas.CreateDataSet();
        for (int i = 0; i < linhas; ++i) {
            const int cliente = i / 10;
            contas.Append();
            contas.FieldByName("CIDADE").SetAsString("São Cidade " + std::to_string(cliente / 10));
            contas.FieldByName("CR_CLI").SetAsInteger(1000 + cliente);
            contas.FieldByName("NOME").SetAsString("Cliente Conceição " + std::to_string(cliente));
            contas.FieldByName("CPF").SetAsString("123.456.789-09");
            contas.FieldByName("DESCRICAO").SetAsString("MENSALIDADE");
            contas.FieldByName("DATA_LIB").SetAsDateTime(db::DateTime::EncodeDate(2025, 1, 5));
            contas.FieldByName("VENC_CHAVE").SetAsDateTime(db::DateTime::EncodeDate(2025, 2, 5));
            // The due month cycles 1 to 10 with i, so consecutive bills of one customer fall on
            // the 10th of January to October 2024.
            contas.FieldByName("CR_DATAVENC")
                .SetAsDateTime(db::DateTime::EncodeDate(2024, 1 + i % 10, 10));
            contas.FieldByName("CR_VALOR").SetAsCurrency(db::Money::FromScaled(15000 + i, -2));
            contas.FieldByName("TotJuros").SetAsCurrency(db::Money::FromScaled(i % 700, -2));
            contas.FieldByName("CR_ABATIMENTO").SetAsCurrency(db::Money::FromScaled(0, -2));
            // Total is CR_VALOR plus TotJuros at the same scale, since CR_ABATIMENTO is zero. Row
            // 1234 gives 16234 + 1234 % 700 = 16234 + 534 = 16768.
            contas.FieldByName("Total").SetAsCurrency(
                db::Money::FromScaled(15000 + i + i % 700, -2));
            contas.Post();
        }
    }

    // Builds a fresh report on every call, so each timed iteration lays out from nothing. The
    // tables are built outside the loop, so filling them is never timed.
    rp::Report Relatorio() {
        rp::Report report(LayoutRelReceber());
        report.AddPipeline("pipContas", contas);
        report.AddPipeline("pipRevenda", revenda);
        return report;
    }
};

// The PDF is written over at the same path on every iteration. The "pages" counter keeps the page
// count of the last iteration.
void BM_RelReceberPdf5000(benchmark::State& state) {
    Dados dados(5000);
    test_support::TempDir dir;
    // KEEP_PDF=path keeps a copy to look at.
    const char* keep = std::getenv("KEEP_PDF");
    // Without KEEP_PDF, the file goes into the temporary folder, which is removed with `dir` when
    // the function returns.
    const std::string pdf = keep ? keep : dir.File("relreceber.pdf");
    int pages = 0;
    for (auto _ : state) {
        rp::Report report = dados.Relatorio();
        report.PrintToPDF(pdf);
        pages = report.PageCount();
    }
    state.counters["pages"] = pages;
}
// Each run lasts at least 3 seconds, and times are shown in milliseconds.
BENCHMARK(BM_RelReceberPdf5000)->Unit(benchmark::kMillisecond)->MinTime(3);

// Measures layout alone, with no PDF written, over the same 5000 rows.
void BM_RelReceberLayoutOnly5000(benchmark::State& state) {
    Dados dados(5000);
    for (auto _ : state) {
        rp::Report report = dados.Relatorio();
        // DoNotOptimize keeps the result of Prepare from being discarded, so the layout work is
        // always done.
        benchmark::DoNotOptimize(report.Prepare());
    }
}
BENCHMARK(BM_RelReceberLayoutOnly5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
