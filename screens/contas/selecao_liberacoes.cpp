/*
 * Decides which monthly fee each ticked release customer is billed for, and writes the run's
 * summary row. SelecionarContasLiberadas moves qLiberacoes to each ticked record and runs up to
 * three qryContas searches through BuscarMensalidades. When the month has no fee, it creates one
 * with CriarContaCli. It then appends the current bill to qContasSelec through IncluirConta. The
 * current row of qryContas is shared state: each search reloads it, and IncluirConta reads
 * whichever row it is on.
 */
#include "screens/contas/selecao_liberacoes.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "data/helpers.h"
#include "data/tdm.h"
#include "screens/contascli/lote_pagamento.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

// Situation filters for CarregarContas (1 pending, 2 paid, 0 either) and the bill type every
// search asks for.
constexpr int kPendente = 1;
constexpr int kBaixado = 2;
constexpr int kQualquer = 0;
constexpr int kTipoMensalidade = 3;

// One customer's monthly fees due from `ini` to `fim` in qryContas; true when there is one.
// A failed search raises its DM_Erro text.
bool BuscarMensalidades(Tdm& dm, int cliente, DateTime ini, DateTime fim, int situacao) {
    dm.CarregarContas(true, ini, fim, cliente, dm.Cod_Revenda, situacao, kTipoMensalidade, false);
    // A failure becomes an exception, so the catch in SelecionarContasLiberadas ends the
    // gathering.
    if (!dm.DM_Erro.empty()) throw std::runtime_error(dm.DM_Erro);
    return dm.qryContas.Active() && !dm.qryContas.IsEmpty();
}

// Moves qryContas to its first unpaid bill; false when every bill is settled.
bool IrParaPrimeiraPendente(Tdm& dm) {
    platform::db::Query& contas = dm.qryContas;
    // Walks from the first bill and stops on the first whose BAIXADO is not "S", leaving qryContas
    // on it for IncluirConta.
    for (contas.First(); !contas.Eof(); contas.Next())
        if (contas.FieldByName("BAIXADO").AsString() != "S") return true;
    return false;
}

// Appends the current bill of qryContas for the current customer of qLiberacoes when its
// current value is above 0; returns the VALOR stored.
Money IncluirConta(Tdm& dm) {
    const Money valorAtual = dm.qryContas.FieldByName("ValorAtual").AsCurrency();
    // A bill worth 0 or less appends no row and adds 0 to the caller's total.
    if (valorAtual <= Money()) return Money();
    platform::db::MemTable& selec = dm.qContasSelec;
    selec.Append();
    selec.FieldByName("COD_CLI").SetAsInteger(dm.qLiberacoes.FieldByName("COD_CLI").AsInteger());
    selec.FieldByName("CLIENTE").SetAsString(dm.qLiberacoes.FieldByName("NOME").AsString());
    selec.FieldByName("VALOR").SetAsCurrency(valorAtual);
    selec.FieldByName("COD_CONTA").SetAsInteger(dm.qryContas.FieldByName("CR_CODIGO").AsInteger());
    selec.FieldByName("VENCIMENTO")
        .SetAsDateTime(dm.qryContas.FieldByName("CR_DATAVENC").AsDateTime());
    selec.FieldByName("PAGO").SetAsString("NÃO");
    selec.Post();
    // VALOR is read back after Post, so the total sums exactly what qContasSelec holds.
    return selec.FieldByName("VALOR").AsCurrency();
}

}  // namespace

bool PeriodoNoMesmoMes(DateTime a, DateTime b) {
    return a.Year() == b.Year() && a.Month() == b.Month();
}

