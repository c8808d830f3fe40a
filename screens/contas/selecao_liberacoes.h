#pragma once
// Billing of the customers with a release in one month: for every ticked customer of
// qLiberacoes its oldest pending monthly fee goes into qContasSelec (the month's fee is created
// when the customer has none), then one summary row of the run goes into qTempPagamento.
#include <string>
#include <vector>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

class Tdm;

// True when both dates fall in the same month of the same year.
bool PeriodoNoMesmoMes(platform::db::DateTime a, platform::db::DateTime b);

struct SelecaoLiberacoes {
    platform::db::Money total;    // VALOR summed over the rows put into qContasSelec
    std::string erroMensalidade;  // a monthly fee could not be created (DM_Erro): stop the run
    std::string erroSelecao;      // an error ended the gathering; the rows gathered so far stay
};

// Empties qContasSelec and fills it for the ticked rows of qLiberacoes (record numbers in tick
// order), period dtIni..dtFim. Per customer:
//  1. its unpaid monthly fee (type 3) with the earliest due date up to dtFim is billed;
//  2. otherwise a fee paid in the period skips the customer;
//  3. otherwise a fee of dtIni's month due outside the period is looked for, so that a month
//     never gets a second fee: an unpaid one is billed, a paid one skips the customer;
//  4. otherwise the month's fee is created (CriarContaCli) and billed at once.
// A billed fee enters only when its current value is above 0. A search that fails ends the
// gathering (no fee is ever created on a check that could not be made).
SelecaoLiberacoes SelecionarContasLiberadas(Tdm& dm, const std::vector<int>& marcadas,
                                            platform::db::DateTime dtIni,
                                            platform::db::DateTime dtFim);

// Writes the run's one summary row into qTempPagamento (emptied first), from qRevenda, the
// session fields and qContasSelec. Raises when the reseller's payment day does not exist in
// dtIni's month (nothing is written then).
void GravarResumoLiberacoes(Tdm& dm, platform::db::Money total, platform::db::DateTime dtIni,
                            platform::db::DateTime dtFim);
