// UTF-8 and 16-bit code units: what is valid UTF-8, the shortest forms, surrogate pairs.
#include <gtest/gtest.h>

#include "data/texto_utf.h"

namespace {

// U+FFFD, the replacement character. The cases below expect one per rejected byte, so the
// truncated sequence E2 82 gives two of them and an overlong four-byte form gives four.
const char16_t kTroca = 0xFFFD;  // stands for each byte that starts no valid sequence

// Builds n replacement units, e.g. Trocas(3) for the three bytes of a rejected overlong three-byte
// form.
std::u16string Trocas(size_t n) {
    return std::u16string(n, kTroca);
}

TEST(Utf8ParaUtf16, OnlyValidSequencesBecomeCharacters) {
    struct Caso {
        const char* nome;
        std::string utf8;
        std::u16string unidades;
    };
    // Traced examples: F0 9F 98 80 is U+1F600; minus 0x10000 leaves 0xF600, whose top ten bits
    // 0x3D give D83D and whose low ten bits 0x200 give DE00. E0 82 80 would decode to 0x80, which
    // two bytes already hold, so all three bytes are rejected; E0 A0 80 is 0x800, the least value
    // that needs three. F4 90 80 80 is 0x110000, one past U+10FFFF. In E2 C2 AC only E2 is
    // rejected: C2 is no continuation byte and starts the valid pair C2 AC, which is U+00AC.
    const Caso casos[] = {
        {"ascii", "a\x7F", u"a\x7F"},
        {"two bytes", "\xC3\xA3", u"\xE3"},
        {"three bytes", "\xE2\x82\xAC", u"\x20AC"},
        {"four bytes as a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"lone continuation byte", "a\x80" "b", u"a\xFFFD" u"b"},
        {"byte that starts nothing", "\xFF\xF8", Trocas(2)},
        {"lead byte followed by a lead byte", "\xC3\xC3", Trocas(2)},
        {"lead byte followed by ascii", "\xC3" "A", u"\xFFFD" u"A"},
        {"lead byte followed by 0xC0..0xFF", "\xE2\xC2\xAC", u"\xFFFD\xAC"},
        {"cut short", "\xE2\x82", Trocas(2)},
        {"overlong two bytes", "\xC1\xBF", Trocas(2)},
        {"overlong three bytes of U+0080", "\xE0\x82\x80", Trocas(3)},
        {"overlong three bytes of U+07FF", "\xE0\x9F\xBF", Trocas(3)},
        {"shortest three bytes", "\xE0\xA0\x80", u"\x800"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", Trocas(4)},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"past the last code point", "\xF4\x90\x80\x80", Trocas(4)},
        {"far past the last code point", "\xF7\xBF\xBF\xBF", Trocas(4)},
    };
    for (const Caso& c : casos) EXPECT_EQ(Utf8ParaUtf16(c.utf8), c.unidades) << c.nome;
}

TEST(Utf16ParaUtf8, ShortestFormAndPairsJoined) {
    struct Caso {
        std::u16string unidades;
        std::string utf8;
    };
    // D800 DC00 joins to 0x10000, encoded F0 90 80 80, and DBFF DFFF joins to 0x10FFFF, encoded F4
    // 8F BF BF. Units join only high-then-low, so DC00 D800 stays two lone units. DBFF followed by
    // E000 also stays lone, since E000 is no low surrogate.
    const Caso casos[] = {
        {u"\x7F", "\x7F"},
        {u"\x80", "\xC2\x80"},
        {u"\x7FF", "\xDF\xBF"},
        {u"\x800", "\xE0\xA0\x80"},
        {u"\xFFFF", "\xEF\xBF\xBF"},
        {u"\xD800\xDC00", "\xF0\x90\x80\x80"},
        {u"\xD800\xDFFF", "\xF0\x90\x8F\xBF"},
        {u"\xDBFF\xDC00", "\xF4\x8F\xB0\x80"},
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        // Lone surrogates keep their own 3-byte form.
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xD800" u"a", "\xED\xA0\x80" "a"},
        {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
        {u"\xDBFF\xE000", "\xED\xAF\xBF\xEE\x80\x80"},
    };
    for (const Caso& c : casos) {
        const std::string utf8 = Utf16ParaUtf8(c.unidades);
        EXPECT_EQ(utf8, c.utf8) << c.utf8;
        // The round trip also expects the decoder to read ED A0 80 back as the single unit D800,
        // not as three replacements.
        EXPECT_EQ(Utf8ParaUtf16(utf8), c.unidades) << c.utf8;  // and back
    }
}

}  // namespace

// With semAcentos false, every non-ASCII character becomes one ?. The count is per character, so
// the two-byte Ã gives a single ?. With true, accented Latin-1 letters lose their marks and
// everything else still becomes ?. Each invalid byte, such as 0x80 and the trailing lone C3, also
// yields one ?.
TEST(ParaAscii, EveryCharacterOutsideAsciiIsReplaced) {
    struct Caso {
        const char* texto;
        const char* interrogacoes;  // semAcentos false
        const char* semAcentos;
    };
    const Caso casos[] = {
        {"plain ~\x7F", "plain ~\x7F", "plain ~\x7F"},
        {"ÁÀÂÃÉÊÍÓÔÕÚÜÇ", "?????????????", "AAAAEEIOOOUUC"},
        {"áàâãéêíóôõúüç", "?????????????", "aaaaeeiooouuc"},
        {"Ññ ÿ", "?? ?", "Nn y"},
        {"¿×÷ß", "????", "???s"},      // U+00BF is below the letters; × and ÷ are no letters
        {"€ Ā 😀", "? ? ?", "? ? ?"},  // outside Latin-1: one "?" per character
        {"a\x80" "b\xC3", "a?b?", "a?b?"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ParaAscii(c.texto, false), c.interrogacoes) << c.texto;
        EXPECT_EQ(ParaAscii(c.texto, true), c.semAcentos) << c.texto;
    }
}

// The width is counted in characters, not bytes: ção is five bytes but three characters, so it
// fits. Past the width only spaces may follow, and they are dropped. A tab or any other character
// there gives nullopt, and with a width of 0 any character at all does.
TEST(TextoDaColuna, BlanksPastTheColumnAreDroppedAnythingElseRefuses) {
    struct Caso {
        const char* texto;
        size_t caracteres;
        std::optional<std::string> resultado;
    };
    const Caso casos[] = {
        {"abc", 3, "abc"},         {"abc   ", 3, "abc"},     {"ab c", 3, std::nullopt},
        {"abcd", 3, std::nullopt}, {"abc\t", 3, std::nullopt}, {"ção", 3, "ção"},
        {"çãoé", 3, std::nullopt}, {"ção ", 3, "ção"},         {"ab", 3, "ab"},
        {"", 0, ""},               {"  ", 0, ""},              {"a", 0, std::nullopt},
    };
    for (const Caso& c : casos) EXPECT_EQ(TextoDaColuna(c.texto, c.caracteres), c.resultado) << c.texto;
}
