#pragma once
// The payment batch of a billing summary: every bill gathered in qContasSelec goes into one
// batch, due on the summary's payment date, and the amount is the summary's share to pass on.
#include "platform/db/datetime.h"
#include "platform/db/money.h"
#include "screens/contascli/lote_pagamento.h"

class Tdm;

// The summary's TOTAL_REPASSE (0 without a summary row).
platform::db::Money ValorRepasse(Tdm& dm);

// Writes one pag_conv row per row of qContasSelec, first to last, under a batch code of its
// own (GravarLotePagConv, data/lote_pag_conv.h): its COD_CONTA, COD_CLI and VALOR (also as
// PAGAR), due on the summary's DATA_PAGAR. `valor` is ValorRepasse, `soma` the VALOR total.
// When no code can be had (DM_Erro says why) nothing is written and id_cab is 0. Database
// errors undo the whole batch and pass to the caller.
LotePagamento GravarLoteRepasse(Tdm& dm,
                                platform::db::DateTime hoje = platform::db::DateTime::Today());
