#pragma once
// The bills grid over qryContas and its search with totals, shared by the receivables screen
// and the registration screen's accounts tab.
#include <functional>
#include <string>

#include "platform/db/money.h"
#include "platform/web/web.h"

class Tdm;

// Binds the grid to qryContas, ticks allowed, with its six columns; the due-date and paid
// columns take the screen's widths.
void MontarGradeContas(platform::web::DBGrid& grade, Tdm& modulo, int larguraVencimento,
                       int larguraPago);

// Where a search's totals go: the sum of every row's ValorAtual and that of the unpaid rows,
// and the two edits that show them.
struct TotaisContas {
    platform::db::Money& total;
    platform::db::Money& pendente;
    platform::web::Edit& edTotal;
    platform::web::Edit& edPendente;
};

// Runs `carregar` (which loads qryContas) with the grid's updates held, adds every row to the
// totals and goes back to the first row. The totals are shown and DM_Erro, when set, is passed
// to `avisarErro` also when reading the rows fails; that error then passes to the caller.
void BuscarContasComTotais(Tdm& modulo, const std::function<void()>& carregar,
                           const TotaisContas& totais,
                           const std::function<void(const std::string&)>& avisarErro);
