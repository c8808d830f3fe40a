#include "screens/contascli/lote_pagamento.h"

#include "data/tdm.h"

using platform::db::DateTime;
using platform::db::Money;

Money ValorComissao(Money soma, double comissao) {
    return Money::FromDouble(soma.ToDouble() * comissao / 100.0);
}

LotePagamento GravarLotePagamento(Tdm& dm, const std::vector<int>& linhasMarcadas, DateTime hoje) {
    LotePagamento lote;
    const int32_t id_cab = dm.CodCabPag();
    if (id_cab <= 0) return lote;
    lote.id_cab = id_cab;

    platform::db::Query& pagConv = dm.qPaga_Conv;
    pagConv.Close();
    pagConv.SQL.Clear();
    pagConv.SQL.Add("select * from pag_conv  where 1=2");
    pagConv.Open();

    platform::db::Query& contas = dm.qryContas;
    for (int recno : linhasMarcadas) {
        contas.SetRecNo(recno);
        const Money valorAtual = contas.FieldByName("ValorAtual").AsCurrency();
        if (contas.FieldByName("BAIXADO").AsString() != "S") {
            pagConv.Append();
            pagConv.FieldByName("COD_ID").SetAsInteger(0);
            pagConv.FieldByName("COD_CAB").SetAsInteger(id_cab);
            pagConv.FieldByName("COD_CONTA")
                .SetAsInteger(contas.FieldByName("CR_CODIGO").AsInteger());
            pagConv.FieldByName("COD_CLI").SetAsInteger(contas.FieldByName("CR_CLI").AsInteger());
            pagConv.FieldByName("VALOR").SetAsFloat(valorAtual.ToDouble());
            pagConv.FieldByName("PAGAR").SetAsFloat(valorAtual.ToDouble());
            pagConv.FieldByName("VENCIMENTO")
                .SetAsDateTime(contas.FieldByName("CR_DATAVENC").AsDateTime());
            pagConv.FieldByName("COD_CONV").SetAsInteger(dm.Cod_Revenda);
            pagConv.FieldByName("DATA").SetAsDateTime(hoje.DateOnly());
            pagConv.Post();
            ++lote.linhas;
        }
        lote.soma += valorAtual;
    }
    pagConv.Close();

    lote.valor = ValorComissao(lote.soma, dm.comissao_Revenda);
    return lote;
}
