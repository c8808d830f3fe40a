/*
 * Table-driven checks of CalcularValorAtual and CalcularReceberRel against a fixed today of 15
 * June 2025, plus the rounding helpers their figures depend on. Each case fills an input struct
 * positionally and runs the calculation with a general rate passed alongside. Every Money result
 * is then compared, and an expected interest must be present exactly when the result has one.
 */
#include "data/calculo_contas.h"

#include <gtest/gtest.h>

#include <optional>

using platform::db::DateTime;
using platform::db::Money;

namespace {

Money R(double v) {
    return Money::FromDouble(v);
}
// A function, not a global: DateTime needs its own statics initialised first.
DateTime Hoje() {
    return DateTime::EncodeDate(2025, 6, 15);
}
// Due dates are built from Hoje(), so DiasAtras(n) is n days overdue, and a negative n has not yet
// fallen due.
DateTime DiasAtras(int n) {
    return Hoje().AddDays(-n);
}

// One case holds the input bill, the general rate passed beside it, the expected current value,
// and the expected interest, which is absent when none is computed.
struct CasoAtual {
    const char* nome;
    ContaAtualEntrada conta;
    double jurosGeral;
    double valorAtual;
    std::optional<double> jurosCalculado;
};

TEST(CalcularValorAtual, CasosDaTabela) {
    // The expected figures round daily interest to cents before multiplying by days. For example,
    // 125 left × 0.33% = 0.4125, rounded to 0.41, × 15 days = 6.15, plus 2% of 125 = 2.50, gives
    // 8.65. A general rate of 2 becomes 2/30 = 0.0667% a day, or 0.07 on 100, so 10 days give 0.70
    // plus the 2.00 fine. Once the grace days have passed, interest counts from the due date: 31 ×
    // 0.03 = 0.93.
    const CasoAtual casos[] = {
        {"quitada mostra o valor pago",
         {"S", DiasAtras(40), R(80), R(80), R(1), R(2), 0},
         2,
         80.00,
         std::nullopt},
        {"vence hoje nao esta atrasada",
         {"N", Hoje(), R(100), R(30), R(1), R(2), 0},
         2,
         70.00,
         std::nullopt},
        {"taxa geral 2 e multa 2",
         {"N", DiasAtras(10), R(100), R(0), R(0), R(2), 3},
         2,
         102.70,
         2.70},
        {"taxa do banco usada por dia",
         {"N", DiasAtras(15), R(150), R(25), R(0.33), R(2), 0},
         0,
         133.65,
         8.65},
        {"taxa geral 1 sem multa",
         {"N", DiasAtras(31), R(100), R(0), R(0), R(0), 5},
         1,
         100.93,
         0.93},
        {"meio centavo vai ao par de baixo",
         {"N", DiasAtras(2), R(50), R(0), R(0), R(0.05), 0},
         0,
         50.02,
         0.02},
        {"meio centavo vai ao par de cima",
         {"N", DiasAtras(2), R(150), R(0), R(0), R(0.05), 0},
         0,
         150.08,
         0.08},
        {"dentro da carencia juros zero",
         {"N", DiasAtras(3), R(100), R(0), R(1), R(2), 3},
         2,
         100.00,
         0.00},
        {"sem taxas so a multa",
         {"N", DiasAtras(5), R(100), R(0), R(-1), R(2), 0},
         0,
         102.00,
         2.00},
        {"abatido a mais e em dia",
         {"N", DiasAtras(-3), R(50), R(60), R(0), R(0), 0},
         0,
         0.00,
         std::nullopt},
        {"um dia de atraso ja conta um dia de juros",
         {"N", DiasAtras(1), R(100), R(0), R(1), R(0), 0},
         0,
         101.00,
         1.00},
        {"carencia de um dia cobre o primeiro dia",
         {"N", DiasAtras(1), R(100), R(0), R(1), R(0), 1},
         0,
         100.00,
         0.00},
        {"passada a carencia os juros contam desde o vencimento",
         {"N", DiasAtras(2), R(100), R(0), R(1), R(0), 1},
         0,
         102.00,
         2.00},
        {"taxa negativa do banco da lugar a taxa geral",
         {"N", DiasAtras(5), R(100), R(0), R(-1), R(0), 0},
         3,
         100.50,
         0.50},
        {"multa negativa do banco nao conta",
         {"N", DiasAtras(5), R(100), R(0), R(0), R(-2), 0},
         0,
         100.00,
         0.00},
        {"abatimento vazio conta zero",
         {"N", DiasAtras(1), R(10), Money(), Money(), Money(), 0},
         0,
         10.00,
         0.00},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = CalcularValorAtual(c.conta, Hoje(), c.jurosGeral);
        EXPECT_EQ(r.valorAtual, R(c.valorAtual)) << r.valorAtual.ToString();
        // ASSERT stops the case before an empty optional is dereferenced.
        ASSERT_EQ(r.jurosCalculado.has_value(), c.jurosCalculado.has_value());
        if (c.jurosCalculado) {
            EXPECT_EQ(*r.jurosCalculado, R(*c.jurosCalculado));
        }
    }
}

// 0.025 and 0.035 show that ties go to the even cent. 0.4125 is the daily interest of the
// bank-rate case above.
TEST(CalcularValorAtual, TaxaGeralArredondaQuatroCasas) {
    EXPECT_EQ(ArredondarQuatroCasas(2.0L / 30.0L), R(0.0667));
    EXPECT_EQ(ArredondarCentavos(0.4125L), R(0.41));
    EXPECT_EQ(ArredondarCentavos(0.025L), R(0.02));
    EXPECT_EQ(ArredondarCentavos(0.035L), R(0.04));
}

// Besides interest, a report row splits the capital into paid and pending. Pending goes negative
// when more than the value was paid, as 110 paid on 100 leaves -10.
struct CasoRel {
    const char* nome;
    ReceberRelEntrada conta;
    double jurosGeral;
    double capitalPago;
    double capitalPendente;
    std::optional<double> totJuros;
    double total;
};

TEST(CalcularReceberRel, CasosDaTabela) {
    // Status text is matched after trimming spaces and tabs at both ends, but case is kept, so the
    // lowercase status still pays interest. Within the grace days, or before the due date, no
    // interest figure is produced. A bank rate of 3 is taken as 3/30 = 0.1% a day: 200 × 0.1% × 10
    // days = 2.00.
    const CasoRel casos[] = {
        {"taxa do banco dividida por 30",
         {DiasAtras(10), R(200), R(0), R(0), R(0), R(3), "", 0},
         0,
         0,
         200,
         2.00,
         202.00},
        {"taxa geral 2",
         {DiasAtras(30), R(100), R(0), R(0), R(0), R(0), "", 5},
         2,
         0,
         100,
         2.00,
         102.00},
        {"cliente especial com branco",
         {DiasAtras(30), R(100), R(0), R(0), R(0), R(3), " CLIENTE ESPECIAL", 0},
         0,
         0,
         100,
         0.00,
         100.00},
        {"bloqueado sem juros",
         {DiasAtras(30), R(100), R(0), R(0), R(0), R(3), "BLOQ S/ JUROS\t", 0},
         0,
         0,
         100,
         0.00,
         100.00},
        {"cliente especial com branco no fim",
         {DiasAtras(30), R(100), R(0), R(0), R(0), R(3), "CLIENTE ESPECIAL  ", 0},
         0,
         0,
         100,
         0.00,
         100.00},
        {"minusculas pagam juros",
         {DiasAtras(10), R(200), R(0), R(0), R(0), R(3), "cliente especial", 0},
         0,
         0,
         200,
         2.00,
         202.00},
        {"na carencia fica vazio",
         {DiasAtras(5), R(100), R(0), R(0), R(0), R(3), "", 5},
         0,
         0,
         100,
         std::nullopt,
         100.00},
        {"a vencer fica vazio",
         {DiasAtras(-2), R(100), R(0), R(0), R(0), R(3), "", 0},
         0,
         0,
         100,
         std::nullopt,
         100.00},
        {"capital todo pago",
         {DiasAtras(10), R(100), R(90), R(15), R(5), R(3), "", 0},
         0,
         100,
         0,
         0.00,
         0.00},
        {"pago a mais",
         {DiasAtras(10), R(100), R(110), R(0), R(0), R(3), "", 0},
         0,
         110,
         -10,
         0.00,
         0.00},
        {"taxa negativa do banco",
         {DiasAtras(10), R(100), R(0), R(0), R(0), R(-3), "", 0},
         0,
         0,
         100,
         0.00,
         99.00},
    };
    // Each case runs under its name, so a failing comparison reports which row of the table broke.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = CalcularReceberRel(c.conta, Hoje(), c.jurosGeral);
        EXPECT_EQ(r.capitalPago, R(c.capitalPago));
        EXPECT_EQ(r.capitalPendente, R(c.capitalPendente));
        ASSERT_EQ(r.totJuros.has_value(), c.totJuros.has_value());
        if (c.totJuros) {
            EXPECT_EQ(*r.totJuros, R(*c.totJuros)) << r.totJuros->ToString();
        }
        EXPECT_EQ(r.total, R(c.total)) << r.total.ToString();
    }
}

}  // namespace
