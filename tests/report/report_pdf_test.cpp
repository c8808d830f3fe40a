// The receivables layout printed to a real PDF and read back with pdftotext.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/db/memtable.h"
#include "platform/report/report.h"
#include "relatorio/layouts.h"
#include "tests/support/temp_dir.h"

namespace {

namespace db = platform::db;
namespace rp = platform::report;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs pdftotext in layout mode and returns its stdout. A positive page is a 1-based number passed
// as both -f and -l, so only that page is read. If popen fails the pointer holds null and the loop
// never runs, giving an empty string. pclose runs when the pointer leaves scope.
std::string PdfText(const std::string& pdf, int page = 0) {
    std::string command = "pdftotext -layout ";
    if (page > 0) command += "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
    command += "'" + pdf + "' -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buf{};
    size_t n = 0;
    // fread returns 0 at the end of the output, which ends the loop. A short read still appends
    // exactly n bytes.
    while (pipe && (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// contas_ holds the bills under the query name qRelReceber, revenda_ holds the single reseller
// row, and dir_ is a temporary folder for the PDFs.
class ReceivablesPdf : public ::testing::Test {
  protected:
    db::MemTable contas_{"qRelReceber"};
    db::MemTable revenda_{"qRevenda"};
    test_support::TempDir dir_;

    // revenda_ gets exactly one row, and its FANTASIA is the trade name the checks expect in the
    // PDF.
    void SetUp() override {
        revenda_.AddField("FANTASIA", db::FieldType::String, 50);
        revenda_.CreateDataSet();
        revenda_.Append();
        revenda_.FieldByName("FANTASIA").SetAsString("Informática São João");
        revenda_.Post();

        for (const char* name : {"CIDADE", "NOME", "CPF", "DESCRICAO"})
            contas_.AddField(name, db::FieldType::String, 80);
        contas_.AddField("CR_CLI", db::FieldType::Integer);
        for (const char* name : {"DATA_LIB", "VENC_CHAVE", "CR_DATAVENC"})
            contas_.AddField(name, db::FieldType::Date);
        for (const char* name : {"CR_VALOR", "TotJuros", "CR_ABATIMENTO", "Total"})
            contas_.AddField(name, db::FieldType::Money);
        contas_.CreateDataSet();
    }

    // Amounts are in cents, and Total is computed here as valor + juros - abat. For example, 10000
    // + 0 - 2500 = 7500 prints as 75,00. DATA_LIB gets DateTime(0), which the first test expects
    // to print blank. Due dates fall in January 2025 on day dia.
    void Add(const std::string& cidade, int cli, const std::string& nome, int dia, int64_t valor,
             int64_t juros, int64_t abat) {
        contas_.Append();
        contas_.FieldByName("CIDADE").SetAsString(cidade);
        contas_.FieldByName("CR_CLI").SetAsInteger(cli);
        contas_.FieldByName("NOME").SetAsString(nome);
        contas_.FieldByName("CPF").SetAsString("123.456.789-09");
        contas_.FieldByName("DESCRICAO").SetAsString("Mensalidade");
        contas_.FieldByName("DATA_LIB").SetAsDateTime(db::DateTime(0));
        contas_.FieldByName("VENC_CHAVE").SetAsDateTime(db::DateTime::EncodeDate(2025, 3, 10));
        contas_.FieldByName("CR_DATAVENC").SetAsDateTime(db::DateTime::EncodeDate(2025, 1, dia));
        contas_.FieldByName("CR_VALOR").SetAsCurrency(db::Money::FromScaled(valor, -2));
        contas_.FieldByName("TotJuros").SetAsCurrency(db::Money::FromScaled(juros, -2));
        contas_.FieldByName("CR_ABATIMENTO").SetAsCurrency(db::Money::FromScaled(abat, -2));
        contas_.FieldByName("Total").SetAsCurrency(db::Money::FromScaled(valor + juros - abat, -2));
        contas_.Post();
    }

    // The pipelines must be registered under the names the layout uses, pipContas and pipRevenda,
    // before PrintToPDF runs. The output is relreceber.pdf in the temporary folder.
    std::string Print(rp::Report& report) {
        report.AddPipeline("pipContas", contas_);
        report.AddPipeline("pipRevenda", revenda_);
        const std::string pdf = dir_.File("relreceber.pdf");
        report.PrintToPDF(pdf);
        return pdf;
    }
};

TEST_F(ReceivablesPdf, OneCityTwoCustomersWithSubTotalsAndGrandTotals) {
    // Customer 10 has two bills and customer 11 has one, all in one city: one city group and two
    // customer groups.
    Add("São José", 10, "José Antônio", 5, 123456, 1000, 0);
    Add("São José", 10, "José Antônio", 6, 10000, 0, 2500);
    Add("São José", 11, "Maria Conceição", 7, 5000, 50, 0);
    rp::Report report(LayoutRelReceber());
    const std::string pdf = Print(report);
    const std::string text = PdfText(pdf);

    EXPECT_THAT(text, HasSubstr("Informática São João"));
    EXPECT_THAT(text, HasSubstr("CIDADE: São José"));
    EXPECT_THAT(text, HasSubstr("José Antônio"));
    // Day 5 of January 2025 prints day first.
    EXPECT_THAT(text, HasSubstr("05/01/2025"));
    // 123456 cents print with a dot for thousands and a comma for decimals.
    EXPECT_THAT(text, HasSubstr("1.234,56"));
    // Customer sub-totals: 1244,56 + 75,00 and 50,50; city: 1370,06.
    EXPECT_THAT(text, HasSubstr("1.319,56"));
    EXPECT_THAT(text, HasSubstr("50,50"));
    EXPECT_THAT(text, HasSubstr("1.370,06"));
    // Footer: value 1384,56; interest 10,50; paid 25,00; pending 1370,06.
    EXPECT_THAT(text, HasSubstr("TOTAL GERAL"));
    EXPECT_THAT(text, HasSubstr("1.384,56"));
    EXPECT_THAT(text, HasSubstr("10,50"));
    EXPECT_THAT(text, HasSubstr("25,00"));
    EXPECT_THAT(text, HasSubstr("Página 1 de 1"));
    // The empty release date prints blank, the key expiry date prints.
    EXPECT_THAT(text, Not(HasSubstr("30/12/1899")));
    EXPECT_THAT(text, HasSubstr("10/03/2025"));
}

// The last word of every line that holds `label`, top to bottom.
std::vector<std::string> ValuesAfter(const std::string& text, const std::string& label) {
    std::vector<std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(label) == std::string::npos) continue;
        std::istringstream words(line);
        std::string word, last;
        while (words >> word) last = word;
        values.push_back(last);
    }
    return values;
}

TEST_F(ReceivablesPdf, SubTotalsResetAtEachCustomerAndEachCity) {
    // Curitiba: Ana 100,00 + 50,00 = 150,00, Bruno 30,00, city 180,00. Londrina: Carla 20,00 +
    // 5,00 = 25,00, Diego 7,00, city 32,00. Grand total 212,00.
    Add("Curitiba", 1, "Ana Souza", 5, 10000, 0, 0);
    Add("Curitiba", 1, "Ana Souza", 6, 5000, 0, 0);
    Add("Curitiba", 2, "Bruno Lima", 7, 3000, 0, 0);
    Add("Londrina", 3, "Carla Dias", 8, 2000, 0, 0);
    Add("Londrina", 3, "Carla Dias", 9, 500, 0, 0);
    Add("Londrina", 4, "Diego Reis", 10, 700, 0, 0);
    rp::Report report(LayoutRelReceber());
    const std::string text = PdfText(Print(report));

    // Each customer's sub-total, then its city's; the second city starts again from zero.
    EXPECT_THAT(ValuesAfter(text, "Sub-Total"),
                ::testing::ElementsAre("150,00", "30,00", "180,00", "25,00", "7,00", "32,00"))
        << text;
    EXPECT_THAT(text, HasSubstr("CIDADE: Curitiba"));
    EXPECT_THAT(text, HasSubstr("CIDADE: Londrina"));
    // Streaming text after the expectation prints the whole PDF text when a match fails.
    EXPECT_THAT(ValuesAfter(text, "TOTAL GERAL"), ::testing::ElementsAre("212,00")) << text;
}

// i / 10 gives seven cities of ten customers each, and 1 + i % 28 keeps every due day inside
// January.
TEST_F(ReceivablesPdf, FooterOfEachPageCarriesTheTotalsUpToThatPage) {
    // 70 customers of one bill each: several pages.
    for (int i = 0; i < 70; ++i)
        Add("Cidade " + std::to_string(i / 10), i + 1, "Cliente " + std::to_string(100 + i),
            1 + i % 28, 1000, 0, 0);
    rp::Report report(LayoutRelReceber());
    const std::string pdf = Print(report);
    // PageCount is read after PrintToPDF has laid the report out.
    const int pages = report.PageCount();
    ASSERT_GE(pages, 2);
    // Only the last page is extracted, so the grand total has to come from that page's footer.
    const std::string last = PdfText(pdf, pages);
    EXPECT_THAT(last,
                HasSubstr("Página " + std::to_string(pages) + " de " + std::to_string(pages)));
    EXPECT_THAT(last, HasSubstr("700,00"));  // the grand total of the 70 bills of 10,00
    const std::string first = PdfText(pdf, 1);
    EXPECT_THAT(first, HasSubstr("Página 1 de " + std::to_string(pages)));
    // The first page's footer sums only the bills printed so far, so 700,00 must not appear there.
    EXPECT_THAT(first, Not(HasSubstr("700,00")));
}

TEST_F(ReceivablesPdf, TotalsBeyondTheMoneyRangeAreAnErrorNotAWrongNumber) {
    // Each bill fits (600 trillion); their sum does not.
    Add("A", 1, "B", 1, 60000000000000000, 0, 0);
    Add("A", 2, "C", 2, 60000000000000000, 0, 0);
    rp::Report report(LayoutRelReceber());
    EXPECT_THROW(Print(report), db::MoneyOverflow);
}

TEST_F(ReceivablesPdf, AnUnwritableTargetRaisesAndLeavesNoFile) {
    Add("A", 1, "B", 1, 100, 0, 0);
    rp::Report report(LayoutRelReceber());
    // The pipelines are registered here instead of through Print so that PrintToPDF gets a path
    // whose folder does not exist.
    report.AddPipeline("pipContas", contas_);
    report.AddPipeline("pipRevenda", revenda_);
    EXPECT_THROW(report.PrintToPDF(dir_.File("missing/relreceber.pdf")), std::runtime_error);
    // The failed print must not create the missing folder either.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
}

// The customer report's two pipelines, empty but for the reseller's trade name.
void CriarTabelasRelClientes(db::MemTable& revenda, db::MemTable& clientes,
                             const std::string& fantasia) {
    // Both tables get their fields and CreateDataSet, but only revenda gets a row; the callers
    // append the customers.
    revenda.AddField("FANTASIA", db::FieldType::String, 50);
    revenda.CreateDataSet();
    revenda.Append();
    revenda.FieldByName("FANTASIA").SetAsString(fantasia);
    revenda.Post();
    for (const char* name : {"CIDADE", "NOME", "TELEFONE"})
        clientes.AddField(name, db::FieldType::String, 80);
    clientes.AddField("CODIGO", db::FieldType::Integer);
    for (const char* name : {"DATA_CAD", "DATA_LIB", "VENC_CHAVE"})
        clientes.AddField(name, db::FieldType::Date);
    clientes.AddField("CONTR_VALOR", db::FieldType::Money);
    clientes.CreateDataSet();
}

// Sessions print on their own threads at the same time: each gets its whole, right PDF.
TEST(ParallelPrints, EachThreadWritesItsOwnReport) {
    // Each thread owns its tables, report and output file. Only dir and textos are shared, and
    // each thread writes only its own textos slot, so join is the only synchronisation needed.
    test_support::TempDir dir;
    std::vector<std::string> textos(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < textos.size(); ++i) {
        // i is captured by value, so each thread keeps its own index while the loop goes on.
        threads.emplace_back([&, i] {
            db::MemTable revenda("qRevenda");
            db::MemTable clientes("qClientes");
            CriarTabelasRelClientes(revenda, clientes, "Revenda Ação " + std::to_string(i));
            for (int r = 0; r < 200; ++r) {
                clientes.Append();
                // r / 50 makes four cities of fifty customers each.
                clientes.FieldByName("CIDADE").SetAsString("Cidade " + std::to_string(r / 50));
                clientes.FieldByName("NOME").SetAsString("Cliente " + std::to_string(r));
                clientes.FieldByName("CODIGO").SetAsInteger(r + 2);
                // Thread i gives each customer 1000 × (i + 1) cents: 10,00 for thread 0 and 40,00
                // for thread 3.
                clientes.FieldByName("CONTR_VALOR")
                    .SetAsCurrency(db::Money::FromScaled(1000 * static_cast<int>(i + 1), -2));
                clientes.Post();
            }
            rp::Report report(LayoutRelClientes());
            report.AddPipeline("pipClientes", clientes);
            report.AddPipeline("pipRevenda", revenda);
            const std::string pdf = dir.File("r" + std::to_string(i) + ".pdf");
            report.PrintToPDF(pdf);
            textos[i] = PdfText(pdf);
        });
    }
    for (std::thread& t : threads) t.join();
    // The totals run 2.000,00 to 8.000,00, so 2 * (i + 1) followed by .000,00 matches for i from 0
    // to 3.
    for (size_t i = 0; i < textos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THAT(textos[i], HasSubstr("Revenda Ação " + std::to_string(i)));
        // Cliente 199 is the last of the 200 rows, so finding it shows the report printed to the
        // end.
        EXPECT_THAT(textos[i], HasSubstr("Cliente 199"));
        // 200 customers of 10,00 × (i + 1) each.
        EXPECT_THAT(textos[i], HasSubstr(std::to_string(2 * (i + 1)) + ".000,00"));
    }
}

// Prints to one file name at once (a shared folder): each print succeeds and the file is one
// whole report.
TEST(ParallelPrints, ThreadsPrintingToTheSameFileAllSucceed) {
    // All four threads write the same path three times each. Any exception text lands in erros[i],
    // so an empty string means every print in that thread succeeded.
    test_support::TempDir dir;
    const std::string pdf = dir.File("relclientes.pdf");
    std::vector<std::string> erros(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < erros.size(); ++i) {
        threads.emplace_back([&, i] {
            db::MemTable revenda("qRevenda");
            db::MemTable clientes("qClientes");
            CriarTabelasRelClientes(revenda, clientes, "Revenda " + std::to_string(i));
            for (int r = 0; r < 300; ++r) {
                clientes.Append();
                clientes.FieldByName("CIDADE").SetAsString("Cidade");
                clientes.FieldByName("NOME").SetAsString("Cliente " + std::to_string(r));
                clientes.FieldByName("CODIGO").SetAsInteger(r + 1);
                clientes.Post();
            }
            rp::Report report(LayoutRelClientes());
            report.AddPipeline("pipClientes", clientes);
            report.AddPipeline("pipRevenda", revenda);
            try {
                for (int vez = 0; vez < 3; ++vez) report.PrintToPDF(pdf);
            } catch (const std::exception& e) {
                erros[i] = e.what();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& erro : erros) EXPECT_EQ(erro, "");
    // Whichever print finished last, the file must read as one complete report: the last customer
    // is present and one of the four reseller names appears.
    const std::string texto = PdfText(pdf);
    EXPECT_THAT(texto, HasSubstr("Cliente 299"));
    EXPECT_THAT(texto, ::testing::ContainsRegex("Revenda [0-3]"));
    // Exactly one entry, named relclientes.pdf, shows that the concurrent writes left no other
    // files.
    size_t arquivos = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(e.path().filename(), "relclientes.pdf");  // no temporary left behind
        ++arquivos;
    }
    EXPECT_EQ(arquivos, 1u);
}

}  // namespace
