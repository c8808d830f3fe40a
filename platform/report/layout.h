#pragma once
// A banded report layout: page set-up, groups on break fields and bands of printable items.
// Lengths are whole thousandths of a millimetre (6.35 mm is 6350), as the template files keep them.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::report {

using Micro = int32_t;  // thousandths of a millimetre

constexpr Micro Mm(double mm) {
    return static_cast<Micro>(mm * 1000.0 + (mm >= 0 ? 0.5 : -0.5));
}

enum class BandKind { PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, Summary };

enum class ItemKind {
    Label,      // fixed text
    DBText,     // a field of a pipeline's current row
    DBCalc,     // sum or count of a field over the rows printed (running or per group)
    SystemVar,  // date-time of printing, page number, page-set description
    Shape,      // rectangle outline
    Line,       // horizontal line at the item's top
};

enum class CalcKind { Sum, Count };
enum class SystemVarKind { PrintDateTime, PageNumber, PageSetDesc };
enum class Align { Left, Center, Right };

struct Font {
    std::string name = "Arial";  // "Arial" or "Draft 12cpi"
    double size = 8;             // points
    bool bold = false;
};

struct Item {
    ItemKind kind = ItemKind::Label;
    Micro left = 0, top = 0, width = 0, height = 0;
    std::string text;      // Label
    std::string pipeline;  // DBText, DBCalc
    std::string field;
    std::string display_format;    // empty: the field's own display form
    bool blank_when_zero = false;  // dates not later than 01/01/1900 and zero numbers print blank
    CalcKind calc = CalcKind::Sum;
    int reset_group = -1;  // DBCalc: index of the group that resets it; -1 runs over the report
    SystemVarKind system_var = SystemVarKind::PrintDateTime;
    Align align = Align::Left;
    Font font;
    double line_weight = 0.75;  // points, Shape and Line
};

struct Band {
    BandKind kind = BandKind::Detail;
    int group = -1;  // GroupHeader/GroupFooter: index into Layout::groups
    Micro height = 0;
    std::vector<Item> items;
};

struct Group {
    std::string pipeline;
    std::string break_field;
    bool keep_together = true;
};

struct Layout {
    std::string name;
    Micro paper_width = Mm(210), paper_height = Mm(297);
    Micro margin_top = Mm(6.35), margin_left = Mm(6.35), margin_right = Mm(6.35),
          margin_bottom = Mm(6.35);
    int passes = 2;             // 1 or 2; the page count is always known when pages are drawn
    std::string main_pipeline;  // one detail band per row of it; printing stops at its end
    std::vector<Group> groups;  // outermost first
    std::vector<Band> bands;

    const Band* FindBand(BandKind kind, int group = -1) const;
};

}  // namespace platform::report
