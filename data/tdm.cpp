#include "data/tdm.h"

#include <memory>
#include <utility>

#include "data/tdm_campos.h"

namespace {

void Linhas(platform::db::Query& query, std::initializer_list<const char*> linhas) {
    for (const char* linha : linhas) query.SQL.Add(linha);
}

// Until the web layer plugs in its registry, each thread is one session.
thread_local std::unique_ptr<Tdm> tModuloDaThread;

// Set once at start-up, before any session runs.
TdmRegistry& Registry() {
    static TdmRegistry registry;
    return registry;
}

}  // namespace

Tdm::Tdm() {
    DeclararDatasets();
    DataModuleCreate(this);
}

Tdm::~Tdm() {
    DataModuleDestroy(this);
}

void Tdm::DataModuleCreate(void* /*Sender*/) {
    html_main.clear();
    comissao_Revenda = 0;
    Dia_pg_Revenda = 0;
    xTrocarSenha = false;
    pJurosGeral = 0;
    Cod_Revenda = 0;
    Cod_Usuario = 0;
    Nome_Usuario.clear();
    Cnpj_Revenda.clear();
    Cod_Cid_Cli_Conv = 0;
    Cod_Cli_Conv = 0;
    Cnpj_Cli_Conv.clear();
    Razao_Cli_Conv.clear();
    Nome_Cli_Conv.clear();
    CodEmpresa = 1;
    Qtd_Clientes = 0;
    Total_Mensalidades = platform::db::Money();
}

void Tdm::DataModuleDestroy(void* /*Sender*/) {
    html_main.clear();
}

