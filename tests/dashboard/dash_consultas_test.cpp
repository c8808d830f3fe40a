// The dashboard's statements give exactly the rows and values of the texts they replaced
// (kept below as the reference), on a generated demo database with a few odd rows added,
// for several resellers (one without customers) and days at month and year edges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/conectar_banco.h"
#include "data/tdm.h"
#include "db/demo_database.h"
#include "platform/db/query.h"
#include "screens/dashboard/frm_dash_revenda.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::db::DateTime;
using platform::db::Query;

// ---- the statements as they were first written ----

const char* const kLiberacoesOriginal =
    "  select count(c.cod_cli)  from liberacoes_lanc C\n"
    "  left join   clientes e on e.codigo = c.cod_cli\n"
    "  where e.cod_convenio = :cod_revenda\n"
    "  and c.data_liberacao between :dt_ini and :dt_fim\n"
    "  group by c.cod_cli\n";

// An aggregate with no GROUP BY always returns one row, even when nothing matches: the sums are
// null and the count is 0. The WHERE on c.cod_convenio drops bills with no matching customer, and
// coalesce keeps customers whose situacao is null.
const char* const kCrediarioOriginal =
    "select 'Comparativo' as Label ,sum(coalesce(r.cr_abatimento,0)) as PAGO, "
    "sum(coalesce(r.cr_valor,0)) TOTAL , CAST(COUNT(r.cr_codigo) AS INTEGER) as QTD\n"
    " from contasr r\n"
    " left join clientes c on c.codigo = r.cr_cli\n"
    " where r.cr_filial = :filial\n"
    "and c.cod_convenio = :cod_revenda\n"
    " and r.cr_datavenc between :dt_ini and :dt_fim\n"
    " and coalesce(c.situacao,'') <> 'INATIVO'\n";

// Each row is one month of payments, grouped by label, year and month. The year is part of the
// group, so for the period 2023-12-01..2024-12-31 December 2023 and December 2024 come out as
// separate rows, up to 13 rows, ordered by year then month.
const char* const kRecebimentosOriginal =
    " select\n"
    " case extract(month from cr.cr_datapgto)\n"
    "    when 1 then  'Jan'\n"
    "    when 2 then  'Fev'\n"
    "    when 3 then  'Mar'\n"
    "    when 4 then  'Abr'\n"
    "    when 5 then  'Mai'\n"
    "    when 6 then  'Jun'\n"
    "    when 7 then  'Jul'\n"
    "    when 8 then  'Ago'\n"
    "    when 9 then  'Set'\n"
    "    when 10 then 'Out'\n"
    "    when 11 then 'Nov'\n"
    "    when 12 then 'Dez'\n"
    "end AS mes_ano,\n"
    " coalesce(sum(coalesce(a.avista,0)+\n"
    " coalesce(a.aprazo,0)+coalesce(a.cheque,0)+ coalesce(a.cheque_pre,0)+\n"
    " coalesce(a.cartao,0)-coalesce(a.desconto,0)),0) as total ,\n"
    " extract(month from cr.cr_datapgto) as mes, extract(year from cr.cr_datapgto) as ano\n"
    " from contasr cr\n"
    " left outer join CAIXA_DIARIO_LANC a on (cr.cr_codigo=a.codreceber)\n"
    "left join clientes c on c.codigo = cr.cr_cli\n"
    " where cr.cr_filial = :FILIAL\n"
    "and c.cod_convenio = :cod_revenda\n"
    "\n"
    " and (coalesce(tipo_lanc,'') = 'R' or QUEBRA = 'RB')\n"
    " and coalesce(cr.baixado,'N') <> 'N'\n"
    " and cr.cr_datapgto >= :dt_ini\n"
    " and cr.cr_datapgto <= :dt_fim\n"
    "GROUP BY mes_ano, ano, mes\n"
    "order by ano,mes\n";