SelecaoLiberacoes SelecionarContasLiberadas(Tdm& dm, const std::vector<int>& marcadas,
                                            DateTime dtIni, DateTime dtFim) {
    SelecaoLiberacoes selecao;
    // The month bounds come from dtIni alone. With a one-month period they enclose dtIni to dtFim.
    const DateTime inicioMes = dtIni.StartOfMonth();
    const DateTime fimMes = dtIni.EndOfMonth();
    try {
        platform::db::MemTable& selec = dm.qContasSelec;
        if (!selec.Active()) selec.Open();
        // Emptied on every run, so rows from an earlier run never reach the summary.
        selec.EmptyDataSet();
        // A customer listed twice (one row per tax number) is billed once.
        std::set<int> faturados;
        for (int recno : marcadas) {
            // Moves qLiberacoes to the ticked record; IncluirConta reads its current COD_CLI and
            // NOME.
            dm.qLiberacoes.SetRecNo(recno);
            const int cliente = dm.qLiberacoes.FieldByName("COD_CLI").AsInteger();
            if (!faturados.insert(cliente).second) continue;

            // The search reaches back from the null date to dtFim, so an unpaid fee due before the
            // period is also found.
            bool cobrar = BuscarMensalidades(dm, cliente, ObterDataNula(), dtFim, kPendente);
            if (!cobrar) {
                if (BuscarMensalidades(dm, cliente, dtIni, dtFim, kBaixado)) continue;
                if (BuscarMensalidades(dm, cliente, inicioMes, fimMes, kQualquer)) {
                    // The month has its fee already, due outside the period.
                    if (!IrParaPrimeiraPendente(dm)) continue;
                    cobrar = true;
                } else {
                    dm.DM_Erro.clear();
                    // Example: no pending fee, none paid in the period and none in the month, so
                    // the fee is created here. False without DM_Erro skips only this customer;
                    // with DM_Erro the whole run stops.
                    if (!dm.CriarContaCli(cliente, dtIni)) {
                        if (!dm.DM_Erro.empty()) {
                            selecao.erroMensalidade = dm.DM_Erro;
                            return selecao;
                        }
                        continue;
                    }
                    // The new fee is searched for as pending within the month, so it is billed in
                    // this same run.
                    cobrar = BuscarMensalidades(dm, cliente, inicioMes, fimMes, kPendente);
                }
            }
            if (cobrar) selecao.total += IncluirConta(dm);
        }
    } catch (const std::exception& e) {
        // Any exception stops the loop, and the rows and total gathered so far are kept.
        selecao.erroSelecao = e.what();
    }
    return selecao;
}

void GravarResumoLiberacoes(Tdm& dm, Money total, DateTime dtIni, DateTime dtFim) {
    // EncodeDate raises when the payment day does not exist in dtIni's month (for example, day 31
    // in a 30-day month), before the table is touched.
    const DateTime dataPagar = DateTime::EncodeDate(dtIni.Year(), dtIni.Month(), dm.Dia_pg_Revenda);
    platform::db::MemTable& resumo = dm.qTempPagamento;
    if (!resumo.Active()) resumo.Open();
    resumo.EmptyDataSet();
    resumo.Append();
    resumo.FieldByName("NOME").SetAsString(dm.qRevenda.FieldByName("FANTASIA").AsString());
    resumo.FieldByName("QTD_TOTAL_CLI").SetAsInteger(dm.Qtd_Clientes);
    // Counts the rows in qContasSelec, so a customer whose fee was worth 0 is not counted.
    resumo.FieldByName("QTD_LIB_CLI").SetAsInteger(dm.qContasSelec.RecordCount());
    resumo.FieldByName("TOTAL_GERAL_CLI").SetAsCurrency(dm.Total_Mensalidades);
    resumo.FieldByName("TOTAL_PAGAR_CLI").SetAsCurrency(total);
    resumo.FieldByName("TOTAL_REPASSE").SetAsCurrency(ValorComissao(total, dm.comissao_Revenda));
    resumo.FieldByName("DATA_PAGAR").SetAsDateTime(dataPagar);
    resumo.FieldByName("COMISSAO").SetAsFloat(dm.qRevenda.FieldByName("COMISSAO").AsFloat());
    resumo.FieldByName("PERIODO").SetAsString(dtIni.FormatDate() + " - " + dtFim.FormatDate());
    resumo.Post();
}