void Tdm::DeclararDatasets() {
    using tdm_campos::Declarar;

    Linhas(qryUserLogin,
           {"select CODIGO, NOME, SENHA, COD_ATENDENTE , COD_REVENDA from usuario where", "1=2"});

    Linhas(qClientes, {"select * from VW_LISTACLIENTES", "where cod_convenio = :cod_revenda"});
    Declarar(qClientes, tdm_campos::qClientes());

    Linhas(qCadCli, {"select  * from clientes where codigo = :cod"});
    Declarar(qCadCli, tdm_campos::qCadCli());

    Linhas(qCidade, {"select first 200 c.*  from cidades C where c.codigo >= :cod"});
    Declarar(qCidade, tdm_campos::qCidade());

    Linhas(qConvenio, {"select * from clientejuridico", "where codigo = :cod"});
    Declarar(qConvenio, tdm_campos::qRevenda());

    // Releases of the signed-in reseller's customers: the caller sets COD_REVENDA to
    // Cod_Revenda together with the period, so no reseller sees another's customers.
    Linhas(qLiberacoes, {
                            "select l.cod_cli, c.nome,  l.cpnj as cnpj_cpf, max(l.data_vencimento) "
                            "as data_venc ,min(l.data_liberacao) as data_lib",
                            "from liberacoes_lanc l",
                            "left join clientes c on c.codigo = l.cod_cli",
                            "where l.data_liberacao >= :dt_INI AND L.data_liberacao <= :DT_FIM",
                            "AND C.cod_convenio = :cod_revenda",
                            "group by",
                            "l.cod_cli, c.nome, l.cpnj",
                        });
    Declarar(qLiberacoes, tdm_campos::qLiberacoes());

    Declarar(qContasSelec, tdm_campos::qContasSelec());

    Linhas(qRevenda, {"select * from clientejuridico where codigo = :cod"});
    Declarar(qRevenda, tdm_campos::qRevenda());

    Declarar(qTempPagamento, tdm_campos::qTempPagamento());

    Linhas(qPaga_Conv, {"select *", "from PAG_CONV", "where 1=2"});
    Declarar(qPaga_Conv, tdm_campos::qPaga_Conv());

    Declarar(qryContas, tdm_campos::qryContas());
    qryContas.OnCalcFields = [this](platform::db::Dataset& d) { qryContasCalcFields(d); };

    Declarar(qRelReceber, tdm_campos::qRelReceber());
    qRelReceber.UpdateTableName = "CONTASR";
    qRelReceber.OnCalcFields = [this](platform::db::Dataset& d) { qRelReceberCalcFields(d); };

    Declarar(cdsReceberAtual, tdm_campos::cdsReceberAtual());
    Declarar(cdsAntReceber, tdm_campos::cdsReceberAtual());

    // Equivalent to a join from the bills: the WHERE conditions on both tables drop the
    // rows without a match, so these left joins are inner joins whose order Firebird 3
    // keeps: from the reseller's customers (IX_CLIENTES_CONVENIO) to each one's bills due in
    // the period (IX_CONTASR_CLI_VENC), instead of every reseller's bills of the period.
    Linhas(qryCrediario,
           {
               "select 'Comparativo' as Label ,sum(coalesce(r.cr_abatimento,0)) as PAGO, "
               "sum(coalesce(r.cr_valor,0)) TOTAL , CAST(COUNT(r.cr_codigo) AS INTEGER) as QTD",
               " from clientes c",
               " left join contasr r on r.cr_cli = c.codigo",
               " where c.cod_convenio = :cod_revenda",
               " and r.cr_filial = :filial",
               " and r.cr_datavenc between :dt_ini and :dt_fim",
               " and coalesce(c.situacao,'') <> 'INATIVO'",
           });
    Declarar(qryCrediario, tdm_campos::qryCrediario());

    // Receipts per month of the settled bills paid in the period. The WHERE conditions on
    // the customer and on the bill drop the rows that a left join would pad with nulls, so
    // customer and bill are joined as an inner join, in the written order (Firebird 3 keeps
    // the order of left joins): the reseller's customers (IX_CLIENTES_CONVENIO), their bills
    // paid in the period (IX_CONTASR_CLI_PGTO), the entries of each bill, still a left join.
    // Driving from the bills of the period would read every reseller's bills and each one's
    // wide customer row. TIPO_LANC and QUEBRA stay unqualified, resolved as before.
    for (platform::db::Query* q : {&qryRecebimentosAtual, &qryRecebimentosAnt}) {
        Linhas(*q, {
                       " select",
                       " case extract(month from cr.cr_datapgto)",
                       "    when 1 then  'Jan'",
                       "    when 2 then  'Fev'",
                       "    when 3 then  'Mar'",
                       "    when 4 then  'Abr'",
                       "    when 5 then  'Mai'",
                       "    when 6 then  'Jun'",
                       "    when 7 then  'Jul'",
                       "    when 8 then  'Ago'",
                       "    when 9 then  'Set'",
                       "    when 10 then 'Out'",
                       "    when 11 then 'Nov'",
                       "    when 12 then 'Dez'",
                       "end AS mes_ano,",
                       " coalesce(sum(coalesce(a.avista,0)+",
                       " coalesce(a.aprazo,0)+coalesce(a.cheque,0)+ coalesce(a.cheque_pre,0)+",
                       " coalesce(a.cartao,0)-coalesce(a.desconto,0)),0) as total ,",
                       " extract(month from cr.cr_datapgto) as mes, extract(year from "
                       "cr.cr_datapgto) as ano",
                       " from clientes c",
                       " left join contasr cr on cr.cr_cli = c.codigo",
                       " left join CAIXA_DIARIO_LANC a on a.codreceber = cr.cr_codigo",
                       " where c.cod_convenio = :cod_revenda",
                       " and cr.cr_filial = :FILIAL",
                       " and (coalesce(tipo_lanc,'') = 'R' or QUEBRA = 'RB')",
                       " and coalesce(cr.baixado,'N') <> 'N'",
                       " and cr.cr_datapgto >= :dt_ini",
                       " and cr.cr_datapgto <= :dt_fim",
                       "GROUP BY mes_ano, ano, mes",
                       "order by ano,mes",
                   });
        Declarar(*q, tdm_campos::qryRecebimentosAtual());
    }
}

void SetTdmRegistry(TdmRegistry registry) {
    Registry() = std::move(registry);
}

void Tdm::CreateInstance() {
    const TdmRegistry& registry = Registry();
    if (registry.Create) {
        registry.Create();
    } else if (!tModuloDaThread) {
        tModuloDaThread = std::make_unique<Tdm>();
    }
}

Tdm* dm() {
    const TdmRegistry& registry = Registry();
    if (registry.Find) return registry.Find();
    return tModuloDaThread.get();
}
