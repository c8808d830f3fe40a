/*
 * Computes a bill's current value and the report's interest columns from plain input structs,
 * keeping amounts as Money in units of 1/10000 and converting to long double only around each
 * rounding. CalcularValorAtual adds daily interest and a fine to overdue balances;
 * CalcularReceberRel derives paid and pending capital and interest on the pending part. Both clamp
 * negative results to zero.
 */
#include "data/calculo_contas.h"

#include <cmath>

using platform::db::DateTime;
using platform::db::Money;

namespace {

// Whole days between two dates, the fraction dropped.
int DiasEntre(DateTime de, DateTime ate) {
    // Truncates toward zero: a difference of 2.75 gives 2 and -0.5 gives 0.
    return static_cast<int>(std::trunc(ate - de));
}

// Trim of blanks and control characters at both ends.
std::string Aparar(const std::string& s) {
    size_t ini = 0, fim = s.size();
    while (ini < fim && static_cast<unsigned char>(s[ini]) <= ' ') ++ini;
    while (fim > ini && static_cast<unsigned char>(s[fim - 1]) <= ' ') --fim;
    return s.substr(ini, fim - ini);
}

}  // namespace

long double ParaExtended(Money m) {
    // Units are ten-thousandths: 12345 units read as 1.2345.
    return static_cast<long double>(m.Units()) / 10000.0L;
}

Money ArredondarCentavos(long double x) {
    // nearbyintl follows the default rounding mode: to nearest, ties to even.
    long double centavos = std::nearbyintl(x * 100.0L);
    // E.g. x = 0.125 gives 12.5 cents, which ties to even 12, stored as 1200 units.
    return Money::FromUnits(static_cast<int64_t>(centavos) * 100);
}

Money ArredondarQuatroCasas(long double x) {
    return Money::FromUnits(static_cast<int64_t>(std::nearbyintl(x * 10000.0L)));
}

ContaAtualResultado CalcularValorAtual(const ContaAtualEntrada& conta, DateTime hoje,
                                       double pJurosGeral) {
    ContaAtualResultado r;
    const Money zero;
    if (conta.baixado == "S") {
        r.valorAtual = conta.abatimento;
    } else if (conta.vencimento.WholeDays() >= hoje.WholeDays()) {
        r.valorAtual = conta.valor - conta.abatimento;
    } else {
        const Money saldo = conta.valor - conta.abatimento;
        // Counted in whole days, at least 1; while that count is within the grace days the balance
        // carries zero interest.
        const int dias = std::max(1, hoje.WholeDays() - conta.vencimento.WholeDays());
        if (dias <= conta.carenciaJuros) {
            r.valorAtual = saldo;
            r.jurosCalculado = zero;
        } else {
            std::optional<Money> taxaDia;
            if (conta.jurosBanco > zero) {
                taxaDia = conta.jurosBanco;
            } else if (pJurosGeral > 0) {
                // Without a bank rate, pJurosGeral / 30 at four decimals serves as the daily rate,
                // e.g. 6 gives 0.2000.
                taxaDia = ArredondarQuatroCasas(static_cast<long double>(pJurosGeral) / 30.0L);
            }
            const long double saldoX = ParaExtended(saldo);
            Money multa;
            if (conta.multaBanco > zero)
                multa = ArredondarCentavos(saldoX * ParaExtended(conta.multaBanco) / 100.0L);
            Money jurosDia;
            if (taxaDia && *taxaDia > zero)
                jurosDia = ArredondarCentavos(saldoX * ParaExtended(*taxaDia) / 100.0L);
            // E.g. balance 100.00, jurosBanco 0.33, multaBanco 2, 10 days late: fine 2.00, daily
            // interest 0.33, interest 3.30, valorAtual 105.30, jurosCalculado 5.30.
            const Money juros =
                ArredondarCentavos(static_cast<long double>(dias) * ParaExtended(jurosDia));
            r.valorAtual = ArredondarCentavos(ParaExtended(saldo + juros + multa));
            r.jurosCalculado = juros + multa;
        }
    }
    if (r.valorAtual < zero) r.valorAtual = zero;
    return r;
}

ReceberRelResultado CalcularReceberRel(const ReceberRelEntrada& conta, DateTime hoje,
                                       double pJurosGeral) {
    ReceberRelResultado r;
    const Money zero;
    const int hojeDias = hoje.WholeDays();
    const int dias =
        conta.vencimento.WholeDays() < hojeDias ? DiasEntre(conta.vencimento, hoje) : 0;

    Money taxa;
    if (conta.jurosBanco != zero)
        taxa = ArredondarQuatroCasas(ParaExtended(conta.jurosBanco) / 30.0L);
    else if (pJurosGeral > 0)
        taxa = ArredondarQuatroCasas(static_cast<long double>(pJurosGeral) / 30.0L);

    // Discounts count as paid and interest already paid is taken out, e.g. 50 paid, 5 discount and
    // 2 interest give 53.
    r.capitalPago = conta.abatimento + conta.vlrDesconto - conta.vlrJuros;
    r.capitalPendente = conta.valor - r.capitalPago;

    const std::string situacao = Aparar(conta.situacao);
    if (situacao == "CLIENTE ESPECIAL" || situacao == "BLOQ S/ JUROS") {
        r.totJuros = zero;
    } else if (DiasEntre(conta.vencimento, hoje) <= conta.carenciaJuros) {
        // within the grace days the interest stays empty
    } else if (conta.vencimento.WholeDays() >= hojeDias) {
        r.totJuros = zero;
    } else {
        // E.g. 10 days late, jurosBanco 3.00 giving a daily 0.1000, pending 200.00: 10 × 0.1 × 200
        // / 100 = 2.00.
        r.totJuros = ArredondarCentavos(static_cast<long double>(dias) * ParaExtended(taxa) *
                                        ParaExtended(r.capitalPendente) / 100.0L);
    }
    // An empty totJuros adds zero to the total.
    r.total =
        ArredondarCentavos(ParaExtended(conta.valor - r.capitalPago + r.totJuros.value_or(zero)));
    if (r.totJuros && *r.totJuros < zero) r.totJuros = zero;
    if (r.total < zero) r.total = zero;
    return r;
}
