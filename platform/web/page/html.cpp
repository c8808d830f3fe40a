/*
 * Turns text into HTML-safe text and takes apart the class strings the page declarations use.
 * EscapeHtmlLines escapes one character at a time through EscapeHtml, turning line breaks into
 * <br> between them. The class helpers build every result word by word through JoinClasses.
 * WrapRawHtml first passes raw HTML through HideIconsFromReaders, then tags the result with a hash
 * of itself.
 */
#include "platform/web/page/html.h"

#include <cstdio>
#include <functional>
#include <sstream>

namespace platform::web {

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // A NUL byte is dropped from the output, not escaped.
            case '\0':
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string EscapeHtmlLines(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF makes a single <br>, and a lone CR or LF makes one each: "a\r\nb\n\nc" gives
            // "a<br>b<br><br>c".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>";
        } else {
            out += EscapeHtml(std::string_view(&text[i], 1));
        }
    }
    return out;
}

ButtonCss ParseButtonCss(std::string_view css) {
    ButtonCss result;
    std::string rest;
    size_t open = css.find('[');
    while (open != std::string_view::npos) {
        size_t close = css.find(']', open);
        // An unclosed '[' stops the scan, and it and everything after it are kept as plain
        // classes.
        if (close == std::string_view::npos) break;
        rest.append(css.substr(0, open));
        std::string inner(css.substr(open + 1, close - open - 1));
        std::istringstream words(inner);
        std::string word, icon;
        words >> word;
        // Only a group whose first word is override-button-fa yields an icon, and any other
        // bracketed group is dropped whole. With several icon groups the last one wins, and a
        // group with no further words gives just "fa".
        if (word == "override-button-fa") {
            while (words >> word) icon = JoinClasses(icon, word);
            result.icon = JoinClasses("fa", icon);
        }
        css = css.substr(close + 1);
        open = css.find('[');
    }
    rest.append(css);
    std::istringstream words(rest);
    std::string word;
    while (words >> word) result.classes = JoinClasses(result.classes, word);
    return result;
}

void SplitColumnClasses(std::string_view css, std::string& columns, std::string& rest) {
    std::istringstream words{std::string(css)};
    std::string word;
    while (words >> word) {
        // Matches "col" and words starting with "col-" only, so "column" goes to rest. Results are
        // appended to what the caller passes in: "col-6 mt-2" gives columns "col-6" and rest
        // "mt-2".
        if (word == "col" || word.rfind("col-", 0) == 0)
            columns = JoinClasses(columns, word);
        else
            rest = JoinClasses(rest, word);
    }
}

std::string HideIconsFromReaders(const std::string& html) {
    std::string out;
    size_t at = 0;
    for (size_t i = html.find("<i"); i != std::string::npos; i = html.find("<i", i + 2)) {
        char next = i + 2 < html.size() ? html[i + 2] : '\0';
        // Only "<i" followed by '>' or whitespace opens an icon, so "<img" and "<input" are passed
        // over.
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
        size_t end = html.find('>', i);
        if (end == std::string::npos) break;
        // A tag that already mentions aria-hidden is left as it is.
        if (html.substr(i, end - i).find("aria-hidden") != std::string::npos) continue;
        if (out.empty()) out.reserve(html.size() + 64);
        out.append(html, at, end - at);
        out += " aria-hidden=\"true\"";
        at = end;
    }
    // Nothing was inserted, so the input is returned unchanged.
    if (at == 0) return html;
    out.append(html, at, std::string::npos);
    return out;
}

std::string WrapRawHtml(const std::string& raw) {
    std::string html = HideIconsFromReaders(raw);
    char hash[20];
    // Twenty bytes hold the hex digits of any size_t up to 64 bits plus the terminator. The same
    // HTML gives the same hash within one process, so an unchanged block keeps its data-wf-raw
    // value from one render to the next.
    std::snprintf(hash, sizeof hash, "%zx", std::hash<std::string>{}(html));
    return "<div class=\"wf-raw\" style=\"display: contents\" data-wf-raw=\"" + std::string(hash) +
           "\">" + html + "</div>";
}

std::string JoinClasses(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    out += ' ';
    out += b;
    return out;
}

}  // namespace platform::web
