/*
 * Keeps the statement as a list of lines and calls OnChange after every mutation. This is how the
 * owning query closes and marks its parameters stale.
 */
#include "platform/db/sql_text.h"

namespace platform::db {

void SqlText::Clear() {
    lines_.clear();
    Changed();
}

void SqlText::Add(std::string line) {
    lines_.push_back(std::move(line));
    Changed();
}

void SqlText::SetText(const std::string& text) {
    lines_.clear();
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines_.push_back(std::move(cur));
            cur.clear();
            // CR LF counts as one break, so "a\r\nb" gives two lines, not three.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // A final line is kept only when non-empty: "a\n" gives one line and empty text gives none.
    // Text() appends CR LF to every line again.
    if (!cur.empty()) lines_.push_back(std::move(cur));
    Changed();
}

std::string SqlText::Text() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\r\n";
    return out;
}

}  // namespace platform::db