// Rows the demo does not make: other branches, missing customers, null flags and values,
// several entries per bill, and dates on the edges of the periods (leap day included).
const char* const kLinhasExtras[] = {
    "insert into clientes (codigo, nome, cod_convenio, situacao) values (900001, 'SEM "
    "SITUACAO', 6, null)",
    "insert into clientes (codigo, nome, cod_convenio, situacao) values (900002, 'INATIVO', 6, "
    "'INATIVO')",
    "insert into clientes (codigo, nome, cod_convenio) values (900003, 'SEM REVENDA', null)",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900101, 900001, 1, '2024-02-29', '2024-02-29', 10, 10, 'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900102, 900001, 2, '2024-02-01', '2024-02-01', 11, 11, 'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900103, 900001, null, '2024-02-10', '2024-02-10', 12, 12, "
    "'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900104, null, 1, '2024-02-10', '2024-02-10', 13, 13, 'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900105, 999999, 1, '2024-02-10', '2024-02-10', 14, 14, 'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900106, 900002, 1, '2024-03-31', '2024-03-31', 15, 15, 'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900107, 900003, 1, '2024-03-31', '2024-03-31', 16, 16, 'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900108, 900001, 1, '2024-12-31', '2024-12-31', 17, 17, null)",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900109, 900001, 1, '2023-12-01', '2023-12-01', 18, 18, 'N')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900110, 900001, 1, '2025-01-31', '2025-01-31', null, null, "
    "'S')",
    "insert into contasr (cr_codigo, cr_cli, cr_filial, cr_datavenc, cr_datapgto, cr_valor, "
    "cr_abatimento, baixado) values (900111, 900001, 1, '2023-12-01', '2023-12-01', 19, 0, 'S')",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, quebra, avista) values "
    "(900201, 900101, 'R', null, 5)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, quebra, cartao, desconto) "
    "values (900202, 900101, 'B', 'RB', 7, 1)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, quebra, avista) values "
    "(900203, 900101, 'X', null, 100)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900204, "
    "900102, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900205, "
    "900103, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900206, "
    "900104, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900207, "
    "900105, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900208, "
    "900106, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900209, "
    "900107, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900210, "
    "900108, 'R', 4)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900211, "
    "900109, 'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, quebra, avista, aprazo, "
    "cheque, cheque_pre, cartao, desconto) values (900212, 900110, null, 'RB', null, null, null, "
    "null, null, null)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, avista) values (900213, null, "
    "'R', 3)",
    "insert into caixa_diario_lanc (codigo, codreceber, tipo_lanc, quebra, aprazo, cheque, "
    "cheque_pre) values (900214, 900111, 'R', 'RB', 1, 2, 3)",
    "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (900301, 900001, "
    "'2024-02-01')",
    "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (900302, 900001, "
    "'2024-02-29')",
    "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (900303, 900001, "
    "'2024-03-31')",
    "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (900304, null, "
    "'2024-02-15')",
    "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (900305, 999999, "
    "'2024-02-15')",
    "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao) values (900306, 900003, "
    "'2024-02-15')",
};

// Both ends are passed as dates to dt_ini and dt_fim, and the statements use BETWEEN or >= and <=,
// so both ends are included.
struct Periodo {
    DateTime ini, fim;
};

// The periods the dashboard asks for on a given day.
struct Periodos {
    Periodo mes_anterior, mes_atual, recebimentos_atual, recebimentos_ant;

    // For hoje 2024-03-31 this gives mes_atual 2024-03-01..03-31, mes_anterior 2024-02-01..02-29,
    // recebimentos_atual 2023-12-01..2024-12-31 and recebimentos_ant 2022-12-01..2023-12-31.
    // December of the previous year falls in both receipt periods. Going back a month from the
    // first of the month avoids a day that does not exist in the earlier month.
    explicit Periodos(DateTime hoje) {
        const int ano = hoje.Year();
        mes_atual = {hoje.StartOfMonth(), hoje.EndOfMonth()};
        const DateTime ini_anterior = hoje.StartOfMonth().IncMonth(-1);
        mes_anterior = {ini_anterior, ini_anterior.EndOfMonth()};
        recebimentos_atual = {DateTime::EncodeDate(ano - 1, 12, 1),
                              DateTime::EncodeDate(ano, 12, 31)};
        recebimentos_ant = {DateTime::EncodeDate(ano - 2, 12, 1),
                            DateTime::EncodeDate(ano - 1, 12, 31)};
    }
};

// Every column of every row as type, null mark and text.
std::vector<std::string> Linhas(Query& q) {
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
        std::string linha;
        for (size_t i = 0; i < q.FieldCount(); ++i) {
            platform::db::Field& f = q.Fields(i);
            linha += f.FieldName() + ":" + std::to_string(static_cast<int>(f.DataType())) + "=" +
                     (f.IsNull() ? "<null>" : f.AsString()) + "; ";
        }
        out.push_back(linha);
    }
    return out;
}

