// The data grid's cells line up as their fields declare, unless the column says otherwise.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/db/memtable.h"
#include "platform/web/web.h"

using namespace platform::web;
using platform::db::FieldType;
using platform::db::MemTable;
using platform::db::Money;

namespace {

// The class attribute of every header and body cell, in order ("" when a cell has none).
struct Cells {
    // Header cells go to head and body cells to body, each in the order they appear in the HTML.
    std::vector<std::string> head, body;
};

// A class is read only when it is the first attribute after the tag name. With any other attribute
// first, the optional group fails, the following space still matches, and the cell counts as "".
// Group 3 is unmatched in that case and converts to an empty string.
Cells CellClasses(const std::string& html) {
    Cells cells;
    // Static, so the pattern is compiled once and shared by every call.
    static const std::regex cell(R"re(<(th|td)( class="([^"]*)")?[ >])re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), cell);
         it != std::sregex_iterator(); ++it)
        ((*it)[1] == "th" ? cells.head : cells.body).push_back((*it)[3]);
    return cells;
}

// Seven fields: two numeric fields marked LeftAligned, three numeric fields with their default
// alignment, then a string field and a date field. One posted row, with VENCIMENTO never set,
// gives one body cell per column.
class GridAlignment : public ::testing::Test {
  protected:
    void SetUp() override {
        table.AddField("COD_CONTA", FieldType::Integer).LeftAligned();
        table.AddField("VALOR", FieldType::Money).DisplayFormat("#,##0.00").LeftAligned();
        table.AddField("COD_CLI", FieldType::Integer);
        table.AddField("PAGAR", FieldType::Money).DisplayFormat("#,##0.00");
        table.AddField("COMISSAO", FieldType::Float);
        table.AddField("CLIENTE", FieldType::String, 100);
        table.AddField("VENCIMENTO", FieldType::Date);
        // The table must be open before Append, and the row exists only after Post. The grid is
        // bound after that, so it sees the record.
        table.Open();
        table.Append();
        table.FieldByName("COD_CONTA").SetAsInteger(7);
        table.FieldByName("VALOR").SetAsCurrency(Money::FromUnits(150));
        table.FieldByName("COD_CLI").SetAsInteger(42);
        table.FieldByName("PAGAR").SetAsCurrency(Money::FromUnits(75));
        table.FieldByName("COMISSAO").SetAsFloat(50);
        table.FieldByName("CLIENTE").SetAsString("PADARIA");
        table.Post();
        grid.SetDataSet(table);
    }

    // Renders with a fresh context and an empty css string, and returns the grid's HTML.
    std::string Render() {
        RenderContext ctx;
        std::string html;
        grid.Render(ctx, "", html);
        return html;
    }

    // Members are built in declaration order, so form exists before grid takes its address.
    Form form{"frmGrade"};
    MemTable table{"qContasSelec"};
    DBGrid grid{&form, "dbgContasSelec"};
};

// Traced per field: COD_CONTA and VALOR are numeric but LeftAligned, giving "". COD_CLI, PAGAR and
// COMISSAO are numeric, giving "text-end". CLIENTE (string) and VENCIMENTO (date) give "". The
// single row makes head and body match.
TEST_F(GridAlignment, NumbersRightUnlessDeclaredLeftAndTextLeft) {
    for (const char* field :
         {"COD_CONTA", "VALOR", "COD_CLI", "PAGAR", "COMISSAO", "CLIENTE", "VENCIMENTO"})
        grid.Columns.Add(field);
    Cells cells = CellClasses(Render());
    const std::vector<std::string> expected = {"", "", "text-end", "text-end", "text-end", "", ""};
    EXPECT_EQ(cells.head, expected);
    EXPECT_EQ(cells.body, expected);
}

// MultiSelect puts a "wf-tick" cell first in both rows. COD_CLI's Left overrides its numeric
// field, giving "", and Center gives "text-center". PAGAR keeps "text-end" despite its HTML
// template. The button-only column has an empty class in the head and "text-nowrap" in the body.
TEST_F(GridAlignment, ColumnOverridesItsFieldAndTemplatesAndTicksFollow) {
    grid.MultiSelect = true;
    grid.Columns.Add("COD_CLI").Alignment = CellAlignment::Left;
    grid.Columns.Add("CLIENTE").Alignment = CellAlignment::Center;
    grid.Columns.Add("PAGAR").HTML = "<b>${value}</b>";
    grid.Columns.Add("").Buttons.Add("", ButtonModel::Edit);
    Cells cells = CellClasses(Render());
    EXPECT_EQ(cells.head, (std::vector<std::string>{"wf-tick", "", "text-center", "text-end", ""}));
    EXPECT_EQ(cells.body,
              (std::vector<std::string>{"wf-tick", "", "text-center", "text-end", "text-nowrap"}));
}

// With the table closed, headers still take their alignment from the field definitions, and no
// body cells are written. NAO_EXISTE matches no field and falls back to "".
TEST_F(GridAlignment, ClosedDatasetStillAlignsItsHeaders) {
    grid.Columns.Add("COD_CONTA");
    grid.Columns.Add("PAGAR");
    grid.Columns.Add("NAO_EXISTE");
    table.Close();
    Cells cells = CellClasses(Render());
    EXPECT_EQ(cells.head, (std::vector<std::string>{"", "text-end", ""}));
    EXPECT_TRUE(cells.body.empty());
}

}  // namespace
