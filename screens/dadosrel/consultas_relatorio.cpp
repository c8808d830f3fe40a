/*
 * Builds the SQL text and binds the parameters of the two report queries without opening them.
 * MontarRelContas covers receivables and MontarRelClientes covers the customer list. Each adds an
 * optional condition only when its filter is chosen, and binds only the parameters of the
 * conditions present. PrimeiroDiaMes and UltimoDiaMes give the report screens' default date range.
 * The caller opens the query afterwards.
 */
#include "screens/dadosrel/consultas_relatorio.h"

namespace db = platform::db;

// Adds the fixed select and joins first, then the optional situation and paid-state conditions,
// then the reseller, due-date and release conditions with the ordering; parameters are set only
// once all the text is in.
void MontarRelContas(db::Query& q, int situacao_index, const std::string& situacao,
                     EstadoBaixa baixa, int cod_revenda, db::DateTime data1, db::DateTime data2) {
    q.Close();
    q.SQL.Clear();
    // VLR_JUROS and VLR_DESCONTO sum the cash-book receipts of this bill and customer that carry
    // interest or discount above zero. A bill with no such receipt gets null, not 0.
    for (const char* linha : {
             "select",
             "(select sum( coalesce(juros_rec,0) )",
             "from caixa_diario_lanc",
             "where codreceber = a.cr_codigo",
             "and cod_cli = a.cr_cli",
             "and tipo_lanc = 'R' and (coalesce(juros_rec,0) > 0 or coalesce(DESCONTO,0) > 0)) as "
             "VLR_JUROS,",
             "(select",
             "sum(coalesce(DESCONTO,0)) as DESCONTO_REC",
             "from caixa_diario_lanc",
             "where codreceber = a.cr_codigo",
             "and cod_cli = a.cr_cli",
             "and tipo_lanc = 'R' and (coalesce(juros_rec,0) > 0 or coalesce(DESCONTO,0) > 0)) as "
             "VLR_DESCONTO,",
             "a.cr_abatimento  as VLR_TOTAL  ,",
             "a.*,",
             "b.nome, b.razao_social, b.cpf, b.venc_chave, b.data_lib, b.contr_valor, b.situacao",
             ",c.nome cidade, d.carencia_juros, n.juros as juros_bc, n.multa as multa_bc, "
             "t.descricao ,",
             "c.nome as agrupar",
             "from CONTASR a",
             "LEFT OUTER JOIN clientes b on (a.cr_cli = b.codigo)",
             "LEFT OUTER JOIN cidades c on (b.cod_cidade = c.codigo)",
             "LEFT OUTER JOIN clientejuridico d on (b.cod_convenio = d.codigo)",
             "LEFT OUTER JOIN BANCO n  ON (n.conta= a.conta AND n.codcedente = a.cedente)",
             "LEFT JOIN TIPO_TITULO T ON (T.cod_tipo_titulo = a.cod_tipo_titulo)",
             "where a.cr_cli > 0",
         })
        q.SQL.Add(linha);
    if (situacao_index > 0) q.SQL.Add("and coalesce(b.situacao,'CLIENTE NORMAL') = :situacao");
    if (baixa == EstadoBaixa::Pendente) q.SQL.Add("AND  coalesce(a.baixado,'N')  = 'N'");
    if (baixa == EstadoBaixa::Baixado) q.SQL.Add("AND  coalesce(a.baixado,'N')  = 'S'");
    // Because the condition on b.cod_convenio cannot match a null, bills with no customer row drop
    // out despite the outer join. The EXISTS keeps a bill only if its customer has a release other
    // than 'SEM CHAVE GERADA' whose release date or due date falls in the bill's year and month;
    // since AND binds tighter than OR, each year-and-month pair is tested as a unit.
    for (const char* linha : {
             "and b.cod_convenio = :cod_convenio",
             "and a.cr_datavenc >= :data1",
             "and a.cr_datavenc <= :data2",
             "   AND EXISTS (",
             "   SELECT 1",
             "   FROM LIBERACOES_LANC L",
             "   WHERE",
             "       L.COD_CLI = a.cr_cli  and coalesce(L.serial,'') <> 'SEM CHAVE GERADA'",
             "       AND (",
             "           EXTRACT(YEAR FROM L.DATA_LIBERACAO) = EXTRACT(YEAR FROM a.cr_datavenc)",
             "           AND EXTRACT(MONTH FROM L.DATA_LIBERACAO) = EXTRACT(MONTH FROM "
             "a.cr_datavenc)",
             "           OR",
             "           EXTRACT(YEAR FROM L.DATA_VENCIMENTO) = EXTRACT(YEAR FROM a.cr_datavenc)",
             "           AND EXTRACT(MONTH FROM L.DATA_VENCIMENTO) = EXTRACT(MONTH FROM "
             "a.cr_datavenc)",
             "       )",
             ")",
             "order by b.cod_cidade ,b.nome, a.cr_datavenc",
         })
        q.SQL.Add(linha);
    // Bound only when its condition was added, because otherwise the statement has no :situacao.
    if (situacao_index > 0) q.ParamByName("situacao").SetAsString(situacao);
    q.ParamByName("data1").SetAsDate(data1);
    q.ParamByName("data2").SetAsDate(data2);
    q.ParamByName("cod_convenio").SetAsInteger(cod_revenda);
}

// Starts from the view filtered on CODIGO > 1 and the reseller. The chosen DataCliente selects
// which date column, if any, must lie between data1 and data2 inclusive.
void MontarRelClientes(db::Query& q, int situacao_index, const std::string& situacao,
                       DataCliente data, int cod_revenda, db::DateTime data1, db::DateTime data2) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("select  * from vw_listaclientes where CODIGO > 1");
    q.SQL.Add("and cod_convenio = :cod_revenda");
    if (situacao_index > 0) q.SQL.Add("and coalesce(situacao,'CLIENTE NORMAL') = :situacao");
    switch (data) {
        case DataCliente::Cadastro:
            q.SQL.Add("and DATA_CAD between :data1 and :data2");
            break;
        case DataCliente::Liberacao:
            q.SQL.Add("and DATA_LIB between :data1 and :data2");
            break;
        case DataCliente::VencChave:
            q.SQL.Add("and VENC_CHAVE between :data1 and :data2");
            break;
        case DataCliente::Nenhuma:
            break;
    }
    q.SQL.Add("order by COD_CIDADE, NOME");
    q.ParamByName("cod_revenda").SetAsInteger(cod_revenda);
    if (situacao_index > 0) q.ParamByName("situacao").SetAsString(situacao);
    // Nenhuma adds no date condition, so data1 and data2 go unused.
    if (data != DataCliente::Nenhuma) {
        q.ParamByName("data1").SetAsDate(data1);
        q.ParamByName("data2").SetAsDate(data2);
    }
}

db::DateTime PrimeiroDiaMes() {
    const db::DateTime hoje = db::DateTime::Today();
    return db::DateTime::EncodeDate(hoje.Year(), hoje.Month(), 1);
}

// DaysInMonth gives the true month length, so for February of a leap year the result is the 29th.
db::DateTime UltimoDiaMes() {
    const db::DateTime hoje = db::DateTime::Today();
    return db::DateTime::EncodeDate(hoje.Year(), hoje.Month(),
                                    db::DateTime::DaysInMonth(hoje.Year(), hoje.Month()));
}
