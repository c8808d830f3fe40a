#pragma once
// The laid-out pages of a report: what to draw where, in page coordinates (thousandths of a
// millimetre from the paper's top-left corner).
#include <string>
#include <vector>

#include "platform/report/layout.h"

namespace platform::report {

struct DrawOp {
    enum class Kind { Text, Rect, Line } kind = Kind::Text;
    Micro x = 0, y = 0, width = 0, height = 0;
    std::string text;
    bool page_set_desc = false;  // text is "Página N de M", filled when the page count is known
    Font font;
    Align align = Align::Left;
    double line_weight = 0.75;
};

struct Page {
    std::vector<DrawOp> ops;
};

struct Document {
    Micro paper_width = 0, paper_height = 0;
    std::vector<Page> pages;
};

// The wording of the page-set description system variable.
std::string PageSetText(int page, int pages);

}  // namespace platform::report
