/*
 * Turns the billing summary into one payment batch. ValorRepasse reads the share from
 * qTempPagamento. GravarLoteRepasse has GravarLotePagConv supply a batch code and run the callback
 * that writes one pag_conv row per selected bill.
 */
#include "screens/receber/lote_repasse.h"

#include "data/fechar_ao_sair.h"
#include "data/lote_pag_conv.h"
#include "data/tdm.h"

using platform::db::DateTime;
using platform::db::Money;

Money ValorRepasse(Tdm& dm) {
    platform::db::MemTable& resumo = dm.qTempPagamento;
    if (!resumo.Active() || resumo.IsEmpty()) return Money();
    return resumo.FieldByName("TOTAL_REPASSE").AsCurrency();
}

LotePagamento GravarLoteRepasse(Tdm& dm, DateTime hoje) {
    LotePagamento lote;
    const DateTime dataPagar = dm.qTempPagamento.FieldByName("DATA_PAGAR").AsDateTime();
    lote.id_cab = GravarLotePagConv(dm, [&](int32_t id_cab) {
        FecharAoSair fechar{dm.qPaga_Conv};
        AbrirPagConvVazia(dm);
        platform::db::MemTable& selec = dm.qContasSelec;
        // With qContasSelec closed the batch gets no rows, and linhas, soma and valor keep their
        // initial values.
        if (!selec.Active()) return;
        for (selec.First(); !selec.Eof(); selec.Next()) {
            const Money valor = selec.FieldByName("VALOR").AsCurrency();
            GravarLinhaPagConv(dm, id_cab,
                               {.cod_conta = selec.FieldByName("COD_CONTA").AsInteger(),
                                .cod_cli = selec.FieldByName("COD_CLI").AsInteger(),
                                .valor = valor,
                                .pagar = valor,
                                .vencimento = dataPagar},
                               hoje);
            ++lote.linhas;
            lote.soma += valor;
        }
        // Puts qContasSelec back on its first row after the loop left it at Eof.
        selec.First();
        lote.valor = ValorRepasse(dm);
    });
    return lote;
}
