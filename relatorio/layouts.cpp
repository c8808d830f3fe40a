/*
 * Builds in code the two report layouts, receivables and customers, as A4 pages made of bands that
 * hold items. Small helpers turn millimetre positions into items (labels, data fields, aggregate
 * calculations, rectangles, system variables), each text item 3.5 mm tall with an 8-point Arial
 * default, plus bands and the page frame. Each layout function lists its grouping fields in order,
 * fills each band, then gives the bands in print order. Group header and footer bands name their
 * group by its index in layout.groups, and each calculation gives the group it restarts at, with
 * -1 on the page-footer totals.
 */
#include "relatorio/layouts.h"

namespace rp = platform::report;
using rp::Align;
using rp::Band;
using rp::BandKind;
using rp::Item;
using rp::ItemKind;
using rp::Mm;

namespace {

// Two sections split by ';', the first for positive and the second for negative values, each with
// thousands grouping and two decimals.
constexpr const char* kMoney = "#,0.00;-#,0.00";

// With no arguments: 8-point, not bold, Arial.
rp::Font Fonte(double size = 8, bool bold = false, const char* name = "Arial") {
    return rp::Font{name, size, bold};
}

// Fixed text; only the width varies, the height is always 3.5 mm.
Item Rotulo(double left, double top, double width, std::string text, rp::Font font = Fonte(),
            Align align = Align::Left) {
    Item item;
    item.kind = ItemKind::Label;
    item.left = Mm(left);
    item.top = Mm(top);
    item.width = Mm(width);
    item.height = Mm(3.5);
    item.text = std::move(text);
    item.font = std::move(font);
    item.align = align;
    return item;
}

// A value read from the named field of the named pipeline; an empty format passes no display
// format.
Item Campo(double left, double top, double width, std::string pipeline, std::string field,
           rp::Font font = Fonte(), std::string format = {}, Align align = Align::Left) {
    Item item;
    item.kind = ItemKind::DBText;
    item.left = Mm(left);
    item.top = Mm(top);
    item.width = Mm(width);
    item.height = Mm(3.5);
    item.pipeline = std::move(pipeline);
    item.field = std::move(field);
    item.font = std::move(font);
    item.display_format = std::move(format);
    item.align = align;
    return item;
}

// Reuses Campo for position, binding, font and format, then turns the item into an aggregate. With
// no defaults, every call states its reset group, font, format and alignment; reset_group indexes
// layout.groups.
Item Calculo(rp::CalcKind kind, double left, double top, double width, std::string pipeline,
             std::string field, int reset_group, rp::Font font, std::string format, Align align) {
    Item item = Campo(left, top, width, std::move(pipeline), std::move(field), std::move(font),
                      std::move(format), align);
    item.kind = ItemKind::DBCalc;
    item.calc = kind;
    item.reset_group = reset_group;
    return item;
}

// An outline with a 0.75 line weight and no text, drawn behind the items placed over it.
Item Retangulo(double left, double top, double width, double height) {
    Item item;
    item.kind = ItemKind::Shape;
    item.left = Mm(left);
    item.top = Mm(top);
    item.width = Mm(width);
    item.height = Mm(height);
    item.line_weight = 0.75;
    return item;
}

// Printed from a system value such as the print date and time or the page description, not from a
// pipeline.
Item Variavel(rp::SystemVarKind kind, double left, double top, double width, rp::Font font,
              Align align = Align::Left) {
    Item item;
    item.kind = ItemKind::SystemVar;
    item.system_var = kind;
    item.left = Mm(left);
    item.top = Mm(top);
    item.width = Mm(width);
    item.height = Mm(3.5);
    item.font = std::move(font);
    item.align = align;
    return item;
}

// group stays -1 for bands not bound to a group (page header, detail, page footer).
Band Faixa(BandKind kind, double height, int group = -1) {
    Band band;
    band.kind = kind;
    band.height = Mm(height);
    band.group = group;
    return band;
}

// A4 portrait, 210 by 297 mm, with 6.35 mm top, left and right margins; callers choose the bottom
// margin and passes. The receivables report, which prints a PageSetDesc item, uses 2 passes; the
// customers report uses 1.
rp::Layout Pagina(std::string name, double margin_bottom, int passes, std::string main) {
    rp::Layout layout;
    layout.name = std::move(name);
    layout.paper_width = Mm(210);
    layout.paper_height = Mm(297);
    layout.margin_top = layout.margin_left = layout.margin_right = Mm(6.35);
    layout.margin_bottom = Mm(margin_bottom);
    layout.passes = passes;
    layout.main_pipeline = std::move(main);
    return layout;
}

}  // namespace

