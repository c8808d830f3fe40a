#include "data/sql_contas.h"

namespace {

// The release condition: the customer has a release, with a key, whose expiry date or
// whose release date lies in the bill's due month. Most bills are kept by the release of
// the month before, which expires in the due month, so the expiry date is tried first,
// with the due month written as a range (first day .. first day + 30, then the same month
// number) that the index on (COD_CLI, DATA_VENCIMENTO) serves; the day offsets are added
// in one step, so no intermediate date leaves the valid range. The release date keeps
// the year and month comparison: a range on DATA_LIBERACAO could also be served by the
// index on that column alone, which Firebird 3 picks when index statistics were never
// computed, reading the whole month of every customer for each bill.
void AddLiberacao(std::vector<std::string>& l, const std::string& indent) {
    auto existe = [&](const std::string& abertura, const std::vector<std::string>& datas,
                      const std::string& fecho) {
        l.insert(l.end(),
                 {
                     indent + abertura,
                     indent + "SELECT 1",
                     indent + "FROM LIBERACOES_LANC L",
                     indent + "WHERE",
                     indent + "    L.COD_CLI = R.cr_cli  and coalesce(L.serial,'') <> 'SEM "
                              "CHAVE GERADA'",
                 });
        for (const std::string& d : datas) l.push_back(indent + "    " + d);
        l.push_back(indent + fecho);
    };
    existe("AND (EXISTS (",
           {"AND L.DATA_VENCIMENTO BETWEEN R.cr_datavenc + (1 - EXTRACT(DAY FROM R.cr_datavenc))",
            "                        AND R.cr_datavenc + (31 - EXTRACT(DAY FROM R.cr_datavenc))",
            "AND EXTRACT(MONTH FROM L.DATA_VENCIMENTO) = EXTRACT(MONTH FROM R.cr_datavenc)"},
           ")");
    existe("OR EXISTS (",
           {"AND EXTRACT(YEAR FROM L.DATA_LIBERACAO) = EXTRACT(YEAR FROM R.cr_datavenc)",
            "AND EXTRACT(MONTH FROM L.DATA_LIBERACAO) = EXTRACT(MONTH FROM R.cr_datavenc)"},
           "))");
}

}  // namespace

