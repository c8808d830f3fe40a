// The built-in layouts name a bold font exactly where their items are bold.
#include "relatorio/layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace rp = platform::report;

// Checks which items of the receivables and customer layouts use a bold font. Each layout is
// flattened into "band: item" strings for its bold items, and that list is compared in order.
// BandName and ItemName build the readable labels, and BoldItems walks bands and then items in
// their stored order. Any change to boldness, text or item order therefore shows up as a diff.
std::string BandName(const rp::Band& band) {
    switch (band.kind) {
        case rp::BandKind::PageHeader:
            return "page header";
        case rp::BandKind::GroupHeader:
            return "group " + std::to_string(band.group) + " header";
        case rp::BandKind::Detail:
            return "detail";
        case rp::BandKind::GroupFooter:
            return "group " + std::to_string(band.group) + " footer";
        case rp::BandKind::PageFooter:
            return "page footer";
        case rp::BandKind::Summary:
            return "summary";
    }
    // Reached only for a kind outside the listed cases.
    return "?";
}

// Labels show their text in quotes and data fields their field name. Calculations show their field
// after "sum of" when the kind is Sum, and after "count of" for any other kind. System variables
// and every other item kind get fixed words.
std::string ItemName(const rp::Item& item) {
    switch (item.kind) {
        case rp::ItemKind::Label:
            return "\"" + item.text + "\"";
        case rp::ItemKind::DBText:
            return item.field;
        case rp::ItemKind::DBCalc:
            return (item.calc == rp::CalcKind::Sum ? "sum of " : "count of ") + item.field;
        case rp::ItemKind::SystemVar:
            return "system variable";
        default:
            return "shape";
    }
}

// Example: a bold label "CIDADE:" in the first group header becomes group 0 header: "CIDADE:".
std::vector<std::string> BoldItems(const rp::Layout& layout) {
    std::vector<std::string> bold;
    for (const rp::Band& band : layout.bands)
        for (const rp::Item& item : band.items)
            if (item.font.bold) bold.push_back(BandName(band) + ": " + ItemName(item));
    return bold;
}

TEST(Layouts, ReceivablesReportIsBoldWhereItsLayoutSaysSo) {
    // Compared element by element, so the order is bands in layout order, then items in band
    // order.
    const std::vector<std::string> expected = {
        // The page header's trade name is not bold in this report.
        "group 0 header: \"CIDADE:\"",       "group 0 header: CIDADE",
        "group 1 header: \"Vencimento\"",    "group 1 header: \"Tipo\"",
        "group 1 header: \"Valor\"",         "group 1 header: \"Juros\"",
        "group 1 header: \"Abatimento\"",    "group 1 header: \"Total\"",
        "group 1 footer: \"Sub-Total\"",     "group 1 footer: sum of Total",
        "page footer: \"TOTAL GERAL\"",      "page footer: \"Valor:\"",
        "page footer: sum of CR_VALOR",      "page footer: \"Juros\"",
        "page footer: sum of TotJuros",      "page footer: \"Pago:\"",
        "page footer: sum of CR_ABATIMENTO", "page footer: \"Pendente:\"",
        "page footer: sum of Total",
    };
    EXPECT_EQ(BoldItems(LayoutRelReceber()), expected);
}

TEST(Layouts, CustomerReportIsBoldWhereItsLayoutSaysSo) {
    // Here the page header's FANTASIA field is bold, unlike in the receivables report.
    const std::vector<std::string> expected = {
        "page header: FANTASIA",          "group 0 header: \"Cidade\"",
        "group 0 header: CIDADE",         "group 0 header: \"Codigo\"",
        "group 0 header: \"Nome\"",       "group 0 header: \"Telefone\"",
        "group 0 header: \"Cadastro\"",   "group 0 header: \"Liberação\"",
        "group 0 header: \"Venc Chave\"", "group 0 header: \"Valor\"",
        "page footer: \"Quantidade\"",    "page footer: count of CODIGO",
        "page footer: \"Total\"",         "page footer: sum of CONTR_VALOR",
    };
    EXPECT_EQ(BoldItems(LayoutRelClientes()), expected);
}

}  // namespace
