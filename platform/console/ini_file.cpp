/*
 * Keeps an INI file as its raw lines and answers every read and write by scanning them. Load fills
 * the lines, Get walks them tracking whether the last section header matches, Set edits or inserts
 * a single line, and Save joins them back with the line ending seen on load. No parsed map is
 * kept, so comments, order and unknown lines pass through unchanged.
 */
#include "platform/console/ini_file.h"

#include "platform/files/atomic_file.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace platform::console {
namespace {

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    // The four-iterator form makes names of different lengths unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// "[name]" gives name; any other line gives nullopt.
std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        // Blanks inside the brackets are dropped too: "[ main ]" gives "main".
        return Trim(t.substr(1, t.size() - 2));
    }
    return std::nullopt;
}

bool IsComment(const std::string& trimmed) {
    return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#';
}

// Position of the '=' of a "key=value" line whose key is `key`, or npos.
size_t KeyLine(const std::string& line, const std::string& key) {
    std::string t = Trim(line);
    if (IsComment(t)) return std::string::npos;
    // The key is the text before the first '=', so "a=b=c" has key "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos || !SameName(Trim(line.substr(0, eq)), key)) {
        return std::string::npos;
    }
    return eq;
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    IniFile ini;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (access(path.c_str(), F_OK) != 0) return ini;
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            // One CR-terminated line is enough to make Save end every line with CR LF.
            ini.crlf_ = true;
        }
        ini.lines_.push_back(line);
    }
    // These three bytes are dropped only at the start of the first line, so the first header or
    // key still matches.
    if (!ini.lines_.empty() && ini.lines_[0].rfind("\xEF\xBB\xBF", 0) == 0) {
        ini.lines_[0].erase(0, 3);
    }
    return ini;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    bool in_section = false;
    for (const std::string& line : lines_) {
        if (auto name = SectionName(line)) {
            in_section = SameName(*name, section);
            continue;
        }
        // Keys before the first section header are never found.
        if (!in_section) continue;
        size_t eq = KeyLine(line, key);
        // The first matching key in any matching section wins; the value is trimmed.
        if (eq != std::string::npos) return Trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

std::string IniFile::GetString(const std::string& section, const std::string& key,
                               const std::string& default_value) const {
    return Get(section, key).value_or(default_value);
}

int32_t IniFile::GetInteger(const std::string& section, const std::string& key,
                            int32_t default_value) const {
    auto text = Get(section, key);
    if (!text) return default_value;
    auto value = ParseDecimal(*text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max()) {
        return default_value;
    }
    return static_cast<int32_t>(*value);
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string entry = key + "=" + value;
    bool in_section = false;
    std::optional<size_t> section_end;  // index after the last non-blank line of the section
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (auto name = SectionName(lines_[i])) {
            // Only the first matching section is edited: the scan stops at the next header.
            if (in_section) break;
            in_section = SameName(*name, section);
            if (in_section) section_end = i + 1;
            continue;
        }
        if (!in_section) continue;
        if (KeyLine(lines_[i], key) != std::string::npos) {
            lines_[i] = entry;
            return;
        }
        // Trailing blank lines are not counted: with "[a]", "x=1", "", "[b]" a new key y lands at
        // index 2, right after x=1, keeping the blank line before [b].
        if (!Trim(lines_[i]).empty()) section_end = i + 1;
    }
    if (section_end) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*section_end), entry);
        return;
    }
    // A blank line separates the new section from non-blank content before it.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    lines_.push_back(entry);
}

void IniFile::Save(const std::string& path) const {
    std::string text;
    for (const std::string& line : lines_) text += line + (crlf_ ? "\r\n" : "\n");
    platform::files::WriteFileAtomically(path, text);
}

std::optional<int64_t> ParseDecimal(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no '+', so it is skipped here; a '-' after it is refused, so "+-5" gives
    // nullopt while "+42" gives 42.
    if (first != last && *first == '+') ++first;
    if (first == last || (*first == '-' && first != text.data())) return std::nullopt;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // Overflow of int64 and trailing characters such as "12a" both give nullopt.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

}  // namespace platform::console
