/*
 * Collects, under a readable name, each SQL text the portal sends, so the schema test can execute
 * every one against a freshly created database. Parameters are written as :name markers, which the
 * tests turn into positional ones with ParseSqlParams before binding. Two filter fragments are
 * built first and appended to the receivables statements. The receipts text is kept in its own
 * variable because a second test looks that statement up by name and runs it with real values,
 * relying on both its name and the order of its parameters.
 */
#pragma once
// Every statement the portal sends to the database, as its screens and data module
// build them (the longest variant where a statement grows with options). The schema
// test runs each one against a fresh database.
#include <string>
#include <vector>

// One entry per statement. name labels the test trace and is the key a test uses to find an entry,
// so it must be unique and spelled the same on both sides.
struct PortalStatement {
    const char* name;
    // Held as std::string because several texts are concatenated from the shared filter fragments.
    std::string sql;
};

// Builds a new vector on every call, so callers may keep and reorder their copy freely.
inline std::vector<PortalStatement> PortalStatements() {
    // Starts with AND and ends with a newline, so it can be dropped between other conditions and
    // the text that follows. The EXISTS keeps a bill only when its customer has a release whose
    // release date, or whose due date, falls in the same year and month as the bill's due date.
    // AND binds tighter than OR, so each year-and-month pair forms one alternative. Releases whose
    // serial is the fixed marker string are ignored.
    const std::string release_filter =
        "   AND EXISTS (\n"
        "   SELECT 1\n"
        "   FROM LIBERACOES_LANC L\n"
        "   WHERE\n"
        "       L.COD_CLI = R.cr_cli  and coalesce(L.serial,'') <> 'SEM CHAVE GERADA'\n"
        "       AND (\n"
        "           EXTRACT(YEAR FROM L.DATA_LIBERACAO) = EXTRACT(YEAR FROM R.cr_datavenc)\n"
        "           AND EXTRACT(MONTH FROM L.DATA_LIBERACAO) = EXTRACT(MONTH FROM R.cr_datavenc)\n"
        "           OR\n"
        "           EXTRACT(YEAR FROM L.DATA_VENCIMENTO) = EXTRACT(YEAR FROM R.cr_datavenc)\n"
        "           AND EXTRACT(MONTH FROM L.DATA_VENCIMENTO) = EXTRACT(MONTH FROM R.cr_datavenc)\n"
        "       )\n"
        ")\n";
    // The receivables report aliases CONTASR as a instead of R, so it needs the same filter
    // rewritten to that alias.
    std::string report_filter = release_filter;
    // Replaces the two characters "R." of every "R.cr_" with "a.", turning "R.cr_datavenc" into
    // "a.cr_datavenc". Each replacement removes the match it found, so searching again from the
    // start ends the loop. Only the upper-case "R.cr_" matches, and L.COD_CLI and the L.DATA_
    // columns are left alone.
    for (size_t at; (at = report_filter.find("R.cr_")) != std::string::npos;)
        report_filter.replace(at, 2, "a.");
    // Each cash entry's total is the sum of its payment columns minus its discount. The join to
    // CAIXA_DIARIO_LANC is an outer join, but the tipo_lanc/QUEBRA test in WHERE keeps only bills
    // with a receipt entry ('R', or a break of 'RB'). A null baixado becomes 'N' and is excluded,
    // so only settled bills count. Its parameters, in order, are FILIAL, cod_revenda, dt_ini and
    // dt_fim. The schema test asserts that order and binds by position.
    const std::string receipts =
        " select\n case extract(month from cr.cr_datapgto)\n    when 1 then  'Jan'\n"
        "    when 12 then 'Dez'\nend AS mes_ano,\n coalesce(sum(coalesce(a.avista,0)+\n"
        " coalesce(a.aprazo,0)+coalesce(a.cheque,0)+ coalesce(a.cheque_pre,0)+\n"
        " coalesce(a.cartao,0)-coalesce(a.desconto,0)),0) as total ,\n"
        " extract(month from cr.cr_datapgto) as mes, extract(year from cr.cr_datapgto) as ano\n"
        " from contasr cr\n left outer join CAIXA_DIARIO_LANC a on (cr.cr_codigo=a.codreceber)\n"
        "left join clientes c on c.codigo = cr.cr_cli\n where cr.cr_filial = :FILIAL\n"
        "and c.cod_convenio = :cod_revenda\n\n"
        " and (coalesce(tipo_lanc,'') = 'R' or QUEBRA = 'RB')\n"
        " and coalesce(cr.baixado,'N') <> 'N'\n and cr.cr_datapgto >= :dt_ini\n"
        " and cr.cr_datapgto <= :dt_fim\nGROUP BY mes_ano, ano, mes\norder by ano,mes";
    // Each text is kept as the portal sends it, including values written straight into the SQL,
    // such as cod_convenio = 6 or C.codigo = 4. The inserts that take a code from GEN_ID, or that
    // pass 0 as the code, rely on the schema's generators. "receivables" and "first overdue due
    // date" append release_filter in the middle of their WHERE clause, and "receivables report"
    // appends report_filter just before its ORDER BY.
    return {
        {"sign-in user",
         "select CODIGO, NOME, SENHA, COD_ATENDENTE , COD_REVENDA, TROCAR_PRIM_ACESSO from usuario "
         "where coalesce(inativo,'N')<>'S'\nand nome = :pUser"},
        {"sign-in own customer row",
         "select codigo, nome, razao_social, cpf, cod_cidade from clientes where cpf = :doc and "
         "cod_convenio = :cod"},
        {"general interest",
         "select c.cod_config, c.jurogeral from configuracao c  where c.cod_config = 1"},
        {"password change",
         "update usuario u set u.senha = :senha , u.trocar_prim_acesso = 'N' where u.codigo = "
         ":codigo"},
        {"reseller row", "select * from clientejuridico where codigo = :cod"},
        {"customer row", "select  * from clientes where codigo = :cod"},
        {"fee of a customer",
         "select c.contr_valor, c.contr_diapgto  from clientes c where c.codigo = 1"},
        {"new monthly fee",
         " insert into CONTASR\n (CR_CODIGO, CR_CLI, CR_DATAVENC, CR_DATAEMIS, CR_VALOR,\n"
         "  CR_CUPOM, CR_FILIAL, CR_MARCADO, CR_ATENDENTE, CR_PARCELA,\n"
         "  COD_TIPO_TITULO, USUARIO_BOLETO,MSG_BOL_ATUALIZADO)\n  VALUES\n"
         " (GEN_ID( GNT_CONTASR,1) , :CR_CLI, :CR_DATAVENC, current_date, :CR_VALOR,\n"
         "  :CR_CUPOM, :CR_FILIAL, 'N', :CR_ATENDENTE, :CR_PARCELA,\n"
         "  :COD_TIPO_TITULO, :USUARIO_BOLETO, :MSG )"},
        {"batch code", "select coalesce(max(p.cod_cab),0) + 1 from pag_conv p"},
        {"receivables",
         "  select  R.cr_codigo,  r.cr_abatimento, r.cr_datapgto , coalesce(r.baixado,'N') AS "
         "baixado, "
         "R.cr_cli, R.cr_datavenc, R.cr_dataemis, R.cr_valor, coalesce(R.cr_abatimento,0),\n"
         "   R.nossonumero, R.cr_parcela, R.data_boleto, coalesce(T.descricao,'BOLETO') AS "
         "TIPO_TITULO,\n"
         "   r.situacao_remessa,  B.juros, B.multa,  J.carencia_juros, r.cr_cupom , C.cpf, C.nome, "
         "current_date, R.conta,\n"
         "   R.agencia, R.banco , R.lodrane_banco, B.codcedente, B.codbanco , B.ua_posto, "
         "b.chave_token, "
         "b.token_master,\n"
         "   b.hora_venc_chave, b.data_venc_chave, r.GERA_REMESSA, J.pg_pix_on ,b.PIX_EXPIRA   "
         "FROM "
         "CONTASR R\n"
         "   LEFT JOIN CLIENTES C ON (C.codigo = R.cr_cli)\n"
         "   LEFT JOIN CLIENTEJURIDICO J on (j.codigo = c.cod_convenio)\n"
         "   LEFT JOIN TIPO_TITULO T ON (T.cod_tipo_titulo = R.cod_tipo_titulo)\n"
         "   LEFT JOIN BANCO B  ON (B.conta= R.conta AND B.codcedente = R.cedente)\n"
         "   WHERE R.cr_codigo > 0\n"
         "AND r.cr_datavenc  >= :dt_INI AND r.cr_datavenc <= :DT_FIM\nAND c.cod_convenio  = 6\n"
         "AND C.codigo  = 4\nAND r.cod_tipo_titulo =3\nAND  coalesce(r.baixado,'N')  = 'N'\n" +
             release_filter + "   ORDER BY  R.cr_datavenc, C.nome"},
        {"first overdue due date",
         "  SELECT\n      MIN(R.cr_datavenc) AS primeira_data_venc\n  FROM\n      CONTASR R\n"
         "  LEFT JOIN\n      CLIENTES C ON (C.codigo = R.cr_cli)\n  LEFT JOIN\n"
         "      CLIENTEJURIDICO J ON (J.codigo = C.cod_convenio)\n  LEFT JOIN\n"
         "      TIPO_TITULO T ON (T.cod_tipo_titulo = R.cod_tipo_titulo)\n  LEFT JOIN\n"
         "      BANCO B ON (B.conta = R.conta AND B.codcedente = R.cedente)\n  WHERE\n"
         "      R.cr_codigo > 0\n      AND R.cr_datavenc <= current_date\n"
         "      AND coalesce(R.baixado,'N') = 'N'\n" +
             release_filter +
             "     and c.cod_convenio = :COD_REVENDA and coalesce(c.situacao,'') <> 'INATIVO'\n"
             " and  C.codigo = 4"},
        {"releases of a month",
         "select l.cod_cli, c.nome,  l.cpnj as cnpj_cpf, max(l.data_vencimento) as data_venc "
         ",min(l.data_liberacao) as data_lib\nfrom liberacoes_lanc l\n"
         "left join clientes c on c.codigo = l.cod_cli\n"
         "where l.data_liberacao >= :dt_INI AND L.data_liberacao <= :DT_FIM\nAND C.cod_convenio = "
         "6\n"
         "group by\nl.cod_cli, c.nome, l.cpnj"},
        {"cities from a code", "select first 20 c.*  from cidades C where c.codigo >= :cod "},
        {"cities by name",
         "select first 200 c.*  from cidades C where c.codigo>0\nand c.nome starting WITH  :cid "},
        {"city lookup", "select codigo, nome, uf from cidades where nome like :nome"},
        {"new city",
         "insert into CIDADES (CODIGO, NOME, UF, CODMUN_IBGE) \n"
         "values (GEN_ID(gnt_cidades,1), 'CIDADE', :UF, :IBGE) "},
        {"customer list",
         "select  * from vw_listaclientes where CODIGO > 1\nand cod_convenio = :cod_revenda\n"
         "and NOME CONTAINING  :busca  \nand coalesce(situacao,'CLIENTE NORMAL') = :situacao"},
        {"customer report",
         "select  * from vw_listaclientes where CODIGO > 1\nand cod_convenio = :cod_revenda\n"
         "and coalesce(situacao,'CLIENTE NORMAL') = :situacao\norder by COD_CIDADE, NOME"},
        {"receivables report",
         "select\n(select sum( coalesce(juros_rec,0) )\nfrom caixa_diario_lanc\n"
         "where codreceber = a.cr_codigo\nand cod_cli = a.cr_cli\n"
         "and tipo_lanc = 'R' and (coalesce(juros_rec,0) > 0 or coalesce(DESCONTO,0) > 0)) as "
         "VLR_JUROS,\n(select\nsum(coalesce(DESCONTO,0)) as DESCONTO_REC\nfrom caixa_diario_lanc\n"
         "where codreceber = a.cr_codigo\nand cod_cli = a.cr_cli\n"
         "and tipo_lanc = 'R' and (coalesce(juros_rec,0) > 0 or coalesce(DESCONTO,0) > 0)) as "
         "VLR_DESCONTO,\na.cr_abatimento  as VLR_TOTAL  ,\na.*,\n"
         "b.nome, b.razao_social, b.cpf, b.venc_chave, b.data_lib, b.contr_valor, b.situacao\n"
         ",c.nome cidade, d.carencia_juros, n.juros as juros_bc, n.multa as multa_bc, t.descricao "
         ",\n"
         "c.nome as agrupar\nfrom CONTASR a\nLEFT OUTER JOIN clientes b on (a.cr_cli = b.codigo)\n"
         "LEFT OUTER JOIN cidades c on (b.cod_cidade = c.codigo)\n"
         "LEFT OUTER JOIN clientejuridico d on (b.cod_convenio = d.codigo)\n"
         "LEFT OUTER JOIN BANCO n  ON (n.conta= a.conta AND n.codcedente = a.cedente)\n"
         "LEFT JOIN TIPO_TITULO T ON (T.cod_tipo_titulo = a.cod_tipo_titulo)\nwhere a.cr_cli > 0\n"
         "and coalesce(b.situacao,'CLIENTE NORMAL') = :situacao\n"
         "AND  coalesce(a.baixado,'N')  = 'N'\nand b.cod_convenio = :cod_convenio\n"
         "and a.cr_datavenc >= :data1\nand a.cr_datavenc <= :data2\n" +
             report_filter + "order by b.cod_cidade ,b.nome, a.cr_datavenc"},
        {"dashboard releases",
         "  select count(c.cod_cli)  from liberacoes_lanc C\n"
         "  left join   clientes e on e.codigo = c.cod_cli\n  where e.cod_convenio = :cod_revenda\n"
         "  and c.data_liberacao between :dt_ini and :dt_fim\n  group by c.cod_cli"},
        {"dashboard customers",
         "  SELECT\n  COUNT(CASE WHEN c.venc_chave > current_date - 30  THEN 1 END) AS qtd_ativo,\n"
         "  COUNT(c.codigo) AS qtd_cli,\n"
         "  SUM(CASE WHEN c.venc_chave > current_date - 30   THEN C.contr_valor ELSE 0 END) AS "
         "total\n"
         "  FROM  clientes c\n  WHERE C.cod_convenio = :cod_revenda"},
        {"billed and received",
         "select 'Comparativo' as Label ,sum(coalesce(r.cr_abatimento,0)) as PAGO, "
         "sum(coalesce(r.cr_valor,0)) TOTAL , CAST(COUNT(r.cr_codigo) AS INTEGER) as QTD\n"
         " from contasr r\n left join clientes c on c.codigo = r.cr_cli\n where r.cr_filial = "
         ":filial\n"
         "and c.cod_convenio = :cod_revenda\n and r.cr_datavenc between :dt_ini and :dt_fim\n"
         " and coalesce(c.situacao,'') <> 'INATIVO'"},
        {"receipts per month", receipts},
        {"payment batch row",
         "insert into PAG_CONV (COD_ID, COD_CAB, COD_CONTA, COD_CLI, VALOR, PAGAR, VENCIMENTO, "
         "COD_CONV, \"DATA\") values (0, :cab, :conta, :cli, :valor, :pagar, :venc, :conv, :data)"},
        {"new customer",
         "insert into CLIENTES (CODIGO, NOME, CPF, RG, FANTASIA, RAZAO_SOCIAL, RAZAO_AUX, "
         "ENDERECO, "
         "NUMCASA, BAIRRO, CEP, COD_CIDADE, TELEFONE, CELULAR, EMAIL1, EMAIL2, SITUACAO, "
         "COD_CONVENIO, CONTR_VALOR, VLR_LICENCA, DATA_LICENCA, TEF_ATIVO, QTD_CX_TEF, VLR_TEF, "
         "DT_ATIVA_TEF, DATA_CAD) values (0, 'NOVO CLIENTE', :cpf, :rg, :fantasia, :razao, :aux, "
         ":endereco, :numcasa, :bairro, :cep, :cidade, :tel, :cel, :email1, :email2, :situacao, "
         ":convenio, :valor, :licenca, :datalic, :tef, :caixas, :vlrtef, :dttef, :datacad)"},
    };
}