// Group 0 is the city and group 1 the customer name inside it, so bands with group 0 wrap those
// with group 1. largura is the printable width: 210 - 2 × 6.35 = 197.3 mm.
rp::Layout LayoutRelReceber() {
    const std::string p = "pipContas";
    const double largura = 197.3;
    rp::Layout layout = Pagina("repContas", 24.13, 2, p);
    layout.groups = {{p, "CIDADE", true}, {p, "NOME", true}};
    const rp::Font negrito = Fonte(8, true);

    Band cabecalho = Faixa(BandKind::PageHeader, 7.1);
    cabecalho.items = {
        Campo(1.6, 1.5, 150, "pipRevenda", "FANTASIA", Fonte(10)),
        Variavel(rp::SystemVarKind::PrintDateTime, 165.9, 1.5, 31, Fonte(8)),
    };

    Band cidade = Faixa(BandKind::GroupHeader, 5.0, 0);
    cidade.items = {
        Retangulo(0, 0, largura, 5.0),
        Rotulo(1.6, 0.8, 12, "CIDADE:", negrito),
        Campo(13.8, 0.8, 120, p, "CIDADE", negrito),
    };

    // Two lines: the customer data at 0.3 mm and the column captions at 4.1 mm, so the captions
    // repeat above each customer's rows.
    Band cliente = Faixa(BandKind::GroupHeader, 7.9, 1);
    // A zero date prints as blank instead of a zero value.
    Item data_lib = Campo(131.0, 0.3, 17, p, "DATA_LIB");
    data_lib.blank_when_zero = true;
    Item venc_chave = Campo(164.0, 0.3, 18, p, "VENC_CHAVE");
    venc_chave.blank_when_zero = true;
    cliente.items = {
        Rotulo(1.6, 0.3, 12, "Cliente.:"),
        Campo(13.8, 0.3, 17, p, "CR_CLI"),
        Campo(31.8, 0.3, 54, p, "NOME"),
        Campo(86.8, 0.3, 30, p, "CPF"),
        Rotulo(117.2, 0.3, 13.5, "Ult. Lib."),
        data_lib,
        Rotulo(148.2, 0.3, 15.5, "Ult. Venc."),
        venc_chave,
        Rotulo(31.8, 4.1, 28, "Vencimento", negrito),
        Rotulo(60.9, 4.1, 40, "Tipo", negrito),
        Rotulo(107.4, 4.1, 20, "Valor", negrito),
        Rotulo(133.4, 4.1, 17, "Juros", negrito),
        Rotulo(152.4, 4.1, 20, "Abatimento", negrito),
        Rotulo(189.2, 4.1, 8, "Total", negrito),
    };

    Band detalhe = Faixa(BandKind::Detail, 3.2);
    detalhe.items = {
        Campo(31.8, 0, 27, p, "CR_DATAVENC"),
        Campo(59.5, 0, 47, p, "DESCRICAO"),
        Campo(107.4, 0, 25, p, "CR_VALOR", Fonte(), kMoney),
        Campo(133.4, 0, 17, p, "TotJuros", Fonte(), kMoney),
        Campo(151.1, 0, 20, p, "CR_ABATIMENTO", Fonte(), kMoney),
        Campo(175.9, 0, 21.4, p, "Total", Fonte(), kMoney, Align::Right),
    };

    // The rectangle runs from 151.1 mm to the right margin, 197.3 - 151.1 = 46.2 mm wide; the sum
    // of Total restarts at each new customer (group 1).
    Band rodape_cliente = Faixa(BandKind::GroupFooter, 5.3, 1);
    rodape_cliente.items = {
        Retangulo(151.1, 0.4, largura - 151.1, 4.5),
        Rotulo(153.5, 1.0, 24, "Sub-Total", negrito, Align::Right),
        Calculo(rp::CalcKind::Sum, 180.2, 1.0, 17, p, "Total", 1, negrito, {}, Align::Right),
    };

    // Same Total sum, restarting at each new city (group 0).
    Band rodape_cidade = Faixa(BandKind::GroupFooter, 4.5, 0);
    rodape_cidade.items = {
        Retangulo(0, 0, largura, 4.5),
        Campo(4.2, 0.6, 60, p, "CIDADE"),
        Rotulo(73.6, 0.6, 12, "Sub-Total", Fonte(), Align::Right),
        Calculo(rp::CalcKind::Sum, 87.3, 0.6, 25, p, "Total", 0, Fonte(), {}, Align::Right),
    };

    // reset_group -1 on each sum: the totals of every row, not of one customer or city.
    Band rodape = Faixa(BandKind::PageFooter, 11.9);
    rodape.items = {
        Retangulo(25.7, 0.5, 171.7, 6.0),
        Rotulo(27.0, 2.0, 27, "TOTAL GERAL", negrito),
        Rotulo(55.6, 2.0, 11, "Valor:", negrito),
        Calculo(rp::CalcKind::Sum, 66.9, 2.0, 24, p, "CR_VALOR", -1, negrito, kMoney, Align::Left),
        Rotulo(91.5, 2.0, 10, "Juros", negrito),
        Calculo(rp::CalcKind::Sum, 101.9, 2.0, 18, p, "TotJuros", -1, negrito, kMoney, Align::Left),
        Rotulo(120.1, 2.0, 10.5, "Pago:", negrito),
        Calculo(rp::CalcKind::Sum, 131.0, 2.0, 27, p, "CR_ABATIMENTO", -1, negrito, kMoney,
                Align::Left),
        Rotulo(158.8, 2.0, 17, "Pendente:", negrito),
        Calculo(rp::CalcKind::Sum, 176.2, 2.0, 21, p, "Total", -1, negrito, kMoney, Align::Left),
        // Right-aligned on the page's right edge, so "Página 100 de 100" still fits.
        Variavel(rp::SystemVarKind::PageSetDesc, 180.2, 7.6, 17.1, Fonte(8), Align::Right),
    };

    // Page header, group headers from outer to inner, detail, group footers from inner to outer,
    // then page footer.
    layout.bands = {cabecalho, cidade, cliente, detalhe, rodape_cliente, rodape_cidade, rodape};
    return layout;
}

