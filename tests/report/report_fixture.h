/*
 * Builds what the engine tests share: a MemTable with CIDADE, NOME and VALOR fields filled from
 * tuples, and factories for text and sum items. It also builds a small layout with an optional
 * group on CIDADE, plus a reader that flattens a prepared page into its strings. The sizes are
 * chosen so page and group breaks fall at row counts the tests can predict. Texts resolves
 * page-set items against the document's page total.
 */
#pragma once
// Small layouts and in-memory datasets for the report engine's tests.
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/memtable.h"
#include "platform/report/document.h"
#include "platform/report/layout.h"

namespace report_test {

namespace rp = platform::report;
namespace db = platform::db;

// Rows (city, name, value in cents) in a table with fields CIDADE, NOME, VALOR.
inline void Fill(db::MemTable& t,
                 const std::vector<std::tuple<std::string, std::string, int>>& rows) {
    // The fields must exist and CreateDataSet must run before the first Append.
    t.AddField("CIDADE", db::FieldType::String, 50);
    t.AddField("NOME", db::FieldType::String, 80);
    t.AddField("VALOR", db::FieldType::Money);
    t.CreateDataSet();
    for (const auto& [cidade, nome, centavos] : rows) {
        t.Append();
        t.FieldByName("CIDADE").SetAsString(cidade);
        t.FieldByName("NOME").SetAsString(nome);
        // FromScaled with exponent -2 reads the int as cents, so 150 becomes 1.50 and prints as
        // 1,50.
        t.FieldByName("VALOR").SetAsCurrency(db::Money::FromScaled(centavos, -2));
        t.Post();
    }
}

// Every item is 40 mm wide and 4 mm high. Labels keep fixed text, and any other kind reads
// field_or_text from pipeline "pip".
inline rp::Item Text(rp::ItemKind kind, double left, std::string field_or_text) {
    rp::Item item;
    item.kind = kind;
    item.left = rp::Mm(left);
    item.width = rp::Mm(40);
    item.height = rp::Mm(4);
    if (kind == rp::ItemKind::Label)
        item.text = std::move(field_or_text);
    else {
        item.pipeline = "pip";
        item.field = std::move(field_or_text);
    }
    return item;
}

// With reset_group -1 the sum keeps running over the whole report, as the page footer checks show.
// With 0 it restarts at each break of groups[0].
inline rp::Item Sum(double left, int reset_group, std::string prefix_field = "VALOR") {
    rp::Item item = Text(rp::ItemKind::DBCalc, left, std::move(prefix_field));
    item.reset_group = reset_group;
    item.display_format = "#,0.00";
    return item;
}

// Paper 100 mm high, margins 10: 80 mm for header (10), footer (10) and 60 mm of body.
// Detail 10 mm: six rows a page. Group on CIDADE with header "H:" and footer sum.
inline rp::Layout SmallLayout(bool with_group) {
    rp::Layout l;
    l.name = "test";
    l.paper_width = rp::Mm(100);
    l.paper_height = rp::Mm(100);
    l.margin_top = l.margin_bottom = l.margin_left = l.margin_right = rp::Mm(10);
    l.main_pipeline = "pip";
    // A band aggregate holds kind, group index, height and items; bands that are not group bands
    // use group -1.
    rp::Band header{
        rp::BandKind::PageHeader, -1, rp::Mm(10), {Text(rp::ItemKind::Label, 0, "Cabeçalho")}};
    rp::Item page_set;
    page_set.kind = rp::ItemKind::SystemVar;
    page_set.system_var = rp::SystemVarKind::PageSetDesc;
    page_set.left = rp::Mm(50);
    page_set.width = rp::Mm(30);
    // The page-set item has no text of its own; Texts writes it out from the op's page_set_desc
    // flag.
    rp::Band footer{rp::BandKind::PageFooter, -1, rp::Mm(10), {Sum(0, -1), page_set}};
    rp::Item valor = Text(rp::ItemKind::DBText, 40, "VALOR");
    valor.display_format = "#,0.00";
    rp::Band detail{
        rp::BandKind::Detail, -1, rp::Mm(10), {Text(rp::ItemKind::DBText, 0, "NOME"), valor}};
    // The group bands are appended after these three, so with a group the group footer is
    // bands.back().
    l.bands = {header, detail, footer};
    if (with_group) {
        // The third member is keep_together, which one test turns on through groups[0].
        l.groups = {{"pip", "CIDADE", false}};
        l.bands.push_back(
            {rp::BandKind::GroupHeader,
             0,
             rp::Mm(10),
             {Text(rp::ItemKind::Label, 0, "H:"), Text(rp::ItemKind::DBText, 10, "CIDADE")}});
        l.bands.push_back({rp::BandKind::GroupFooter,
                           0,
                           rp::Mm(10),
                           {Text(rp::ItemKind::Label, 0, "Sub:"), Sum(20, 0)}});
    }
    return l;
}

// Texts of one page in drawing order, page-set descriptions written out.
inline std::vector<std::string> Texts(const rp::Document& doc, size_t page) {
    std::vector<std::string> out;
    // Page indexes start at 0, so index 1 of a two-page document prints as Página 2 de 2.
    for (const rp::DrawOp& op : doc.pages.at(page).ops)
        if (op.kind == rp::DrawOp::Kind::Text)
            out.push_back(op.page_set_desc ? rp::PageSetText(static_cast<int>(page) + 1,
                                                             static_cast<int>(doc.pages.size()))
                                           : op.text);
    return out;
}

}  // namespace report_test
