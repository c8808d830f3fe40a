#include "screens/receber/lote_repasse.h"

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
    const int32_t id_cab = dm.CodCabPag();
    if (id_cab <= 0) return lote;
    lote.id_cab = id_cab;

    GravarOuRemoverLote(dm, id_cab, [&] {
        const DateTime dataPagar = dm.qTempPagamento.FieldByName("DATA_PAGAR").AsDateTime();
        AbrirPagConvVazia(dm);
        platform::db::MemTable& selec = dm.qContasSelec;
        if (selec.Active()) {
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
            selec.First();
        }
        dm.qPaga_Conv.Close();
        lote.valor = ValorRepasse(dm);
    });
    return lote;
}
