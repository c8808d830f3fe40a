#pragma once
// Escaping of text written into HTML element content and attribute values.
#include <string>
#include <string_view>

namespace platform::charts {

// Escapes & < > " ' so the text is safe both as element content and inside a
// double- or single-quoted attribute value.
std::string EscapeHtml(std::string_view text);

}  // namespace platform::charts
