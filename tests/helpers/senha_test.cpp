#include <gtest/gtest.h>

#include "data/helpers.h"
#include "data/texto_utf.h"

TEST(CodificarSenha, RoundTripWithTheKey) {
    const char* textos[] = {"senha123", "Márcia#2024", "x", "TEVRULTEVRUL", "€ 😀 ç", "a\tb"};
    for (const char* t : textos) {
        std::string codificada = CodificarSenha(t, "TEVRUL");
        EXPECT_EQ(CodificarSenha(codificada, "TEVRUL"), t) << t;
    }
}

TEST(CodificarSenha, XorsUnitsAndKeepsUnitsEqualToTheKey) {
    // 'a' ^ 'T' = 0x35 '5'; 'E' equals its key unit 'E' and stays.
    EXPECT_EQ(CodificarSenha("aE", "TEVRUL"), "5E");
    EXPECT_EQ(CodificarSenha("TEVRUL", "TEVRUL"), "TEVRUL");
    // The key repeats: the seventh unit uses the key's first unit again.
    EXPECT_EQ(CodificarSenha("aaaaaaa", "TEVRUL").back(), '5');
    EXPECT_EQ(CodificarSenha("", "TEVRUL"), "");
    EXPECT_EQ(CodificarSenha("abc", ""), "abc");
}

TEST(CodificarSenha, WorksOnSixteenBitUnits) {
    // 'ã' is U+00E3; XOR 'T' (0x54) gives U+00B7 '·'.
    EXPECT_EQ(CodificarSenha("ã", "TEVRUL"), "·");
    // A non-ASCII key may produce lone surrogates; the text still comes back.
    std::string chave = "\xF0\x9F\x98\x80";  // one character, two units
    std::string c = CodificarSenha("😀x", chave);
    EXPECT_EQ(CodificarSenha(c, chave), "😀x");
    // Every bit of a key unit counts: 'a' (U+0061) XOR U+0100 is U+0161 'š'.
    EXPECT_EQ(CodificarSenha("a", "Ā"), "š");
}

TEST(ParaAscii, QuestionMarksOrPlainLetters) {
    EXPECT_EQ(ParaAscii("São João", false), "S?o Jo?o");
    EXPECT_EQ(ParaAscii("São João ç €", true), "Sao Joao c ?");
    EXPECT_EQ(ParaAscii("plain", true), "plain");
}
