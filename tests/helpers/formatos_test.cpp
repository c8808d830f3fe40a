/*
 * Tests the text conversions in data/helpers. They cover currency and plain two-decimal formatting
 * of doubles, Money and number text; general numbers with up to four decimals; and the parsing of
 * Brazilian-form numbers into Money. They also cover digit extraction, the 32-bit integer check,
 * copying after a position, month names and two small conversions. Money counts ten-thousandths:
 * FromUnits(12345000) is 1234,5.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "data/helpers.h"

using platform::db::Money;

TEST(FormatarMoeda, BrazilianCurrencyForm) {
    struct Case {
        double valor;
        const char* texto;
    } cases[] = {
        {1234.5, "R$ 1.234,50"},   {-10, "-R$ 10,00"},       {0, "R$ 0,00"},
        {0.1, "R$ 0,10"},          {999.999, "R$ 1.000,00"}, {1234567.891, "R$ 1.234.567,89"},
        {-1234.5, "-R$ 1.234,50"}, {-0.001, "R$ 0,00"},      {100, "R$ 100,00"},
    };
    // Values round to cents: 999.999 becomes "R$ 1.000,00", and -0.001 rounds to zero and loses
    // its sign.
    for (const Case& c : cases) EXPECT_EQ(FormatarMoeda(c.valor), c.texto) << c.valor;
}

TEST(FormatarMoeda, AcceptsMoneyAndNumberText) {
    EXPECT_EQ(FormatarMoeda(Money::FromUnits(12345000)), "R$ 1.234,50");
    // Number text uses the Brazilian form, with a comma for decimals and optional dot groups.
    EXPECT_EQ(FormatarMoeda(std::string_view("1234,5")), "R$ 1.234,50");
    EXPECT_EQ(FormatarMoeda("1.234,5"), "R$ 1.234,50");
    EXPECT_EQ(FormatarMoeda("-10"), "-R$ 10,00");
}

TEST(FormatarMoeda, NonNumericTextRaises) {
    EXPECT_THROW(FormatarMoeda("abc"), std::invalid_argument);
    EXPECT_THROW(FormatarMoeda(""), std::invalid_argument);
    // A dot used as the decimal point is not accepted here, just as LerMoedaBr rejects "12.50".
    EXPECT_THROW(FormatarValor("12.50"), std::invalid_argument);
}

TEST(FormatarValor, TwoDecimalsWithoutGrouping) {
    // No thousands grouping and no currency sign.
    EXPECT_EQ(FormatarValor(12), "12,00");
    EXPECT_EQ(FormatarValor(1234.5), "1234,50");
    EXPECT_EQ(FormatarValor(-10), "-10,00");
    EXPECT_EQ(FormatarValor(1234567.5), "1234567,50");
}

TEST(FormatarNumeroGeral, DropsTrailingZerosAndKeepsFourDecimals) {
    struct Case {
        int64_t units;
        const char* texto;
    } cases[] = {
        {12345678, "1234,5678"}, {12345000, "1234,5"}, {1000000, "100"}, {1234, "0,1234"}, {0, "0"},
        {-12345000, "-1234,5"},  {-1, "-0,0001"},
    };
    // For example, 12345000 units are 1234,5000; dropping the trailing zeros gives "1234,5". One
    // negative unit gives "-0,0001".
    for (const Case& c : cases) EXPECT_EQ(FormatarNumeroGeral(Money::FromUnits(c.units)), c.texto);
}

// "0,12345" keeps four decimals and rounds the fifth, giving 1235 units. The fourteen-digit cap
// keeps values within int64: 99999999999999 × 10000 = 999999999999990000, below about 9.22 ×
// 10^18.
TEST(LerMoedaBr, ReadsBrazilianNumbersOnly) {
    struct Case {
        const char* texto;
        bool ok;
        int64_t units;
    } cases[] = {
        {"12,50", true, 125000},
        {"1234,5", true, 12345000},
        {"1.234,56", true, 12345600},
        {" 7 ", true, 70000},
        {"-0,25", true, -2500},
        {"0,12345", true, 1235},
        {"12.50", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"1,2,3", false, 0},
        {"12.5000", false, 0},
        {"-", false, 0},
        {",", false, 0},
        {",5", true, 5000},
        {"1.234.567,8", true, 12345678000},
        // A sign of either kind.
        {"+12,50", true, 125000},
        {"+", false, 0},
        {"+-1", false, 0},
        // Thousand groups: the first of one to three digits, every later one of three.
        {"12.345", true, 123450000},
        {"1.23.456", false, 0},
        {"12.34.567", false, 0},
        {"1.2345", false, 0},
        {"1234.567", false, 0},
        {".123", false, 0},
        {"1..234", false, 0},
        {"1.234.", false, 0},
        // At most fourteen whole digits, grouped or not.
        {"99999999999999", true, 999999999999990000},
        {"99.999.999.999.999,9999", true, 999999999999999999},
        {"-99999999999999,9999", true, -999999999999999999},
        {"100000000000000", false, 0},
        {"100.000.000.000.000", false, 0},
    };
    for (const Case& c : cases) {
        Money m;
        EXPECT_EQ(LerMoedaBr(c.texto, m), c.ok) << c.texto;
        // The parsed value is checked only when parsing succeeds.
        if (c.ok) {
            EXPECT_EQ(m.Units(), c.units) << c.texto;
        }
    }
}

TEST(ExtrairNumeros, KeepsDigitsInOrder) {
    EXPECT_EQ(ExtrairNumeros("11.222.333/0001-81"), "11222333000181");
    EXPECT_EQ(ExtrairNumeros("   "), "");
    EXPECT_EQ(ExtrairNumeros(""), "");
    EXPECT_EQ(ExtrairNumeros("01001-000"), "01001000");
    // Only ASCII digits are kept, so the superscripts are dropped.
    EXPECT_EQ(ExtrairNumeros("São ¹²³ 4"), "4");
}

TEST(VerificarInteiro, ThirtyTwoBitRange) {
    struct Case {
        const char* texto;
        bool ok;
    } cases[] = {
        {"2147483647", true},  {"2147483648", false},
        {"-2147483648", true}, {"-2147483649", false},
        {"0", true},           {"  12", true},
        {"+5", true},          {"12 ", false},
        {"", false},           {" ", false},
        {"-", false},          {"1a", false},
        {"joao", false},       {"99999999999999999999999", false},
    };
    // Leading blanks and a '+' sign pass, but a trailing blank fails; the limits are those of a
    // signed 32-bit int.
    for (const Case& c : cases) EXPECT_EQ(VerificarInteiro(c.texto), c.ok) << c.texto;
    // The int64 overload applies the same 32-bit range.
    EXPECT_TRUE(VerificarInteiro(int64_t{2147483647}));
    EXPECT_FALSE(VerificarInteiro(int64_t{2147483648}));
}

TEST(CopiarApos, CharactersAfterPosition) {
    EXPECT_EQ(CopiarApos("host:/db/x.fdb", 5), "/db/x.fdb");
    EXPECT_EQ(CopiarApos("abc", 0), "abc");
    EXPECT_EQ(CopiarApos("abc", 3), "");
    EXPECT_EQ(CopiarApos("abc", 7), "");
    // A negative position acts as 0, and one past the end gives empty.
    EXPECT_EQ(CopiarApos("abc", -1), "abc");
}

TEST(ObterNomeMes, PortugueseNames) {
    EXPECT_EQ(ObterNomeMes(1), "Janeiro");
    EXPECT_EQ(ObterNomeMes(3), "Março");
    EXPECT_EQ(ObterNomeMes(12), "Dezembro");
    // A month outside 1 to 12 gives an empty name.
    EXPECT_EQ(ObterNomeMes(0), "");
    EXPECT_EQ(ObterNomeMes(13), "");
    EXPECT_EQ(ObterNomeMes(-3), "");
}

TEST(SmallConversions, DataNulaAndBool) {
    EXPECT_EQ(ObterDataNula().FormatDate(), "01/01/1900");
    // The null date counts as day 2, so day 0 falls two days before 01/01/1900.
    EXPECT_EQ(ObterDataNula().Days(), 2.0);
    EXPECT_EQ(ConverterBoolInteiro(true), 1);
    EXPECT_EQ(ConverterBoolInteiro(false), 0);
}