// With a reseller or a customer filter the statement starts from the customers: the
// filter on CLIENTES rejects rows without a customer, so the LEFT JOIN of the original
// form (bills first) is an inner join, and reaching the bills through the index on
// (CR_CLI, CR_DATAVENC) reads only that reseller's bills in the period instead of every
// reseller's. CONTASR stays LEFT JOINed, with the period in its ON clause, because
// Firebird 3 keeps the order of outer joins: customers, then their bills; the WHERE on
// R.cr_codigo rejects the customers without bills, so the rows are those of the inner
// join. CLIENTEJURIDICO depends on the customer only and is read once per customer.
std::vector<std::string> LinhasCarregarContas(const FiltroContas& f) {
    const bool porCliente = f.pCod_Revenda > 0 || f.pCod_CLi > 0;
    const std::string periodo = "r.cr_datavenc  >= :dt_INI AND r.cr_datavenc <= :DT_FIM";
    std::vector<std::string> l = {
        "  select  R.cr_codigo,  r.cr_abatimento, r.cr_datapgto , coalesce(r.baixado,'N') AS "
        "baixado, R.cr_cli, R.cr_datavenc, R.cr_dataemis, R.cr_valor, "
        "coalesce(R.cr_abatimento,0),",
        "   R.nossonumero, R.cr_parcela, R.data_boleto, coalesce(T.descricao,'BOLETO') AS "
        "TIPO_TITULO,",
        "   r.situacao_remessa,  B.juros, B.multa,  J.carencia_juros, r.cr_cupom , C.cpf, C.nome, "
        "current_date, R.conta,",
        "   R.agencia, R.banco , R.lodrane_banco, B.codcedente, B.codbanco , B.ua_posto, "
        "b.chave_token, b.token_master,",
    };
    const std::string fimSelect =
        "   b.hora_venc_chave, b.data_venc_chave, r.GERA_REMESSA, J.pg_pix_on ,b.PIX_EXPIRA   "
        "FROM ";
    if (porCliente) {
        // The bills' own conditions go into the join, where the indexes on (CR_CLI,
        // CR_DATAVENC) and (CR_CLI, BAIXADO, CR_DATAVENC) serve them; coalesce(baixado,'N')
        // is written as the equivalent comparisons an index can use.
        std::string contas = "   LEFT JOIN CONTASR R ON (R.cr_cli = C.codigo";
        if (f.porData) contas += " AND " + periodo;
        if (f.iSituacao == 1) contas += " AND (r.baixado = 'N' OR r.baixado IS NULL)";
        if (f.iSituacao == 2) contas += " AND r.baixado = 'S'";
        l.insert(l.end(), {
                              fimSelect + "CLIENTES C",
                              "   LEFT JOIN CLIENTEJURIDICO J on (j.codigo = c.cod_convenio)",
                              contas + ")",
                          });
    } else {
        l.insert(l.end(), {
                              fimSelect + "CONTASR R",
                              "   LEFT JOIN CLIENTES C ON (C.codigo = R.cr_cli)",
                              "   LEFT JOIN CLIENTEJURIDICO J on (j.codigo = c.cod_convenio)",
                          });
    }
    l.insert(l.end(),
             {
                 "   LEFT JOIN TIPO_TITULO T ON (T.cod_tipo_titulo = R.cod_tipo_titulo)",
                 "   LEFT JOIN BANCO B  ON (B.conta= R.conta AND B.codcedente = R.cedente)",
             });
    // "+ 0" keeps the primary key index of CONTASR out of the bills' lookup: with index
    // statistics never computed, Firebird 3 would scan all of it for every customer.
    l.push_back(porCliente ? "   WHERE R.cr_codigo + 0 > 0" : "   WHERE R.cr_codigo > 0");
    if (f.porData && !porCliente) l.push_back("AND " + periodo);
    if (f.pCod_Revenda > 0) l.push_back("AND c.cod_convenio  = " + std::to_string(f.pCod_Revenda));
    if (f.pCod_CLi > 0) l.push_back("AND C.codigo  = " + std::to_string(f.pCod_CLi));
    if (f.iTipoTitulo > 0) l.push_back("AND r.cod_tipo_titulo =" + std::to_string(f.iTipoTitulo));
    if (f.iSituacao == 1 && !porCliente) l.push_back("AND  coalesce(r.baixado,'N')  = 'N'");
    if (f.iSituacao == 2 && !porCliente) l.push_back("AND  coalesce(r.baixado,'N')  = 'S'");
    if (f.FiltrarLiberacao) AddLiberacao(l, "   ");
    l.push_back("   ORDER BY  R.cr_datavenc, C.nome");
    return l;
}

// The minimum does not depend on the LEFT JOINs to CLIENTEJURIDICO, TIPO_TITULO and BANCO
// (they neither remove nor add due dates), and the reseller filter makes CLIENTES an inner
// join: the statement starts from the reseller's customers and reads only their unpaid
// bills, as the search does.
std::vector<std::string> LinhasDataIniConta(int COD_CLI) {
    std::vector<std::string> l = {
        "  ",
        "  SELECT",
        "      MIN(R.cr_datavenc) AS primeira_data_venc",
        "  FROM",
        "      CLIENTES C",
        "  LEFT JOIN",
        "      CONTASR R ON (R.cr_cli = C.codigo AND R.cr_datavenc <= current_date",
        "                    AND (R.baixado = 'N' OR R.baixado IS NULL))",
        "  WHERE",
        "      R.cr_codigo + 0 > 0",
    };
    AddLiberacao(l, "      ");
    l.push_back("     and c.cod_convenio = :COD_REVENDA and coalesce(c.situacao,'') <> 'INATIVO'");
    if (COD_CLI > 0) l.push_back(" and  C.codigo = " + std::to_string(COD_CLI));
    return l;
}
