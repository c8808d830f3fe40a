/*
 * Keeps an INI file as its raw lines, so writing one key leaves every other line, comment and the
 * order as they were. Load splits the file into lines_ and picks the line ending. Get and Set both
 * scan lines_ from the top, tracking which section they are in. Save writes lines_ back with that
 * ending through a temporary file. Set changes only lines_, so a Save must follow for the change
 * to reach the disk.
 */
#include "data/ini_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// "[name]" -> name; nullopt for any other line.
std::optional<std::string> SectionName(const std::string& line) {
    std::string t = Trim(line);
    // Text after the closing bracket is ignored: "[geral] ; x" names the section "geral".
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// Blank lines count as comments, so Get and Set never read them as key lines.
bool IsComment(const std::string& line) {
    std::string t = Trim(line);
    return t.empty() || t[0] == ';' || t[0] == '#';
}

// Splits "key=value" into trimmed parts; false when the line holds no '='.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    // Splits at the first '=', so a value may itself hold '='.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    IniFile ini;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Only a missing file is tolerated; it gives an empty document with LF endings.
        if (errno == ENOENT) return ini;
        throw std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    // A single CRLF anywhere makes every line be saved with CRLF.
    if (text.find("\r\n") != std::string::npos) ini.eol_ = "\r\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ini.lines_.push_back(line);
        // A final line end does not add an empty line: "a\n" loads as one line.
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return ini;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    bool inSection = false;
    // Every header resets the match, so keys in a repeated section are found too; the first match
    // wins.
    for (const std::string& line : lines_) {
        if (auto name = SectionName(line)) {
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (!inSection || IsComment(line)) continue;
        std::string k, v;
        if (KeyValue(line, k, v) && EqualsNoCase(k, key)) return v;
    }
    return std::nullopt;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    bool inSection = false;
    std::optional<size_t> sectionEnd;  // index after the last non-blank line of the section
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (auto name = SectionName(lines_[i])) {
            // Only the first matching section is edited; it ends at the next header.
            if (inSection) break;
            inSection = EqualsNoCase(*name, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        // sectionEnd follows the last non-blank line. With "[a]", "x=1", "", "[b]", a new key goes
        // in at index 2, before the blank separator.
        if (!Trim(lines_[i]).empty()) sectionEnd = i + 1;
        if (IsComment(lines_[i])) continue;
        std::string k, v;
        if (KeyValue(lines_[i], k, v) && EqualsNoCase(k, key)) {
            // The line is rebuilt from the trimmed key and the new value, so its former spacing is
            // lost.
            lines_[i] = k + "=" + value;
            return;
        }
    }
    if (sectionEnd) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), key + "=" + value);
        return;
    }
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + value);
}

void IniFile::Save(const std::string& path) const {
    std::random_device rd;
    std::string tmp = path + ".tmp" + std::to_string(rd());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("Cannot create file \"" + path + "\". " +
                                     std::strerror(errno));
        }
        // Each line, the last one included, is followed by the line ending.
        for (const std::string& line : lines_) out << line << eol_;
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            throw std::runtime_error("Cannot write file \"" + path + "\".");
        }
    }
    // The rename replaces the target in one step; if it fails, the temporary file is removed.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        // errno is saved first because std::remove may change it.
        int err = errno;
        std::remove(tmp.c_str());
        throw std::runtime_error("Cannot write file \"" + path + "\". " + std::strerror(err));
    }
}
