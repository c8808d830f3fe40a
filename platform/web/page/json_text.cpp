/*
 * Validates and escapes text for JSON: IsUtf8 skips eight ASCII bytes at a time, and
 * AppendJsonString copies runs of plain bytes whole, escaping only quotes, backslashes and control
 * bytes. Both accept a multibyte sequence only through SequenceLength, so any text IsUtf8 accepts
 * is copied by AppendJsonString without falling back to nlohmann.
 */
#include "platform/web/page/json_text.h"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace platform::web {

namespace {

bool Continuation(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when it is not one.
size_t SequenceLength(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 followed by 80..9F would be overlong and ED followed by A0..BF a surrogate, so these
        // lead bytes narrow the second byte's range.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected instead of read past.
    if (i + n > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (!Continuation(at(i + k))) return 0;
    return n;
}

}  // namespace

bool AsciiWord(const char* eight_bytes) {
    uint64_t word;
    // memcpy reads the bytes with no alignment requirement; the mask keeps each byte's top bit,
    // which only non-ASCII bytes set.
    std::memcpy(&word, eight_bytes, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // The fast path applies only where eight whole bytes remain; the tail and any word with a
        // high bit are checked byte by byte.
        if (i + 8 <= text.size() && AsciiWord(text.data() + i)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const size_t start = out.size();
    // Room for the text, an eighth more for escapes, and the two quotes.
    out.reserve(out.size() + text.size() + text.size() / 8 + 2);
    out += '"';
    size_t run = 0;  // first byte not yet copied
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t n = SequenceLength(text, i);
            if (n == 0) {
                // Invalid UTF-8: drop everything appended since `start`, the opening quote
                // included, and let nlohmann write the whole string with replacement characters.
                out.resize(start);
                out += nlohmann::json(std::string(text))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            i += n;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // Flush the run of plain bytes that precedes the byte being escaped.
        out.append(text.data() + run, i - run);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                break;
        }
        // The next run of plain bytes starts just after the escaped byte.
        run = ++i;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

}  // namespace platform::web
