/*
 * Table tests of ValidarCpf, ValidarCnpj and the dispatcher ValidarCpfCnpj. They cover formatted
 * and bare digits, wrong check digits, wrong lengths and digits that are all equal. The
 * expectations show that an all-zero CPF is rejected, while 11111111111 and an all-zero CNPJ are
 * accepted.
 */
#include <gtest/gtest.h>

#include "data/helpers.h"

TEST(ValidarCpf, CheckDigitsAndEdges) {
    struct Case {
        const char* texto;
        bool ok;
    } cases[] = {
        {"529.982.247-25", true}, {"52998224725", true},     {"52998224724", false},
        {"52998224735", false},   {"10000003700", true},  // check digits of 10 and 11 become 0
        {"00000000000", false},   {"000.000.000-00", false}, {"11111111111", true},
        {"5299822472", false},    {"529982247250", false},   {"", false},
    };
    // The input text goes into the failure message to identify the case.
    for (const Case& c : cases) EXPECT_EQ(ValidarCpf(c.texto), c.ok) << c.texto;
}

TEST(ValidarCnpj, CheckDigitsAndEdges) {
    struct Case {
        const char* texto;
        bool ok;
    } cases[] = {
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {"11222333000182", false},
        {"11222333000191", false},
        {"34567890000130", true},  // second digit 0 from 11 - 11
        {"00000000000000", true},
        {"1122233300018", false},  // 13 digits
        {"112223330001", false},
        {"112223330001819", true},  // digits past the 14th ignored
        {"", false},
    };
    // ValidarCnpj alone accepts 15 digits by ignoring the extra one.
    for (const Case& c : cases) EXPECT_EQ(ValidarCnpj(c.texto), c.ok) << c.texto;
}

TEST(ValidarCpfCnpj, DispatchesOnDigitCount) {
    EXPECT_TRUE(ValidarCpfCnpj("529.982.247-25"));
    EXPECT_TRUE(ValidarCpfCnpj("11.222.333/0001-81"));
    EXPECT_FALSE(ValidarCpfCnpj("112223330001"));     // 12 digits
    EXPECT_FALSE(ValidarCpfCnpj("112223330001819"));  // 15 digits
    EXPECT_FALSE(ValidarCpfCnpj("000.000.000-00"));
    // An all-zero CNPJ passes here as it does in ValidarCnpj, while an all-zero CPF fails.
    EXPECT_TRUE(ValidarCpfCnpj("00.000.000/0000-00"));
}
