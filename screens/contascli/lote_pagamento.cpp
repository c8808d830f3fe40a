/*
 * Writes a payment batch into pag_conv. GravarLotePagamento gets a batch code from
 * GravarLotePagConv, reopens qPaga_Conv empty, and walks the ticked rows of qryContas by record
 * number. For each unsettled bill it appends a row with GravarLinhaPagConv, while summing
 * ValorAtual over every ticked row. The amount to pay is ValorComissao of that sum, and
 * RemoverLotePagamento deletes a batch's rows again through qryAux. The loop moves the current
 * record of qryContas.
 */
#include "screens/contascli/lote_pagamento.h"

#include "data/fechar_ao_sair.h"
#include "data/lote_pag_conv.h"
#include "data/tdm.h"

using platform::db::DateTime;
using platform::db::Money;

// Computes in double and rounds back through Money::FromDouble; for example, soma 250.00 with
// comissao 20 gives 50.00.
Money ValorComissao(Money soma, double comissao) {
    return Money::FromDouble(soma.ToDouble() * comissao / 100.0);
}

void AbrirPagConvVazia(Tdm& dm) {
    platform::db::Query& pagConv = dm.qPaga_Conv;
    pagConv.Close();
    pagConv.SQL.Clear();
    // The always-false condition opens the table's columns with no rows, so appends go into an
    // empty dataset and no stored row is loaded.
    pagConv.SQL.Add("select * from pag_conv  where 1=2");
    pagConv.Open();
}

void GravarLinhaPagConv(Tdm& dm, int32_t id_cab, const LinhaPagConv& linha, DateTime hoje) {
    platform::db::Query& pagConv = dm.qPaga_Conv;
    pagConv.Append();
    pagConv.FieldByName("COD_ID").SetAsInteger(0);
    pagConv.FieldByName("COD_CAB").SetAsInteger(id_cab);
    pagConv.FieldByName("COD_CONTA").SetAsInteger(linha.cod_conta);
    pagConv.FieldByName("COD_CLI").SetAsInteger(linha.cod_cli);
    pagConv.FieldByName("VALOR").SetAsFloat(linha.valor.ToDouble());
    pagConv.FieldByName("PAGAR").SetAsFloat(linha.pagar.ToDouble());
    pagConv.FieldByName("VENCIMENTO").SetAsDateTime(linha.vencimento);
    pagConv.FieldByName("COD_CONV").SetAsInteger(dm.Cod_Revenda);
    // DATA keeps only the date part of hoje, while VENCIMENTO is stored exactly as read from the
    // bill.
    pagConv.FieldByName("DATA").SetAsDateTime(hoje.DateOnly());
    pagConv.Post();
}

LotePagamento GravarLotePagamento(Tdm& dm, const std::vector<int>& linhasMarcadas, DateTime hoje) {
    LotePagamento lote;
    lote.id_cab = GravarLotePagConv(dm, [&](int32_t id_cab) {
        FecharAoSair fechar{dm.qPaga_Conv};
        AbrirPagConvVazia(dm);
        platform::db::Query& contas = dm.qryContas;
        // Record numbers arrive in tick order, and SetRecNo makes each one current before its
        // fields are read.
        for (int recno : linhasMarcadas) {
            contas.SetRecNo(recno);
            const Money valorAtual = contas.FieldByName("ValorAtual").AsCurrency();
            // A settled bill writes no row, but its ValorAtual still goes into soma. For example,
            // ticking a pending 100.00 and a settled 50.00 writes one row, with linhas 1 and soma
            // 150.00.
            if (contas.FieldByName("BAIXADO").AsString() != "S") {
                GravarLinhaPagConv(dm, id_cab,
                                   {.cod_conta = contas.FieldByName("CR_CODIGO").AsInteger(),
                                    .cod_cli = contas.FieldByName("CR_CLI").AsInteger(),
                                    .valor = valorAtual,
                                    .pagar = valorAtual,
                                    .vencimento = contas.FieldByName("CR_DATAVENC").AsDateTime()},
                                   hoje);
                ++lote.linhas;
            }
            lote.soma += valorAtual;
        }
        lote.valor = ValorComissao(lote.soma, dm.comissao_Revenda);  // may overflow: no batch
    });
    return lote;
}

// A batch code that has no rows deletes nothing, and qPaga_Conv is left as it is.
void RemoverLotePagamento(Tdm& dm, int32_t id_cab) {
    platform::db::Query& aux = dm.qryAux;
    aux.Close();
    aux.SQL.Clear();
    aux.SQL.Add("delete from pag_conv where cod_cab = :cod_cab");
    aux.ParamByName("cod_cab").SetAsInteger(id_cab);
    aux.ExecSQL();
}
