/*
 * Runs rp::Report over small in-memory tables and checks the text each prepared page draws, in
 * drawing order. Each test fills a MemTable, registers it as pipeline "pip", calls Prepare and
 * compares Texts page by page. Page breaks, group breaks and running sums therefore show up as
 * exact string sequences. Values go in as cents and print through "#,0.00", so 150 prints as 1,50.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/report/report.h"
#include "tests/report/report_fixture.h"

namespace report_test {
namespace {

using ::testing::ElementsAre;

TEST(ReportEngine, BreaksPagesWhenTheBodyIsFullAndRunsFooterSumsAcrossPages) {
    db::MemTable t("t");
    std::vector<std::tuple<std::string, std::string, int>> rows;
    // Values run from 100 to 800 cents and print as 1,00 to 8,00. Six 10 mm detail rows fill the
    // 60 mm body, so rows 7 and 8 spill onto page 2.
    for (int i = 1; i <= 8; ++i) rows.emplace_back("X", "N" + std::to_string(i), 100 * i);
    Fill(t, rows);
    rp::Report report(SmallLayout(false));
    report.AddPipeline("pip", t);
    const rp::Document doc = report.Prepare();

    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(report.PageCount(), 2);
    // Six rows fit on page 1; its footer holds the sum of those six only (1+..+6 = 21).
    EXPECT_THAT(Texts(doc, 0),
                ElementsAre("Cabeçalho", "N1", "1,00", "N2", "2,00", "N3", "3,00", "N4", "4,00",
                            "N5", "5,00", "N6", "6,00", "21,00", "Página 1 de 2"));
    // The page footer sum has reset_group -1, so page 2 carries the total of all eight rows: 21 +
    // 7 + 8 = 36.
    EXPECT_THAT(Texts(doc, 1),
                ElementsAre("Cabeçalho", "N7", "7,00", "N8", "8,00", "36,00", "Página 2 de 2"));
}

TEST(ReportEngine, GroupSumsResetAtEachGroupWhileTheRunningSumGoesOn) {
    db::MemTable t("t");
    Fill(t, {{"Ana", "a1", 150}, {"Ana", "a2", 250}, {"Bom", "b1", 1000}});
    rp::Report report(SmallLayout(true));
    report.AddPipeline("pip", t);
    const rp::Document doc = report.Prepare();

    // Header 10 + (10 + 2*10 + 10) + (10 + 10 + 10) = 70 mm of body: the second group goes on
    // page 2 when only 60 mm are free.
    ASSERT_EQ(doc.pages.size(), 2u);
    // The footer of page 1 shows 14,00 = 1,50 + 2,50 + 10,00, the sum of every row printed so far,
    // although Bom's group footer only comes on page 2.
    EXPECT_THAT(Texts(doc, 0),
                ElementsAre("Cabeçalho", "H:", "Ana", "a1", "1,50", "a2", "2,50", "Sub:", "4,00",
                            "H:", "Bom", "b1", "10,00", "14,00", "Página 1 de 2"));
    // The group footer of the last group: its own rows only; the page footer: all rows.
    EXPECT_THAT(Texts(doc, 1), ElementsAre("Cabeçalho", "Sub:", "10,00", "14,00", "Página 2 de 2"));
}

TEST(ReportEngine, KeepTogetherMovesAGroupThatWouldSplitToTheNextPage) {
    db::MemTable t("t");
    Fill(t, {{"Ana", "a1", 100}, {"Ana", "a2", 100}, {"Bom", "b1", 100}, {"Bom", "b2", 100}});
    rp::Layout layout = SmallLayout(true);
    // Each group needs 10 + 2*10 + 10 = 40 mm. After Ana's 40 mm only 20 mm remain, so Bom's whole
    // group moves to page 2 instead of splitting.
    layout.groups[0].keep_together = true;
    rp::Report report(layout);
    report.AddPipeline("pip", t);
    const rp::Document doc = report.Prepare();

    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_THAT(Texts(doc, 0), ElementsAre("Cabeçalho", "H:", "Ana", "a1", "1,00", "a2", "1,00",
                                           "Sub:", "2,00", "2,00", "Página 1 de 2"));
    EXPECT_THAT(Texts(doc, 1), ElementsAre("Cabeçalho", "H:", "Bom", "b1", "1,00", "b2", "1,00",
                                           "Sub:", "2,00", "4,00", "Página 2 de 2"));
}

TEST(ReportEngine, CountsAndBreaksOnValueChangesOnly) {
    db::MemTable t("t");
    // "Ana" comes back after "Bom": a new group, as the break field changed.
    Fill(t, {{"Ana", "a1", 100}, {"Bom", "b1", 100}, {"Ana", "a2", 100}});
    rp::Layout layout = SmallLayout(true);
    // With 400 mm of paper the body is 360 mm, so all three 30 mm groups fit on one page.
    layout.paper_height = rp::Mm(400);
    // bands.back() is the group footer, the last band SmallLayout appends, and item 1 is its sum.
    // That sum now counts rows, so each group prints 1.
    layout.bands.back().items[1].calc = rp::CalcKind::Count;
    rp::Report report(layout);
    report.AddPipeline("pip", t);
    const rp::Document doc = report.Prepare();
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_THAT(Texts(doc, 0), ElementsAre("Cabeçalho", "H:", "Ana", "a1", "1,00", "Sub:", "1",
                                           "H:", "Bom", "b1", "1,00", "Sub:", "1", "H:", "Ana",
                                           "a2", "1,00", "Sub:", "1", "3,00", "Página 1 de 1"));
}

TEST(ReportEngine, OpensClosedPipelinesAndRefusesUnknownOnes) {
    db::MemTable t("t");
    Fill(t, {});
    rp::Report report(SmallLayout(false));
    EXPECT_THROW(report.Prepare(), std::runtime_error);
    report.AddPipeline("pip", t);
    // A closed table checks that Prepare opens an inactive pipeline itself.
    t.Close();
    const rp::Document doc = report.Prepare();
    EXPECT_TRUE(t.Active());
    ASSERT_EQ(doc.pages.size(), 1u);
    // An empty table still gives one page with the header, a zero footer sum and the page-set
    // text.
    EXPECT_THAT(Texts(doc, 0), ElementsAre("Cabeçalho", "0,00", "Página 1 de 1"));
}

}  // namespace
}  // namespace report_test