// One group, the city (index 0), and a single pass.
rp::Layout LayoutRelClientes() {
    const std::string p = "pipClientes";
    const double largura = 197.3;
    rp::Layout layout = Pagina("repClientes", 6.35, 1, p);
    layout.groups = {{p, "CIDADE", true}};
    const rp::Font negrito = Fonte(8, true);

    Band cabecalho = Faixa(BandKind::PageHeader, 11.4);
    cabecalho.items = {
        Retangulo(0, 0.3, largura, 10.8),
        Campo(1.6, 1.2, 190, "pipRevenda", "FANTASIA", Fonte(10, true)),
        Rotulo(1.6, 6.2, 190, "Relatório de clientes - Relação de Clientes", Fonte(9)),
    };

    Band cidade = Faixa(BandKind::GroupHeader, 7.9, 0);
    cidade.items = {
        Rotulo(1.6, 0.3, 12, "Cidade", negrito),      Campo(14.8, 0.3, 120, p, "CIDADE", negrito),
        Rotulo(1.6, 4.1, 17, "Codigo", negrito),      Rotulo(19.8, 4.1, 75, "Nome", negrito),
        Rotulo(96.0, 4.1, 24, "Telefone", negrito),   Rotulo(120.9, 4.1, 19, "Cadastro", negrito),
        Rotulo(140.2, 4.1, 16, "Liberação", negrito), Rotulo(156.9, 4.1, 21, "Venc Chave", negrito),
        Rotulo(178.6, 4.1, 18, "Valor", negrito),
    };

    // Built by hand, with no helper for lines: a 0.75 rule at 3.6 mm in the 3.7 mm detail band,
    // under each customer's row.
    Item linha;
    linha.kind = ItemKind::Line;
    linha.left = 0;
    linha.top = Mm(3.6);
    linha.width = Mm(largura);
    linha.line_weight = 0.75;

    Band detalhe = Faixa(BandKind::Detail, 3.7);
    detalhe.items = {
        Campo(1.6, 0.2, 17, p, "CODIGO"),        Campo(19.8, 0.2, 75, p, "NOME"),
        Campo(96.0, 0.2, 24, p, "TELEFONE"),     Campo(120.9, 0.2, 19, p, "DATA_CAD"),
        Campo(140.2, 0.2, 16, p, "DATA_LIB"),    Campo(156.9, 0.2, 21, p, "VENC_CHAVE"),
        Campo(178.6, 0.2, 18, p, "CONTR_VALOR"), linha,
    };

    // Per city: the count of CODIGO values and the sum of CONTR_VALOR, both restarting at group 0.
    Band rodape_cidade = Faixa(BandKind::GroupFooter, 4.5, 0);
    rodape_cidade.items = {
        Rotulo(1.6, 0.6, 19, "Quantidade:"),
        Calculo(rp::CalcKind::Count, 20.9, 0.6, 20, p, "CODIGO", 0, Fonte(), {}, Align::Left),
        Rotulo(50.5, 0.6, 10, "Total"),
        Calculo(rp::CalcKind::Sum, 61.4, 0.6, 25, p, "CONTR_VALOR", 0, Fonte(), kMoney,
                Align::Right),
    };

    // The same count and sum with -1, over every customer.
    Band rodape = Faixa(BandKind::PageFooter, 5.6);
    rodape.items = {
        Rotulo(81.0, 1.0, 20, "Quantidade", negrito),
        Calculo(rp::CalcKind::Count, 104.0, 1.0, 20, p, "CODIGO", -1, negrito, {}, Align::Right),
        Rotulo(155.8, 1.0, 11, "Total", negrito),
        Calculo(rp::CalcKind::Sum, 167.7, 1.0, 29, p, "CONTR_VALOR", -1, negrito, kMoney,
                Align::Right),
    };

    layout.bands = {cabecalho, cidade, detalhe, rodape_cidade, rodape};
    return layout;
}
