/*
 * Checks WebCharts' Project builder. Rows opens a grid row, Div opens a column, ColSpan sizes the
 * open column, Add appends raw HTML, AddText appends escaped text, AddChart appends a chart
 * holder, and End closes the innermost open element. HTML() writes closing tags for anything still
 * open. NewProject wraps its content in a styled container div holding the added resources, and
 * only GenerateFooter adds the loader script. ContinuosProject gives a bare fragment that can be
 * embedded in another project.
 */
#include "platform/charts/webcharts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace platform::charts {
namespace {

// Counts occurrences, overlapping ones included, because each search resumes one character past
// the previous match; "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// A span n gives "col-12 col-md-n"; every value from 1 to 12 is accepted.
TEST(WebCharts, ColumnSpansOnTheTwelveColumnGrid) {
    struct Case {
        int span;
        const char* css;
    };
    for (Case c : {Case{1, "col-12 col-md-1"}, Case{2, "col-12 col-md-2"},
                   Case{6, "col-12 col-md-6"}, Case{12, "col-12 col-md-12"}}) {
        WebCharts charts;
        Project& page = charts.ContinuosProject();
        page.Rows().Div().ColSpan(c.span).Add("x").End().End();
        EXPECT_EQ(page.HTML(),
                  std::string("<div class=\"row g-3\"><div class=\"") + c.css + "\">x</div></div>");
    }
}

// Columns with no ColSpan get the bare "col" class.
TEST(WebCharts, ColumnWithoutSpanShareTheRow) {
    WebCharts charts;
    Project& page = charts.ContinuosProject();
    page.Rows().Div().Add("a").End().Div().Add("b").End().End();
    EXPECT_EQ(page.HTML(),
              "<div class=\"row g-3\"><div class=\"col\">a</div><div class=\"col\">b</div></div>");
}

// Misuse throws logic_error: End with nothing open, ColSpan with no open column or on a row, and
// spans outside 1 to 12.
TEST(WebCharts, MisuseOfTheNestingIsAnError) {
    WebCharts charts;
    Project& page = charts.ContinuosProject();
    EXPECT_THROW(page.End(), std::logic_error);
    EXPECT_THROW(page.ColSpan(2), std::logic_error);
    page.Rows();
    EXPECT_THROW(page.ColSpan(2), std::logic_error);  // a row is not a column
    page.Div();
    EXPECT_THROW(page.ColSpan(0), std::logic_error);
    EXPECT_THROW(page.ColSpan(13), std::logic_error);
}

// The row and column left open are closed by HTML(); Jumpline emits a <br>.
TEST(WebCharts, OpenElementsAreClosedInTheOutput) {
    WebCharts charts;
    Project& page = charts.ContinuosProject();
    page.Jumpline().Rows().Div().ColSpan(12).Add("<p>raw</p>");
    EXPECT_EQ(page.HTML(),
              "<br><div class=\"row g-3\"><div class=\"col-12 col-md-12\"><p>raw</p></div></div>");
}

// The raw piece opens a div it never closes, so ending the column first closes that box and then
// the column itself. A raw piece that closes its own div, like the inner one, is left as it is.
TEST(WebCharts, BoxOpenedByARawPieceClosesWithItsColumn) {
    WebCharts charts;
    Project& page = charts.ContinuosProject();
    page.Rows().Div().Add("<div class=\"box graphic\" >").Add("Recebimentos ");
    page.Add("<div class=\"inner\">balanced</div>").End().Div().Add("next").End().End();
    EXPECT_EQ(page.HTML(),
              "<div class=\"row g-3\"><div class=\"col\"><div class=\"box graphic\" >Recebimentos "
              "<div class=\"inner\">balanced</div></div></div><div class=\"col\">next</div></div>");
}

// AddText escapes the same five characters as EscapeHtml, while Add passes markup through
// untouched.
TEST(WebCharts, AddIsRawAndAddTextIsEscaped) {
    WebCharts charts;
    Project& page = charts.ContinuosProject();
    page.Add("<b>ok</b>").AddText("<b>\"x\" & 'y'</b>");
    EXPECT_EQ(page.HTML(), "<b>ok</b>&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;");
}

// The page wrapper carries the container class and the colour styles, followed by the resources in
// the order they were added. The fragment has no wrapper, so its HTML can be nested inside a page
// column through Add.
TEST(WebCharts, PageHasStyleResourcesAndFooterFragmentHasNone) {
    WebCharts charts;
    charts.BackgroundColor("#F8F8FA").FontColor("#585858").SetContainer(Container::Fluid);
    charts.AddResource(
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">");
    charts.AddResource("<style>.box {}</style>");
    Project& page = charts.NewProject();
    Project& fragment = charts.ContinuosProject();
    fragment.Rows().Div().ColSpan(6).Add("inner").End().End();
    page.Rows().Div().ColSpan(12).Add(fragment.HTML()).End().End();

    std::string before_footer = page.HTML();
    // No script is emitted before GenerateFooter is called.
    EXPECT_EQ(before_footer.find("<script"), std::string::npos);
    page.GenerateFooter();
    std::string html = page.HTML();
    EXPECT_EQ(html,
              "<div class=\"webcharts container-fluid\" "
              "style=\"background-color:#F8F8FA;color:#585858;\">"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"
              "<style>.box {}</style>"
              "<div class=\"row g-3\"><div class=\"col-12 col-md-12\">"
              "<div class=\"row g-3\"><div class=\"col-12 col-md-6\">inner</div></div>"
              "</div></div>"
              "<script>(function(){if(window.PortalCharts){window.PortalCharts.render();return;}"
              "var s=document.createElement('script');s.src='/js/charts.js';"
              "document.head.appendChild(s);})();</script></div>");
    // A fragment never gets the wrapper class.
    EXPECT_EQ(fragment.HTML().find("webcharts"), std::string::npos);
    EXPECT_EQ(Count(html, "chart.umd"), 0u)
        << "Chart.js is loaded by the client script, not inlined";
}

// Container::Fixed gives the plain "container" class. Style values are escaped, so a quote in a
// colour cannot end the style attribute.
TEST(WebCharts, FixedContainerAndStyleValuesEscaped) {
    WebCharts charts;
    charts.SetContainer(Container::Fixed).BackgroundColor("red\"><x");
    std::string html = charts.NewProject().HTML();
    EXPECT_EQ(
        html,
        "<div class=\"webcharts container\" style=\"background-color:red&quot;&gt;&lt;x;\"></div>");
}

// The chart holder goes inside the open column, and there is exactly one data-webchart attribute
// per chart.
TEST(WebCharts, ChartsGoIntoTheirColumns) {
    TableSource data;
    data.TextColumn("L", {"a", "b"}).NumberColumn("V", {1, 2});
    Chart chart;
    chart.name = "G1";
    chart.datasets = {{"S", &data, "L", "V", "1,2,3"}};

    WebCharts charts;
    Project& page = charts.ContinuosProject();
    page.Rows().Div().ColSpan(6).AddChart(chart).End().End();
    std::string html = page.HTML();
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(html.rfind("<div class=\"row g-3\"><div class=\"col-12 col-md-6\"><div "
                         "class=\"webchart\" id=\"webchart-G1\"",
                         0),
              0u)
        << html;
    EXPECT_EQ(Count(html, "data-webchart=\""), 1u);
}

}  // namespace
}  // namespace platform::charts
