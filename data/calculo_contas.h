#pragma once
// Current value of a bill (receivables screen) and the interest columns of the
// receivables report. Kept apart from the datasets so the arithmetic can be checked
// row by row. The sums before each rounding run in x87 extended precision (64-bit
// mantissa), the precision the business rules were fixed in, so half-cent cases
// come out as they always have.
#include <optional>
#include <string>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

// x*100 rounded to the nearest integer (ties to even), as whole cents.
platform::db::Money ArredondarCentavos(long double x);
// x rounded to four decimals (ties to even), as a currency assignment does.
platform::db::Money ArredondarQuatroCasas(long double x);
long double ParaExtended(platform::db::Money m);

// One row of qryContas as the calculation sees it; empty numbers arrive as 0.
struct ContaAtualEntrada {
    std::string baixado;  // "S" when settled
    platform::db::DateTime vencimento;
    platform::db::Money valor;
    platform::db::Money abatimento;
    platform::db::Money jurosBanco;  // percent per day
    platform::db::Money multaBanco;  // percent of the balance
    int carenciaJuros = 0;
};

struct ContaAtualResultado {
    platform::db::Money valorAtual;
    std::optional<platform::db::Money> jurosCalculado;  // empty when not overdue or settled
};

ContaAtualResultado CalcularValorAtual(const ContaAtualEntrada& conta, platform::db::DateTime hoje,
                                       double pJurosGeral);

// One row of qRelReceber as the report calculation sees it.
struct ReceberRelEntrada {
    platform::db::DateTime vencimento;
    platform::db::Money valor;
    platform::db::Money abatimento;
    platform::db::Money vlrDesconto;
    platform::db::Money vlrJuros;
    platform::db::Money jurosBanco;  // percent per 30 days
    std::string situacao;
    int carenciaJuros = 0;
};

struct ReceberRelResultado {
    platform::db::Money capitalPago;
    platform::db::Money capitalPendente;
    std::optional<platform::db::Money> totJuros;  // empty within the grace days
    platform::db::Money total;
};

ReceberRelResultado CalcularReceberRel(const ReceberRelEntrada& conta, platform::db::DateTime hoje,
                                       double pJurosGeral);
