#pragma once
// Small helpers for writing HTML text: escaping of data and the class-string conventions of
// the page declarations.
#include <string>
#include <string_view>

namespace platform::web {

// Escapes text for element content and for double- or single-quoted attribute values.
std::string EscapeHtml(std::string_view text);
// Escapes text and turns its line breaks (CR LF, LF or CR) into <br>.
std::string EscapeHtmlLines(std::string_view text);

// A button CSS string split into its classes and its icon: "btn-primary [override-button-fa
// fa-save me-2]" gives classes "btn-primary" and icon "fa fa-save me-2".
struct ButtonCss {
    std::string classes;
    std::string icon;
};
ButtonCss ParseButtonCss(std::string_view css);

// Splits a class string into the Bootstrap column classes ("col", "col-6", "col-xl-3", ...)
// and the rest.
void SplitColumnClasses(std::string_view css, std::string& columns, std::string& rest);

// Wraps the system's own raw HTML so that the browser leaves it alone while it stays the same
// (scripts in it run once; what they draw, e.g. charts, survives later renders).
// Icons in it are hidden from screen readers (aria-hidden): their glyphs are no text.
std::string WrapRawHtml(const std::string& html);

// Marks every <i> tag (an icon) that does not say otherwise aria-hidden="true".
std::string HideIconsFromReaders(const std::string& html);

// Joins two class strings with one blank, skipping empty ones.
std::string JoinClasses(std::string_view a, std::string_view b);

}  // namespace platform::web
