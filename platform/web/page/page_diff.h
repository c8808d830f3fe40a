#pragma once
// The edits that turn the HTML a page last received into the session's new render, so that an
// update carries what changed instead of the whole page. The browser keeps the last HTML text
// it was sent, applies the edits to it and morphs the page with the text it gets: the same text
// the server rendered, so the page ends as a whole render would leave it.
//
// The edits are a JSON array of triples [keep, remove, "insert", ...]: copy `keep` characters of
// the old text, skip `remove` characters, append the string; the old text's rest after the last
// triple is copied. Characters are UTF-16 code units (what a JavaScript string counts), and
// every offset falls between tags, so no edit splits a character.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform::web {

// Appends the edits from `before` to `after` to `out`. False (and `out` as it was) when they
// would not be shorter than `after` itself, or a text is not well-formed UTF-8: send the whole
// text then.
bool AppendPageEdits(std::string_view before, std::string_view after, std::string& out);

// Length of well-formed UTF-8 text in UTF-16 code units.
size_t Utf16Length(std::string_view utf8);

// Applies edits (the JSON array) to `before` as the browser does, for clients written in C++
// (benchmarks). Throws std::invalid_argument for edits that do not fit `before`.
std::string ApplyPageEdits(std::string_view before, std::string_view edits_json);
// The same with the edits already parsed.
std::string ApplyParsedPageEdits(std::string_view before, const nlohmann::json& edits);

}  // namespace platform::web
