// Customer record, monthly fee and payment-batch code operations of Tdm.
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "data/fechar_ao_sair.h"
#include "data/tdm.h"

using platform::db::DateTime;
using platform::db::Money;

// Returns qCadCli's record count, so 0 means no such customer. On success qCadCli stays open on
// the customer and qConvenio stays open over the whole clientejuridico table, positioned by Locate
// on the customer's COD_CONVENIO. On failure DM_Erro is set and the count already read, if any, is
// still returned.
int Tdm::SelecionarCliente(int cod) {
    int result = 0;
    try {
        qCadCli.Close();
        qCadCli.SQL.Clear();
        qCadCli.SQL.Add("select  * from clientes where codigo = :cod");
        qCadCli.ParamByName("cod").SetAsInteger(cod);
        qCadCli.Open();
        result = qCadCli.RecordCount();

        qConvenio.Close();
        qConvenio.SQL.Clear();
        // The declared text filters by :cod. Here it is replaced by the whole table so that Locate
        // can move to the reseller row.
        qConvenio.SQL.Add("select * from clientejuridico");
        qConvenio.Open();
        const int64_t revenda = qCadCli.FieldByName("COD_CONVENIO").AsInt64();
        qConvenio.Locate("CODIGO", revenda, {.case_insensitive = true, .partial_key = true});
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro em [SelecionarCliente]\r\n") + e.what();
    }
    return result;
}

// Inserts one CONTASR row for the customer's monthly fee. It returns false with DM_Erro set when
// cod_cli is 0 or the insert fails.
bool Tdm::CriarContaCli(int cod_cli, DateTime data_base) {
    if (cod_cli == 0) {
        DM_Erro = "Sem COD_CLI";
        return false;
    }
    // Reading the fee and forming the due date raise to the caller.
    Money valor;
    // When the contr_diapgto column gives 0, the fee falls due on day 5.
    int dia = 5;
    {
        // The guard on qryAux belongs to this block only, so it ends before the insert below
        // reuses qryAux.
        FecharAoSair fechar{qryAux};
        qryAux.Close();
        qryAux.SQL.Clear();
        qryAux.SQL.Add("select c.contr_valor, c.contr_diapgto  from clientes c where c.codigo = " +
                       std::to_string(cod_cli));
        qryAux.Open();
        valor = qryAux.FieldByName("contr_valor").AsCurrency();
        dia = qryAux.FieldByName("contr_diapgto").AsInteger();
        if (dia == 0) dia = 5;
    }
    // Only the year and month of data_base count. For example, data_base 2 March and a day of 12
    // give a due date of 12 March of the same year.
    const DateTime vencimento = DateTime::EncodeDate(data_base.Year(), data_base.Month(), dia);

    try {
        qryAux.Close();
        qryAux.SQL.Clear();
        // GEN_ID numbers each row from the GNT_CONTASR generator inside the insert itself, so no
        // code has to be read beforehand.
        for (const char* linha : {
                 " insert into CONTASR",
                 " (CR_CODIGO, CR_CLI, CR_DATAVENC, CR_DATAEMIS, CR_VALOR,",
                 "  CR_CUPOM, CR_FILIAL, CR_MARCADO, CR_ATENDENTE, CR_PARCELA,",
                 "  COD_TIPO_TITULO, USUARIO_BOLETO,MSG_BOL_ATUALIZADO)",
                 "  VALUES",
                 " (GEN_ID( GNT_CONTASR,1) , :CR_CLI, :CR_DATAVENC, current_date, :CR_VALOR,",
                 "  :CR_CUPOM, :CR_FILIAL, :CR_MARCADO, :CR_ATENDENTE, :CR_PARCELA,",
                 "  :COD_TIPO_TITULO, :USUARIO_BOLETO, :MSG )",
             })
            qryAux.SQL.Add(linha);
        qryAux.ParamByName("CR_CLI").SetAsInteger(cod_cli);
        qryAux.ParamByName("CR_DATAVENC").SetAsDate(vencimento);
        qryAux.ParamByName("CR_VALOR").SetAsCurrency(valor);
        qryAux.ParamByName("CR_CUPOM").SetAsInteger(0);
        qryAux.ParamByName("CR_FILIAL").SetAsInteger(1);
        qryAux.ParamByName("CR_MARCADO").SetAsString("N");
        qryAux.ParamByName("CR_ATENDENTE").SetAsString("GER.MENS");
        qryAux.ParamByName("CR_PARCELA").SetAsInteger(998);
        qryAux.ParamByName("COD_TIPO_TITULO").SetAsInteger(3);
        qryAux.ParamByName("USUARIO_BOLETO").SetAsString("REVENDA.ONLINE");
        // Nome_Usuario is the name that ValidarLogin stored for the signed-in user.
        qryAux.ParamByName("MSG").SetAsString("MENSALIDADE GERADA " + Nome_Usuario);
        qryAux.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro ao criar a mensalidade ") + e.what();
        return false;
    }
}

// Reserved only inside a batch's transaction (GravarLotePagConv, data/lote_pag_conv.h).
int Tdm::CodCabPag() {
    // The next code is one past the highest cod_cab, or 1 when pag_conv is empty. For example, a
    // highest code of 41 gives 42. A returned 0 therefore always means failure.
    int result = 0;
    try {
        FecharAoSair fechar{qryAux};
        qryAux.Close();
        qryAux.SQL.Clear();
        qryAux.SQL.Add("select coalesce(max(p.cod_cab),0) + 1 from pag_conv p");
        qryAux.Open();
        const int64_t proximo = qryAux.Fields(0).AsInt64();
        // When the highest code is 2147483647, the next one, 2147483648, does not fit an int. The
        // throw sends that case to the catch, which returns 0.
        if (proximo > std::numeric_limits<int32_t>::max()) {
            throw std::overflow_error("no batch code left after " + std::to_string(proximo - 1));
        }
        result = static_cast<int>(proximo);
    } catch (const std::exception& e) {
        DM_Erro = std::string("Erro ao gerar o CodCabPag ") + e.what();
        result = 0;
    }
    return result;
}