// Named columns read as the dashboard reads them: 't' text, 'm' money, 'i' integer.
struct Coluna {
    const char* nome;
    char tipo;
};
// Read by name, so the rows are compared the way the dashboard reads them, whatever the column
// order.
const Coluna kColunasRecebimentos[] = {
    {"MES_ANO", 't'}, {"TOTAL", 'm'}, {"MES", 'i'}, {"ANO", 'i'}};
const Coluna kColunasCrediario[] = {{"LABEL", 't'}, {"PAGO", 'm'}, {"TOTAL", 'm'}, {"QTD", 'i'}};

// Takes any Dataset, so it can also read the module's own open datasets. Money goes through
// AsCurrency().ToString() and integers through AsInt64, so values are compared as converted and
// not as raw column types.
template <size_t N>
std::vector<std::string> Valores(platform::db::Dataset& q, const Coluna (&colunas)[N]) {
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
        std::string linha;
        for (const Coluna& c : colunas) {
            platform::db::Field& f = q.FieldByName(c.nome);
            linha += std::string(c.nome) + "=" +
                     (f.IsNull()      ? "<null>"
                      : c.tipo == 't' ? f.AsString()
                      : c.tipo == 'm' ? f.AsCurrency().ToString()
                                      : std::to_string(f.AsInt64())) +
                     "; ";
        }
        out.push_back(linha);
    }
    return out;
}

class DashConsultasTest : public ::testing::Test {
  protected:
    // The demo database, with 40 customers and today set to 2025-01-31, is built once per suite
    // and shared by both tests.
    static void SetUpTestSuite() {
        pasta_ = new test_support::TempDir();
        caminho_ = new std::string(pasta_->File("demo.fdb"));
        demo::CreateOptions opcoes;
        opcoes.database = *caminho_;
        opcoes.schema_file = PORTAL_SCHEMA_FILE;
        opcoes.data.customers = 40;
        opcoes.data.today = DateTime::EncodeDate(2025, 1, 31);
        demo::CreateDemoDatabase(opcoes);
    }
    static void TearDownTestSuite() {
        delete caminho_;
        delete pasta_;
    }

    // Each test connects a fresh Tdm to the shared file. The static flag makes the extra rows go
    // in only once, since a second insert would repeat the same codes.
    void SetUp() override {
        std::string erro;
        ASSERT_TRUE(ConectarBanco(dm_.FConexao, *caminho_, erro)) << erro;
        static bool extras = false;
        if (!extras) {
            // For example bill 900101 (branch 1, paid 2024-02-29) has three entries: 'R' with
            // avista 5 counts 5; 'B' with quebra 'RB' counts cartao 7 minus desconto 1, which is
            // 6; 'X' is left out. February 2024 thus gains 11 from this bill.
            for (const char* sql : kLinhasExtras) dm_.FConexao.Execute(sql);
            extras = true;
        }
    }

    // Runs a statement text with the dashboard's parameters on the module's connection.
    std::vector<std::string> Rodar(const std::string& texto, int revenda, Periodo periodo) {
        Query q("q", &dm_.FConexao);
        Abrir(q, texto, revenda, periodo);
        return Linhas(q);
    }
    template <size_t N>
    std::vector<std::string> Rodar(const std::string& texto, int revenda, Periodo periodo,
                                   const Coluna (&colunas)[N]) {
        Query q("q", &dm_.FConexao);
        Abrir(q, texto, revenda, periodo);
        return Valores(q, colunas);
    }
    // Only kCrediarioOriginal-style texts carry a filial parameter. When it is present it is set
    // to branch 1, so bills of branch 2 or with a null branch never match.
    static void Abrir(Query& q, const std::string& texto, int revenda, Periodo periodo) {
        q.SQL.SetText(texto);
        q.ParamByName("dt_ini").SetAsDate(periodo.ini);
        q.ParamByName("dt_fim").SetAsDate(periodo.fim);
        q.ParamByName("cod_revenda").SetAsInteger(revenda);
        if (platform::db::Param* filial = q.FindParam("filial")) filial->SetAsInteger(1);
        q.Open();
    }

    static test_support::TempDir* pasta_;
    static std::string* caminho_;
    Tdm dm_;
};
test_support::TempDir* DashConsultasTest::pasta_ = nullptr;
std::string* DashConsultasTest::caminho_ = nullptr;

// Reseller 9 has no customers, so its receipt queries return no rows, while its crediario query
// still returns one row.
const int kRevendas[] = {6, 7, 8, 9 /* no customers */, 0};

