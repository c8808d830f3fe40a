/*
 * Checks that AppendJsonString writes a quoted JSON string with the same bytes as nlohmann::json's
 * dump for one string, invalid UTF-8 included. One test runs hand-picked cases, one for each kind
 * of character or broken sequence. The other builds 20000 texts from a fixed list of fragments
 * with a seeded generator. Both compare through the two helpers below, so any difference shows up
 * as a byte mismatch.
 */
#include "platform/web/page/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

// No indentation. ensure_ascii is false, so non-ASCII text stays as raw UTF-8. The replace handler
// writes U+FFFD for invalid bytes instead of throwing.
std::string ComNlohmann(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writing after "prefix:" (7 characters) checks that the function appends rather than replaces.
// substr(7) then removes the prefix.
std::string Nosso(const std::string& text) {
    std::string out = "prefix:";
    platform::web::AppendJsonString(out, text);
    return out.substr(7);
}

TEST(JsonText, SameBytesAsNlohmannForEachKindOfCharacter) {
    // The cases cover quotes, backslash, slash, each control-character range and DEL, valid 2-, 3-
    // and 4-byte sequences, and the malformed kinds marked below. The control-character case
    // passes its length of 12 explicitly because it starts with a NUL.
    const std::vector<std::string> casos = {
        "",
        "<div class=\"row\" id='a'>x</div>",
        "a\\b/c",
        std::string("\x00\x01\x07\x08\x09\x0a\x0b\x0c\x0d\x1f\x20\x7f", 12),
        "Liberações — R$ 1.234,56 São Paulo ✓ 𝄞",
        "\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80",  // 2, 3 and 4 bytes
        "\xc3",                                  // cut short at the end
        "a\xc3(b",                               // bad continuation
        "\xc0\xaf",                              // overlong
        "\xe0\x80\xaf",                          // overlong, 3 bytes
        "\xed\xa0\x80",                          // surrogate
        "\xf4\x90\x80\x80",                      // above U+10FFFF
        "\xf0\x8f\xbf\xbf",                      // overlong, 4 bytes
        "\xff\xfe",
        "ok \x80 then \"quoted\"\r\n",
        "\xef\xbf\xbd\xee\x80\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf",  // edges that are valid
    };
    // Streaming texto shows the failing input.
    for (const auto& texto : casos) EXPECT_EQ(Nosso(texto), ComNlohmann(texto)) << texto;
}

TEST(JsonText, SameBytesAsNlohmannForGeneratedTexts) {
    // Texts built from fragments that matter to the escaping, in a fixed pseudo-random order.
    const std::vector<std::string> pecas = {"a",
                                            "<p class=\"x\">",
                                            "\\",
                                            "/",
                                            "\n",
                                            "\t",
                                            std::string(1, '\0'),
                                            "\x1b",
                                            "\x7f",
                                            "é",
                                            "€",
                                            "😀",
                                            "\xc3",
                                            "\x80",
                                            "\xed\xa0\x80",
                                            "\xf4\x90\x80\x80",
                                            "\xe2\x82",
                                            " "};
    // A fixed seed gives the same 20000 texts on every run, so a failure can be reproduced.
    std::mt19937 gerador(20261213);
    // Each text has 0 to 24 fragments, so the empty text and texts of one fragment occur too.
    std::uniform_int_distribution<size_t> peca(0, pecas.size() - 1), tamanho(0, 24);
    for (int i = 0; i < 20000; ++i) {
        std::string texto;
        for (size_t n = tamanho(gerador); n > 0; --n) texto += pecas[peca(gerador)];
        // ASSERT stops at the first mismatch. PrintToString shows the text's bytes escaped, so
        // control bytes and broken sequences stay visible.
        ASSERT_EQ(Nosso(texto), ComNlohmann(texto)) << testing::PrintToString(texto);
    }
}

}  // namespace
