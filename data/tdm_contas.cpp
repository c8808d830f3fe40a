// Receivables operations of Tdm: the search, its diagnostic text, the earliest overdue
// due date and the calculated fields of the receivables screen and report.
#include <exception>
#include <stdexcept>

#include "data/calculo_contas.h"
#include "data/fechar_ao_sair.h"
#include "data/helpers.h"
#include "data/sql_contas.h"
#include "data/tdm.h"
#include "platform/files/atomic_file.h"

using platform::db::Dataset;
using platform::db::DateTime;

// DM_Erro is cleared first, so an empty DM_Erro after the call means the search opened. The
// statement lines come from LinhasCarregarContas and are built from the filter.
void Tdm::CarregarContas(bool porData, DateTime dt_ini, DateTime dt_fim, int pCod_CLi,
                         int pCod_Revenda, int iSituacao, int iTipoTitulo, bool FiltrarLiberacao) {
    DM_Erro.clear();
    try {
        qryContas.Close();
        qryContas.SQL.Clear();
        // The integer filters are packed in FiltroContas' field order. The dates stay out of it
        // because they are bound as parameters.
        const FiltroContas filtro{porData,   pCod_CLi,    pCod_Revenda,
                                  iSituacao, iTipoTitulo, FiltrarLiberacao};
        for (std::string& linha : LinhasCarregarContas(filtro)) qryContas.SQL.Add(std::move(linha));
        // The period is bound only for a search by date; otherwise dt_ini and dt_fim are not used.
        if (porData) {
            qryContas.ParamByName("dt_INI").SetAsDate(dt_ini);
            qryContas.ParamByName("DT_FIM").SetAsDate(dt_fim);
        }
        // Every session writes the same file: each write is whole and none fails another.
        platform::files::WriteFileAtomically(ObterPastaApp("sql") + "qryContas.txt",
                                             qryContas.SQL.Text());
        // The text is written before Open, so the file still holds a statement that fails to open.
        qryContas.Open();
    } catch (const std::exception& e) {
        // Closing here means a failed search shows no rows instead of an earlier result.
        qryContas.Close();
        DM_Erro = std::string("Erro ao carregar as contas\r\n") + e.what();
    }
}

// Has no catch, so any failure reaches the caller. COD_CLI goes into the text, while COD_REVENDA
// is bound to the session's Cod_Revenda, which keeps the search to the signed-in reseller. The
// result is the first column of the first row.
DateTime Tdm::DataIniConta(int COD_CLI) {
    FecharAoSair fechar{qryAux};
    qryAux.Close();
    qryAux.SQL.Clear();
    for (std::string& linha : LinhasDataIniConta(COD_CLI)) qryAux.SQL.Add(std::move(linha));
    qryAux.ParamByName("COD_REVENDA").SetAsInteger(Cod_Revenda);
    qryAux.Open();
    return qryAux.Fields(0).AsDateTime();
}

// Runs through qryContas' OnCalcFields for each row. It computes with today's date and the
// pJurosGeral that ValidarLogin loaded. Errors are not caught here and reach the dataset's caller.
void Tdm::qryContasCalcFields(Dataset& DataSet) {
    ContaAtualEntrada conta;
    conta.baixado = DataSet.FieldByName("BAIXADO").AsString();
    conta.vencimento = DataSet.FieldByName("CR_DATAVENC").AsDateTime();
    conta.valor = DataSet.FieldByName("CR_VALOR").AsCurrency();
    conta.abatimento = DataSet.FieldByName("CR_ABATIMENTO").AsCurrency();
    conta.jurosBanco = DataSet.FieldByName("JUROS").AsCurrency();
    conta.multaBanco = DataSet.FieldByName("MULTA").AsCurrency();
    conta.carenciaJuros = DataSet.FieldByName("CARENCIA_JUROS").AsInteger();

    // JurosCalculado is cleared when the result has no interest, so no row keeps a value from
    // another row.
    const ContaAtualResultado r = CalcularValorAtual(conta, DateTime::Today(), pJurosGeral);
    DataSet.FieldByName("ValorAtual").SetAsCurrency(r.valorAtual);
    if (r.jurosCalculado)
        DataSet.FieldByName("JurosCalculado").SetAsCurrency(*r.jurosCalculado);
    else
        DataSet.FieldByName("JurosCalculado").Clear();
}

// Unlike qryContasCalcFields, errors are caught into DM_Erro. In that case the fields set before
// the failure keep their new values.
void Tdm::qRelReceberCalcFields(Dataset& DataSet) {
    try {
        ReceberRelEntrada conta;
        conta.vencimento = DataSet.FieldByName("CR_DATAVENC").AsDateTime();
        conta.valor = DataSet.FieldByName("CR_VALOR").AsCurrency();
        conta.abatimento = DataSet.FieldByName("CR_ABATIMENTO").AsCurrency();
        conta.vlrDesconto = DataSet.FieldByName("VLR_DESCONTO").AsCurrency();
        conta.vlrJuros = DataSet.FieldByName("VLR_JUROS").AsCurrency();
        conta.jurosBanco = DataSet.FieldByName("JUROS_BC").AsCurrency();
        conta.situacao = DataSet.FieldByName("SITUACAO").AsString();
        conta.carenciaJuros = DataSet.FieldByName("CARENCIA_JUROS").AsInteger();

        const ReceberRelResultado r = CalcularReceberRel(conta, DateTime::Today(), pJurosGeral);
        DataSet.FieldByName("CapitalPago").SetAsCurrency(r.capitalPago);
        DataSet.FieldByName("CapitalPendente").SetAsCurrency(r.capitalPendente);
        if (r.totJuros)
            DataSet.FieldByName("TotJuros").SetAsCurrency(*r.totJuros);
        else
            DataSet.FieldByName("TotJuros").Clear();
        DataSet.FieldByName("Total").SetAsCurrency(r.total);
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro em [ReceberCalc]\r\n") + e.what();
    }
}
