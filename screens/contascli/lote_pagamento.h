#pragma once
// The payment batch: one pag_conv row per ticked unpaid bill of qryContas, all under one
// batch code, and the software house's share of the ticked bills as the amount to pay.
// Used by every screen that pays bills by PIX.
#include <cstdint>
#include <vector>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

class Tdm;

// The reseller's commission share of `soma`: soma × comissao / 100, kept with four decimals
// (the nearest money value).
platform::db::Money ValorComissao(platform::db::Money soma, double comissao);

// One pag_conv row of a batch.
struct LinhaPagConv {
    int32_t cod_conta = 0;
    int32_t cod_cli = 0;
    platform::db::Money valor;  // the bill's current value
    platform::db::Money pagar;
    platform::db::DateTime vencimento;
};

// Reopens qPaga_Conv on a statement that returns no row, ready for appending a batch.
void AbrirPagConvVazia(Tdm& dm);
// Appends and posts (inserts) one row of batch id_cab through qPaga_Conv, opened by
// AbrirPagConvVazia; COD_CONV is the session's reseller and DATA is `hoje`.
void GravarLinhaPagConv(Tdm& dm, int32_t id_cab, const LinhaPagConv& linha,
                        platform::db::DateTime hoje);

struct LotePagamento {
    int32_t id_cab = 0;         // batch code; 0 when none could be had (nothing written)
    platform::db::Money soma;   // ValorAtual of every ticked row, settled ones included
    platform::db::Money valor;  // the amount to pay: the commission share of soma
    int linhas = 0;             // pag_conv rows written
};

// Writes, through qPaga_Conv, one row per ticked row of qryContas (record numbers in tick
// order) whose bill is not settled, under a batch code of its own (GravarLotePagConv,
// data/lote_pag_conv.h); every ticked row adds its ValorAtual to the sum. When no code can
// be had (DM_Erro says why) the batch is refused: nothing is written and id_cab is 0.
// Database errors undo the whole batch and pass to the caller.
LotePagamento GravarLotePagamento(Tdm& dm, const std::vector<int>& linhasMarcadas,
                                  platform::db::DateTime hoje = platform::db::DateTime::Today());

// Deletes every pag_conv row of batch id_cab: a batch whose charge was refused or never
// sent must not hold its bills, or the next payment would put them in a second batch.
void RemoverLotePagamento(Tdm& dm, int32_t id_cab);
