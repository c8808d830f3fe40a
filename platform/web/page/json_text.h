#pragma once
// A text as a JSON string, appended to `out`: the same bytes as
// nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), made in
// one pass over runs of bytes that need no escape. The page's whole HTML goes out this way with
// every update. Text that is not valid UTF-8 is left to nlohmann (its replacement characters).
#include <string>
#include <string_view>

namespace platform::web {

void AppendJsonString(std::string& out, std::string_view text);

// Whether `text` is well-formed UTF-8 (what AppendJsonString copies without replacements).
bool IsUtf8(std::string_view text);

// Whether the eight bytes from `eight_bytes` are all ASCII (a fast path for scans of HTML).
bool AsciiWord(const char* eight_bytes);

}  // namespace platform::web
