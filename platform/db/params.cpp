/*
 * Finds parameters by case-insensitive name, rebuilds the parameter list from a sequence of names,
 * and rewrites SQL with named :parameters into '?' placeholders. ParseSqlParams lists names in
 * order of appearance, repeats included; Rebuild keeps one Param per distinct name.
 */
#include "platform/db/params.h"

#include <cctype>

#include "platform/db/errors.h"

namespace platform::db {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Case folds byte by byte with toupper; strings of different lengths never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

Param* Params::FindParam(std::string_view name) {
    for (auto& p : items_)
        if (EqualsNoCase(p->Name(), name)) return p.get();
    return nullptr;
}

Param& Params::ParamByName(std::string_view name) {
    if (Param* p = FindParam(name)) return *p;
    throw DbError("Parameter '" + std::string(name) + "' not found");
}

// Order follows names: {"ID", "id", "Name"} gives two params, ID first, and an existing Param
// named id is moved across instead of recreated; old params whose name is gone are destroyed with
// the old list.
void Params::Rebuild(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Param>> next;
    for (const std::string& n : names) {
        bool seen = false;
        for (auto& p : next) seen = seen || EqualsNoCase(p->Name(), n);
        if (seen) continue;
        std::unique_ptr<Param> kept;
        for (auto& p : items_)
            if (p && EqualsNoCase(p->Name(), n)) kept = std::move(p);
        next.push_back(kept ? std::move(kept) : std::make_unique<Param>(n));
    }
    items_ = std::move(next);
}

namespace {
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
}  // namespace

ParsedSql ParseSqlParams(std::string_view sql) {
    ParsedSql out;
    out.text.reserve(sql.size());
    size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {  // literal or quoted identifier; doubled quote escapes
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote copies the rest of the text, so a colon inside a literal never
            // becomes a parameter.
            size_t end = j < n ? j + 1 : n;
            out.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The newline itself is left for the plain-character branch.
            size_t j = sql.find('\n', i);
            size_t end = j == std::string_view::npos ? n : j;
            out.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            size_t end = j == std::string_view::npos ? n : j + 2;
            out.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == ':' && i + 1 < n && IsNameChar(sql[i + 1]) &&
                   (i == 0 || !IsNameChar(sql[i - 1]))) {
            // A colon right after a name character stays text; "id = :id and x=:x" becomes "id = ?
            // and x=?" with names {"id", "x"}.
            size_t j = i + 1;
            while (j < n && IsNameChar(sql[j])) ++j;
            out.names.emplace_back(sql.substr(i + 1, j - i - 1));
            out.text += '?';
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

}  // namespace platform::db
