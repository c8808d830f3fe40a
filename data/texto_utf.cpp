/*
 * Converts text between UTF-8 and UTF-16, folds it to ASCII and cuts it to a column's width in
 * characters. Utf8ParaUtf16 and ParaAscii read their input through NextCodePoint, which turns each
 * bad byte into U+FFFD and steps past it, so both always reach the end of the input. Utf16ParaUtf8
 * writes through AppendUtf8. TextoDaColuna counts characters without decoding them, by skipping
 * UTF-8 continuation bytes.
 */
#include "data/texto_utf.h"

#include <cstdint>

namespace {

// Decodes one UTF-8 sequence at s[i]; advances i. Returns U+FFFD for an invalid byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3
    // and 11110xxx gives 4. A continuation byte or any other lead byte gives 0.
    int len = b0 < 0x80           ? 1
              : (b0 >> 5) == 0x6  ? 2
              : (b0 >> 4) == 0xE  ? 3
              : (b0 >> 3) == 0x1E ? 4
                                  : 0;
    // A truncated or bad sequence consumes one byte only, so decoding resumes at the next byte.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // kMin rejects overlong forms. For example, C0 80 decodes to 0, which is below 0x80, and so
    // becomes U+FFFD.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Latin-1 letters U+00C0..U+00FF without their accents ('?' where there is no plain form).
const char kLatin1Plain[] =
    "AAAAAAACEEEEIIII"   // C0-CF
    "DNOOOOO?OUUUUY?s"   // D0-DF
    "aaaaaaaceeeeiiii"   // E0-EF
    "dnooooo?ouuuuy?y";  // F0-FF

}  // namespace

std::u16string Utf8ParaUtf16(std::string_view texto) {
    std::u16string out;
    out.reserve(texto.size());
    size_t i = 0;
    while (i < texto.size()) {
        char32_t cp = NextCodePoint(texto, i);
        // For example, U+1F600 minus 0x10000 is 0xF600, which splits into D800+0x3D and
        // DC00+0x200, giving D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ParaUtf8(std::u16string_view texto) {
    std::string out;
    out.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        char32_t u = texto[i];
        // Only a high surrogate followed by a low one is joined. A lone surrogate is written as
        // its own value.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 &&
            texto[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (texto[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string ParaAscii(std::string_view texto, bool semAcentos) {
    std::string out;
    out.reserve(texto.size());
    size_t i = 0;
    while (i < texto.size()) {
        char32_t cp = NextCodePoint(texto, i);
        // Each decoded character, including a U+FFFD from a bad byte, becomes exactly one output
        // byte.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (semAcentos && cp >= 0xC0 && cp <= 0xFF) {
            // The index cp - 0xC0 runs from 0 to 63 across the table's 64 letters.
            out += kLatin1Plain[cp - 0xC0];
        } else {
            out += '?';
        }
    }
    return out;
}

// Keeps at most caracteres characters. What lies beyond may only be blanks, and those are dropped.
// For example, "abc  " with 3 gives "abc", while "abcd" with 3 gives nothing.
std::optional<std::string> TextoDaColuna(std::string_view texto, size_t caracteres) {
    size_t contados = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        // A continuation byte belongs to the character before it, so a two-byte "é" counts once.
        if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (contados == caracteres) {  // the first character past the column starts here
            if (texto.find_first_not_of(' ', i) != std::string_view::npos) return std::nullopt;
            return std::string(texto.substr(0, i));
        }
        ++contados;
    }
    return std::string(texto);
}
