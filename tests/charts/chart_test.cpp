/*
 * Checks how a Chart becomes a JSON configuration (ChartConfig) and an HTML holder (ChartHtml)
 * whose data-webchart attribute carries that JSON in HTML-escaped form, followed by a visually
 * hidden table of the same figures. Each dataset holds a pointer to a TableSource in the fixture.
 * A test can therefore replace a fixture column after calling BarChart and still change what the
 * chart reads. HolderConfig reverses the attribute escaping, which lets a test compare the JSON
 * read back from the HTML with ChartConfig's output directly.
 */
#include "platform/charts/chart.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/web/page/html.h"

namespace platform::charts {
namespace {

using platform::web::EscapeHtml;

using nlohmann::json;

// The configuration a holder carries, read back the way a browser would.
json HolderConfig(const std::string& html) {
    // The attribute value runs from after this opening quote to the next double quote; that bound
    // holds only because the escaping turns every quote inside the JSON into &quot;.
    const std::string key = "data-webchart=\"";
    auto start = html.find(key);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; the html is streamed so a failure shows what was searched.
    EXPECT_NE(start, std::string::npos) << html;
    start += key.size();
    auto end = html.find('"', start);
    std::string text = html.substr(start, end - start);
    std::string out;
    // Decodes entities: each '&' starts an entity that ends at the next ';'. Only the five
    // entities EscapeHtml emits are recognised, and any other entity is a failure. For example
    // "&quot;a&amp;b&quot;" decodes to "a&b" in quotes.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        auto semi = text.find(';', i);
        std::string entity = text.substr(i, semi - i + 1);
        if (entity == "&amp;")
            out += '&';
        else if (entity == "&lt;")
            out += '<';
        else if (entity == "&gt;")
            out += '>';
        else if (entity == "&quot;")
            out += '"';
        else if (entity == "&#39;")
            out += '\'';
        else
            ADD_FAILURE() << "unexpected entity " << entity;
        // Moves to the ';' so the loop's ++i resumes on the character after the entity.
        i = semi;
    }
    // A malformed decoded text makes json::parse throw, which fails the calling test.
    return json::parse(out);
}

// Each of < > & " ' maps to its entity. Non-ASCII UTF-8 passes through unchanged, and empty input
// gives empty output.
TEST(EscapeHtml, EscapesMarkupAndQuotes) {
    EXPECT_EQ(EscapeHtml("a<b>&\"c\"'d'"), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;");
    EXPECT_EQ(EscapeHtml("Período ção"), "Período ção");
    EXPECT_EQ(EscapeHtml(""), "");
}

// Only three comma-separated integers, each from 0 to 255, are accepted, and they come back
// wrapped as rgb(...). Two or four parts, 256, a negative number, a space, trailing text, a colour
// name or an empty part each throw invalid_argument.
TEST(RgbColor, AcceptsThreeComponentsOnly) {
    EXPECT_EQ(RgbColor("8,44,84"), "rgb(8,44,84)");
    EXPECT_EQ(RgbColor("0,0,255"), "rgb(0,0,255)");
    for (const char* bad :
         {"", "8,44", "8,44,84,1", "256,0,0", "-1,0,0", "8, 44,84", "8,44,84;x", "red", "8,,84"}) {
        EXPECT_THROW(RgbColor(bad), std::invalid_argument) << bad;
    }
}

// The sources are fixture members because datasets point at them; they must outlive every Chart
// built from them.
class ChartConfigTest : public ::testing::Test {
  protected:
    TableSource months_;
    TableSource earlier_;
    TableSource comparison_;

    void SetUp() override {
        // The zero in the middle checks that 0 is emitted as a number like any other value.
        months_.TextColumn("MES_ANO", {"Dez", "Jan", "Fev"})
            .NumberColumn("TOTAL", {10.5, 0, 1234.5});
        // Same label field as months_ but different labels; labels come only from the first
        // dataset, so X, Y and Z must never reach the config.
        earlier_.TextColumn("MES_ANO", {"X", "Y", "Z"}).NumberColumn("TOTAL", {1, 2, 3});
        // One row and no RECEBIDO column, which the horizontal-bar case relies on.
        comparison_.TextColumn("LABEL", {"Comparativo"})
            .NumberColumn("TOTAL", {300})
            .NumberColumn("PAGO", {120.25});
    }

    // The title initialiser is positional: text, font size, display, position, colour, as the
    // title test reads them back.
    Chart BarChart() {
        Chart chart;
        chart.type = ChartType::Bar;
        chart.name = "GraficoRecebimentosAno";
        chart.height = 200;
        chart.background_color = "#111111";
        chart.title = {"Período: 01/01/2026 a 31/12/2026", 14, true, "top", "#a6a7aa"};
        chart.datasets = {{"Ano Atual", &months_, "MES_ANO", "TOTAL", "8,44,84"},
                          {"Ano Anterior", &earlier_, "MES_ANO", "TOTAL", "90,146,255"}};
        return chart;
    }
};

// Labels are taken from the first dataset's label field. Every dataset contributes its own value
// field, its label, and its colour passed through RgbColor.
TEST_F(ChartConfigTest, LabelsFromFirstSeriesAndValuesFromEach) {
    json config = ChartConfig(BarChart());
    EXPECT_EQ(config["type"], "bar");
    EXPECT_EQ(config["data"]["labels"], json({"Dez", "Jan", "Fev"}));
    ASSERT_EQ(config["data"]["datasets"].size(), 2u);
    EXPECT_EQ(config["data"]["datasets"][0]["label"], "Ano Atual");
    EXPECT_EQ(config["data"]["datasets"][0]["data"], json({10.5, 0.0, 1234.5}));
    EXPECT_EQ(config["data"]["datasets"][0]["backgroundColor"], "rgb(8,44,84)");
    EXPECT_EQ(config["data"]["datasets"][1]["label"], "Ano Anterior");
    EXPECT_EQ(config["data"]["datasets"][1]["data"], json({1.0, 2.0, 3.0}));
    EXPECT_EQ(config["data"]["datasets"][1]["backgroundColor"], "rgb(90,146,255)");
    // A plain bar chart sets no indexAxis at all, rather than setting it to "x".
    EXPECT_FALSE(config["options"].contains("indexAxis"));
}

// The title fields land under options.plugins.title, with the size nested under font, and the
// chart's background colour becomes options.backgroundColor.
TEST_F(ChartConfigTest, TitleHeightAndBackground) {
    json options = ChartConfig(BarChart())["options"];
    json title = options["plugins"]["title"];
    EXPECT_EQ(title["text"], "Período: 01/01/2026 a 31/12/2026");
    EXPECT_EQ(title["display"], true);
    EXPECT_EQ(title["position"], "top");
    EXPECT_EQ(title["color"], "#a6a7aa");
    EXPECT_EQ(title["font"]["size"], 14);
    EXPECT_EQ(options["maintainAspectRatio"], false);
    EXPECT_EQ(options["backgroundColor"], "#111111");
}

// HorizontalBar is still emitted as type "bar" with indexAxis "y". The second dataset names a
// label field, RECEBIDO, that comparison_ lacks, yet the config builds, so later datasets' label
// fields are never read.
TEST_F(ChartConfigTest, HorizontalBarReadsNoLabelFieldBeyondTheFirstSeries) {
    Chart chart = BarChart();
    chart.type = ChartType::HorizontalBar;
    chart.datasets = {{"Total", &comparison_, "LABEL", "TOTAL", "8,44,84"},
                      {"Recebido", &comparison_, "RECEBIDO", "PAGO", "90,146,255"}};
    json config = ChartConfig(chart);
    EXPECT_EQ(config["type"], "bar");
    EXPECT_EQ(config["options"]["indexAxis"], "y");
    EXPECT_EQ(config["data"]["labels"], json({"Comparativo"}));
    EXPECT_EQ(config["data"]["datasets"][1]["data"], json({120.25}));
}

// Each case starts from a fresh BarChart so only one thing is wrong at a time. Structural problems
// throw runtime_error, while a bad colour surfaces RgbColor's invalid_argument.
TEST_F(ChartConfigTest, MissingFieldOrDataFails) {
    Chart chart = BarChart();
    chart.datasets[0].label_name = "NOPE";
    EXPECT_THROW(ChartConfig(chart), std::runtime_error);
    chart = BarChart();
    // Unlike label fields, the value field of every dataset is looked up, so the second one
    // failing still throws.
    chart.datasets[1].value_name = "NOPE";
    EXPECT_THROW(ChartConfig(chart), std::runtime_error);
    chart = BarChart();
    chart.datasets[1].data = nullptr;
    EXPECT_THROW(ChartConfig(chart), std::runtime_error);
    chart = BarChart();
    chart.datasets.clear();
    EXPECT_THROW(ChartConfig(chart), std::runtime_error);
    chart = BarChart();
    chart.datasets[0].background_color = "8,44";
    EXPECT_THROW(ChartConfig(chart), std::invalid_argument);
}

TEST_F(ChartConfigTest, HolderCarriesEscapedConfigThatParsesBack) {
    Chart chart = BarChart();
    // The literal "&amp;" must be escaped again and come back as those five characters, not as a
    // single '&'.
    const std::string hostile = "</div><script>alert('x')</script>\"&amp;";
    chart.title.text = hostile;
    // Replacing the column on months_ changes what the chart reads, because the dataset holds a
    // pointer to it.
    months_.TextColumn("MES_ANO", {hostile, "Jan", "Fev"});
    std::string html = ChartHtml(chart);

    EXPECT_EQ(html.find("<script"), std::string::npos);
    // Apostrophes are escaped too, so none appears raw anywhere in the holder.
    EXPECT_EQ(html.find('\''), std::string::npos);
    // The holder's id is "webchart-" followed by the chart name, and the height is written as an
    // inline pixel style.
    EXPECT_NE(html.find("id=\"webchart-GraficoRecebimentosAno\""), std::string::npos);
    EXPECT_NE(html.find("data-webchart-name=\"GraficoRecebimentosAno\""), std::string::npos);
    EXPECT_NE(html.find("height:200px"), std::string::npos);

    json config = HolderConfig(html);
    EXPECT_EQ(config["options"]["plugins"]["title"]["text"], hostile);
    EXPECT_EQ(config["data"]["labels"][0], hostile);
    // The decoded attribute equals the direct config, so escaping loses nothing.
    EXPECT_EQ(config, ChartConfig(chart));
}

TEST_F(ChartConfigTest, HolderGivesTheFiguresAsATableForScreenReaders) {
    months_.NumberColumn("TOTAL", {10.5, 0, -1234567.5});
    std::string html = ChartHtml(BarChart());
    auto table = html.find("<table class=\"visually-hidden\">");
    ASSERT_NE(table, std::string::npos) << html;
    // Comparing from the table to the end of the string also checks that the table is the last
    // thing in the holder, before its closing </div>.
    EXPECT_EQ(html.substr(table),
              "<table class=\"visually-hidden\"><caption>Período: 01/01/2026 a 31/12/2026</caption>"
              "<thead><tr><td></td><th scope=\"col\">Ano Atual</th><th scope=\"col\">Ano "
              "Anterior</th></tr></thead><tbody>"
              "<tr><th scope=\"row\">Dez</th><td>10,50</td><td>1,00</td></tr>"
              "<tr><th scope=\"row\">Jan</th><td>0,00</td><td>2,00</td></tr>"
              "<tr><th scope=\"row\">Fev</th><td>-1.234.567,50</td><td>3,00</td></tr>"
              "</tbody></table></div>");

    // Without a title the chart's name is the table's caption; labels are escaped.
    Chart chart = BarChart();
    // With an empty title, the caption falls back to the chart name.
    chart.title.text.clear();
    months_.TextColumn("MES_ANO", {"<b>", "Jan", "Fev"});
    html = ChartHtml(chart);
    EXPECT_NE(html.find("<caption>GraficoRecebimentosAno</caption>"), std::string::npos);
    EXPECT_NE(html.find("<th scope=\"row\">&lt;b&gt;</th>"), std::string::npos);
}

// 0xff is never valid in UTF-8; ChartHtml must still return instead of throwing.
TEST_F(ChartConfigTest, InvalidUtf8DoesNotAbortThePage) {
    Chart chart = BarChart();
    chart.title.text = "bad \xff byte";
    EXPECT_NO_THROW(ChartHtml(chart));
}

}  // namespace
}  // namespace platform::charts