// Covers a year start (whose previous month is December 2023), a leap day, the month end after it,
// a year end, the demo's today and a mid-year day.
std::vector<DateTime> Dias() {
    return {DateTime::EncodeDate(2024, 1, 1),  DateTime::EncodeDate(2024, 2, 29),
            DateTime::EncodeDate(2024, 3, 31), DateTime::EncodeDate(2024, 12, 31),
            DateTime::EncodeDate(2025, 1, 31), DateTime::EncodeDate(2024, 7, 15)};
}

TEST_F(DashConsultasTest, RecebimentosEFaturadoIguaisAosTextosOriginais) {
    const std::string recebimentos = dm_.qryRecebimentosAtual.SQL.Text();
    // Both receipt datasets share one text and differ only in their parameters.
    ASSERT_EQ(recebimentos, dm_.qryRecebimentosAnt.SQL.Text());
    const std::string crediario = dm_.qryCrediario.SQL.Text();
    size_t linhas_vistas = 0;
    for (int revenda : kRevendas) {
        for (DateTime hoje : Dias()) {
            SCOPED_TRACE("revenda " + std::to_string(revenda) + ", hoje " + hoje.FormatDate());
            const Periodos p(hoje);
            for (Periodo periodo : {p.recebimentos_atual, p.recebimentos_ant}) {
                const auto esperado = Rodar(kRecebimentosOriginal, revenda, periodo);
                EXPECT_EQ(Rodar(recebimentos, revenda, periodo), esperado);
                linhas_vistas += esperado.size();
                if (revenda == 9) {
                    EXPECT_TRUE(esperado.empty());
                }
            }
            for (Periodo periodo : {p.mes_anterior, p.mes_atual}) {
                const auto esperado = Rodar(kCrediarioOriginal, revenda, periodo);
                // The aggregate with no GROUP BY returns exactly one row for every reseller and
                // period.
                ASSERT_EQ(esperado.size(), 1u);
                EXPECT_EQ(Rodar(crediario, revenda, periodo), esperado);
            }
        }
    }
    // Guards against the comparison passing only because every result was empty.
    EXPECT_GT(linhas_vistas, 100u);  // the comparison saw real receipts
}

TEST_F(DashConsultasTest, FigurasDoDashboardIguaisAsDosTextosOriginais) {
    int32_t liberacoes_vistas = 0;
    for (int revenda : kRevendas) {
        for (DateTime hoje : Dias()) {
            SCOPED_TRACE("revenda " + std::to_string(revenda) + ", hoje " + hoje.FormatDate());
            const Periodos p(hoje);
            // Cod_Revenda is set before the dashboard is built for hoje. CarregarDados reports
            // failure through sErroDash.
            dm_.Cod_Revenda = revenda;
            TFrmDashRevenda dash(dm_, hoje);
            ASSERT_TRUE(dash.CarregarDados()) << dash.sErroDash;

            // The release counts: one row per customer in the original.
            const auto lib_ant = Rodar(kLiberacoesOriginal, revenda, p.mes_anterior);
            const auto lib = Rodar(kLiberacoesOriginal, revenda, p.mes_atual);
            EXPECT_EQ(dash.qtd_lib_ant, static_cast<int32_t>(lib_ant.size()));
            EXPECT_EQ(dash.qtd_lib, static_cast<int32_t>(lib.size()));
            liberacoes_vistas += dash.qtd_lib + dash.qtd_lib_ant;

            // What the open datasets hold after the build.
            EXPECT_EQ(
                Valores(dm_.qryRecebimentosAtual, kColunasRecebimentos),
                Rodar(kRecebimentosOriginal, revenda, p.recebimentos_atual, kColunasRecebimentos));
            EXPECT_EQ(
                Valores(dm_.qryRecebimentosAnt, kColunasRecebimentos),
                Rodar(kRecebimentosOriginal, revenda, p.recebimentos_ant, kColunasRecebimentos));
            // The open crediario dataset is checked against the current month only.
            EXPECT_EQ(Valores(dm_.qryCrediario, kColunasCrediario),
                      Rodar(kCrediarioOriginal, revenda, p.mes_atual, kColunasCrediario));
        }
    }
    // Shows that release counts were actually exercised, not just zero compared to zero.
    EXPECT_GT(liberacoes_vistas, 50);
}

}  // namespace
