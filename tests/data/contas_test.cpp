// Receivables search, its statement and diagnostic text, current values from real rows,
// and the earliest overdue due date.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "data/sql_contas.h"
#include "tests/data/banco_teste.h"
#include "tests/support/temp_dir.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

// A function, not a global: DateTime needs its own statics initialised first.
DateTime Hoje() {
    return DateTime::Today();
}

// The fixture seeds resellers 6 and 7 with no grace days, and bank 1 with interest 0.33 and fine
// 2. It adds title type 3 and customers 201, 202 (INATIVO), 204 and 205 under reseller 6, and 203
// under reseller 7.
class Contas : public ::testing::Test {
  protected:
    void SetUp() override {
        banco.Executar(
            "insert into clientejuridico (codigo, cnpj, carencia_juros) values (6, '1', 0)");
        banco.Executar(
            "insert into clientejuridico (codigo, cnpj, carencia_juros) values (7, '2', 0)");
        banco.Executar(
            "insert into banco (codigo, conta, codcedente, juros, multa) values (1, '123', '999', "
            "0.33, 2)");
        banco.Executar(
            "insert into tipo_titulo (cod_tipo_titulo, descricao) values (3, 'MENSALIDADE')");
        Cliente(201, 6, "Ana", "");
        Cliente(202, 6, "Bruno", "INATIVO");
        Cliente(203, 7, "Carla", "");
        Cliente(204, 6, "Davi", "");
        Cliente(205, 6, "Elis", "");
    }
    void Cliente(int codigo, int revenda, const std::string& nome, const std::string& situacao) {
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio, situacao) values (?, ?, ?, ?)",
            {{int64_t{codigo}}, {nome}, {int64_t{revenda}}, {situacao}});
    }
    // Every bill carries conta '123' and cedente '999', the same values as bank 1. The due date is
    // bound as a Date.
    void Conta(int codigo, int cliente, DateTime venc, double valor, double abatido,
               const std::string& baixado = "N", int tipo = 3) {
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, "
            "baixado, "
            "cod_tipo_titulo, conta, cedente) values (?, ?, ?, ?, ?, ?, ?, '123', '999')",
            {{int64_t{codigo}},
             {int64_t{cliente}},
             {venc, platform::db::FieldType::Date},
             {Money::FromDouble(valor)},
             {Money::FromDouble(abatido)},
             {baixado},
             {int64_t{tipo}}});
    }
    void Liberacao(int cliente, DateTime lib, DateTime venc, const std::string& serial) {
        banco.Executar(
            "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao, data_vencimento, "
            "serial) "
            "values (0, ?, ?, ?, ?)",
            {{int64_t{cliente}},
             {lib, platform::db::FieldType::Date},
             {venc, platform::db::FieldType::Date},
             {serial}});
    }
    // Walks qryContas from its first row. A set makes the comparisons ignore the row order.
    std::set<int> Codigos(Tdm& m) {
        std::set<int> r;
        for (m.qryContas.First(); !m.qryContas.Eof(); m.qryContas.Next())
            r.insert(m.qryContas.FieldByName("CR_CODIGO").AsInteger());
        return r;
    }
    // This is the statement text that CarregarContas saves under the test folder before it runs
    // the statement.
    std::string TextoGravado() {
        return test_support::ReadFile(banco.Pasta() + "/sql/qryContas.txt");
    }

    BancoTeste banco;
};

// Every line ends in CRLF, the last one included, which is the form the saved file must match.
std::string ComoTexto(const std::vector<std::string>& linhas) {
    std::string t;
    for (const auto& l : linhas) t += l + "\r\n";
    return t;
}

// With every filter off, the bills of both resellers come back and the earlier "anterior" error is
// cleared. The statement is the 11 base lines. The module's SQL and the saved file must both equal
// LinhasCarregarContas({}).
TEST_F(Contas, TudoDesligadoDaAsDezLinhasEOrdem) {
    Conta(1, 201, Hoje(), 10, 0);
    Conta(2, 203, Hoje(), 20, 0);
    auto m = banco.NovoModulo();
    m->DM_Erro = "anterior";
    m->CarregarContas(false, DateTime(), DateTime(), 0, 0, 0, 0, false);
    ASSERT_EQ(m->DM_Erro, "");
    ASSERT_TRUE(m->qryContas.Active());
    EXPECT_EQ(Codigos(*m), (std::set<int>{1, 2}));

    const auto linhas = LinhasCarregarContas({});
    ASSERT_EQ(linhas.size(), 11u);
    EXPECT_EQ(linhas[9], "   WHERE R.cr_codigo > 0");
    EXPECT_EQ(linhas[10], "   ORDER BY  R.cr_datavenc, C.nome");
    EXPECT_EQ(m->qryContas.SQL.Lines(), linhas);
    EXPECT_EQ(TextoGravado(), ComoTexto(linhas));
}

// Every option adds its lines after the 10th, before the ORDER BY. Situation 3 adds nothing, just
// like 0. When both reseller and customer are set, the reseller line comes first.
TEST_F(Contas, LinhasDeCadaOpcao) {
    struct Caso {
        FiltroContas filtro;
        std::vector<std::string> extras;
    };
    const Caso casos[] = {
        {{.iTipoTitulo = 3}, {"AND r.cod_tipo_titulo =3"}},
        {{.porData = true}, {"AND r.cr_datavenc  >= :dt_INI AND r.cr_datavenc <= :DT_FIM"}},
        {{.pCod_CLi = 201, .pCod_Revenda = 6}, {"AND c.cod_convenio  = 6", "AND C.codigo  = 201"}},
        {{.iSituacao = 1}, {"AND  coalesce(r.baixado,'N')  = 'N'"}},
        {{.iSituacao = 2}, {"AND  coalesce(r.baixado,'N')  = 'S'"}},
        {{.iSituacao = 3}, {}},
    };
    for (const auto& c : casos) {
        const auto linhas = LinhasCarregarContas(c.filtro);
        ASSERT_EQ(linhas.size(), 11 + c.extras.size());
        for (size_t i = 0; i < c.extras.size(); ++i) EXPECT_EQ(linhas[10 + i], c.extras[i]);
    }
    // The release condition: one EXISTS per date column, the expiry month as a range.
    const auto comLiberacao = LinhasCarregarContas({.FiltrarLiberacao = true});
    // The release filter adds 17 lines to the 11 base lines.
    ASSERT_EQ(comLiberacao.size(), 28u);
    EXPECT_EQ(comLiberacao[10], "   AND (EXISTS (");
    EXPECT_EQ(comLiberacao[14],
              "       L.COD_CLI = R.cr_cli  and coalesce(L.serial,'') <> 'SEM CHAVE GERADA'");
    // The start of the due month is computed from the due date itself: 17 March plus (1 − 17) days
    // gives 1 March.
    EXPECT_EQ(comLiberacao[15],
              "       AND L.DATA_VENCIMENTO BETWEEN R.cr_datavenc + (1 - EXTRACT(DAY FROM "
              "R.cr_datavenc))");
    EXPECT_EQ(comLiberacao[19], "   OR EXISTS (");
    EXPECT_EQ(comLiberacao[24],
              "       AND EXTRACT(YEAR FROM L.DATA_LIBERACAO) = EXTRACT(YEAR FROM R.cr_datavenc)");
    EXPECT_EQ(comLiberacao[26], "   ))");

    // With a reseller the statement starts from its customers, the period joining the bills.
    const auto porRevenda = LinhasCarregarContas({.porData = true, .pCod_Revenda = 6});
    ASSERT_EQ(porRevenda.size(), 12u);
    EXPECT_TRUE(porRevenda[4].ends_with("b.PIX_EXPIRA   FROM CLIENTES C")) << porRevenda[4];
    EXPECT_EQ(porRevenda[6],
              "   LEFT JOIN CONTASR R ON (R.cr_cli = C.codigo AND r.cr_datavenc  >= :dt_INI AND "
              "r.cr_datavenc <= :DT_FIM)");
    // A bill column that is null fails this comparison, so customers with no matching bill drop
    // out even though the join is a LEFT JOIN.
    EXPECT_EQ(porRevenda[9], "   WHERE R.cr_codigo + 0 > 0");
    EXPECT_EQ(porRevenda[10], "AND c.cod_convenio  = 6");
    // The paid state goes into the join as comparisons an index serves.
    const auto pendentes = LinhasCarregarContas({.pCod_Revenda = 6, .iSituacao = 1});
    ASSERT_EQ(pendentes.size(), 12u);
    EXPECT_EQ(pendentes[6],
              "   LEFT JOIN CONTASR R ON (R.cr_cli = C.codigo AND (r.baixado = 'N' OR r.baixado IS "
              "NULL))");
}

// Bill 4 belongs to reseller 7 and bill 5 falls before the period. Bill 5 still comes back when
// filtering by its own customer, even though that customer is inactive.
TEST_F(Contas, FiltrosAplicadosNoBanco) {
    const DateTime mes = Hoje().StartOfMonth();
    Conta(1, 201, mes, 10, 0, "N", 3);
    Conta(2, 201, mes.AddDays(1), 10, 10, "S", 3);
    Conta(3, 201, mes.AddDays(2), 10, 0, "N", 1);
    Conta(4, 203, mes, 10, 0);               // another reseller's customer
    Conta(5, 202, mes.IncMonth(-2), 10, 0);  // before the period
    auto m = banco.NovoModulo();
    m->CarregarContas(true, mes, mes.EndOfMonth(), 0, 6, 0, 0, false);
    EXPECT_EQ(Codigos(*m), (std::set<int>{1, 2, 3}));
    // Situation 1 with type 3 leaves only bill 1, because bill 2 is paid and bill 3 is type 1.
    m->CarregarContas(true, mes, mes.EndOfMonth(), 0, 6, 1, 3, false);
    EXPECT_EQ(Codigos(*m), (std::set<int>{1}));
    m->CarregarContas(false, DateTime(), DateTime(), 0, 6, 2, 0, false);
    EXPECT_EQ(Codigos(*m), (std::set<int>{2}));
    m->CarregarContas(false, DateTime(), DateTime(), 202, 0, 0, 0, false);
    EXPECT_EQ(Codigos(*m), (std::set<int>{5}));
}

// The bills fall on the day before the start, the first day, the last day and the day after the
// end. Only the two inside come back, so both ends of the period are included.
TEST_F(Contas, PeriodoIncluiAsDuasPontas) {
    const DateTime ini = Hoje().StartOfMonth(), fim = ini.EndOfMonth();
    Conta(1, 201, ini.AddDays(-1), 10, 0);
    Conta(2, 201, ini, 10, 0);
    Conta(3, 201, fim, 10, 0);
    Conta(4, 201, fim.AddDays(1), 10, 0);
    auto m = banco.NovoModulo();
    m->CarregarContas(true, ini, fim, 0, 6, 0, 0, false);
    ASSERT_EQ(m->DM_Erro, "");
    EXPECT_EQ(Codigos(*m), (std::set<int>{2, 3}));
}

// Bill 1 passes on its release date: an empty serial is not 'SEM CHAVE GERADA'. Bill 2's only
// release carries that serial. Bill 3 passes because its release expiry falls on day 10 of the due
// month. Bill 4 falls in a month with no release date or expiry.
TEST_F(Contas, CondicaoDeLiberacao) {
    const DateTime mes = Hoje().StartOfMonth();
    Conta(1, 201, mes.AddDays(4), 10, 0);  // release in the due month, empty serial
    Liberacao(201, mes, mes.IncMonth(1), "");
    Conta(2, 204, mes.AddDays(4), 10, 0);  // only release has no key
    Liberacao(204, mes, mes.IncMonth(1), "SEM CHAVE GERADA");
    Conta(3, 205, mes.AddDays(4), 10, 0);  // expiry date, not release date, in the due month
    Liberacao(205, mes.IncMonth(-1), mes.AddDays(9), "ABC");
    Conta(4, 205, mes.IncMonth(-3), 10, 0);  // no release in that month
    auto m = banco.NovoModulo();
    m->CarregarContas(false, DateTime(), DateTime(), 0, 6, 0, 0, true);
    ASSERT_EQ(m->DM_Erro, "");
    EXPECT_EQ(Codigos(*m), (std::set<int>{1, 3}));
    // 29 lines are the 28 of the release filter plus the reseller line.
    EXPECT_EQ(m->qryContas.SQL.Count(), 29u);
}

TEST_F(Contas, ValorAtualCalculadoNasLinhas) {
    // The expected figures for bill 1: the net value is 150 − 25 = 125. Daily interest is 125 ×
    // 0.33% = 0.4125, which counts as 0.41; 15 days give 6.15. The 2% fine is 2.50, so the
    // interest is 8.65 and the current value 133.65.
    Conta(1, 201, Hoje().AddDays(-15), 150, 25);      // bank 0.33 per day, fine 2
    Conta(2, 201, Hoje().AddDays(-40), 80, 80, "S");  // settled
    Conta(3, 201, Hoje(), 100, 30);                   // due today
    // Reseller 7 gives 20 grace days.
    banco.Executar("update clientejuridico set carencia_juros = 20 where codigo = 7");
    Conta(4, 203, Hoje().AddDays(-15), 150, 25);
    // Bill 5 is past the 20 grace days, so all 21 days are charged: 21 × 0.41 = 8.61, plus 2.50
    // gives 11.11 and 136.11. Bill 4, still inside the grace, shows 0,00.
    Conta(5, 203, Hoje().AddDays(-21), 150, 25);  // past the grace: 21 days of 0.41
    auto m = banco.NovoModulo();
    m->CarregarContas(false, DateTime(), DateTime(), 0, 0, 0, 0, false);
    ASSERT_EQ(m->DM_Erro, "");
    struct Esperado {
        int codigo;
        const char* valorAtual;
        const char* juros;  // display text, empty when the field is empty
    };
    // Bills 2 (settled) and 3 (due today) keep their plain values, 80,00 and 100 − 30 = 70,00.
    // Their interest field is empty rather than zero.
    for (const Esperado& e :
         {Esperado{1, "133,65", "8,65"}, Esperado{2, "80,00", ""}, Esperado{3, "70,00", ""},
          Esperado{4, "125,00", "0,00"}, Esperado{5, "136,11", "11,11"}}) {
        SCOPED_TRACE(e.codigo);
        ASSERT_TRUE(m->qryContas.Locate("CR_CODIGO", int64_t{e.codigo}));
        EXPECT_EQ(m->qryContas.FieldByName("ValorAtual").DisplayText(), e.valorAtual);
        EXPECT_EQ(m->qryContas.FieldByName("JurosCalculado").DisplayText(), e.juros);
    }
}

TEST_F(Contas, FalhaDeixaAConsultaFechadaEDizPorque) {
    auto m = banco.NovoModulo();
    // Dropping tipo_titulo makes the statement itself fail.
    banco.Executar("drop table tipo_titulo");
    m->CarregarContas(false, DateTime(), DateTime(), 0, 6, 0, 0, false);
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao carregar as contas\r\n", 0), 0u) << m->DM_Erro;
    EXPECT_FALSE(m->qryContas.Active());
}

TEST_F(Contas, PastaSqlIlegivelFalhaABuscaAntesDeAbrir) {
    Conta(1, 201, Hoje(), 10, 0);
    // A file in place of the sql folder means the statement text cannot be saved. The search must
    // then fail with the same prefix, and the query must stay closed.
    test_support::WriteFile(banco.Pasta() + "/sql", "um arquivo no lugar da pasta");
    auto m = banco.NovoModulo();
    m->CarregarContas(false, DateTime(), DateTime(), 0, 6, 0, 0, false);
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao carregar as contas\r\n", 0), 0u) << m->DM_Erro;
    EXPECT_FALSE(m->qryContas.Active());
}

TEST_F(Contas, SessoesSimultaneasGravamOMesmoArquivoSemFalhar) {
    Conta(1, 201, Hoje(), 10, 0);
    auto a = banco.NovoModulo();
    auto b = banco.NovoModulo();
    // Each session runs 30 searches, for a different reseller, and all of them write the same file
    // at the same time.
    auto buscar = [](Tdm& m, int revenda, int& falhas) {
        for (int i = 0; i < 30; ++i) {
            m.CarregarContas(false, DateTime(), DateTime(), 0, revenda, 0, 0, false);
            if (!m.DM_Erro.empty()) ++falhas;
        }
    };
    int falhasA = 0, falhasB = 0;
    std::thread ta([&] { buscar(*a, 6, falhasA); });
    std::thread tb([&] { buscar(*b, 7, falhasB); });
    ta.join();
    tb.join();
    EXPECT_EQ(falhasA, 0) << a->DM_Erro;
    EXPECT_EQ(falhasB, 0) << b->DM_Erro;
    // The file holds one whole text, the last writer's.
    const std::string texto = TextoGravado();
    EXPECT_TRUE(texto == ComoTexto(LinhasCarregarContas({.pCod_Revenda = 6})) ||
                texto == ComoTexto(LinhasCarregarContas({.pCod_Revenda = 7})));
    for (const auto& entrada : std::filesystem::directory_iterator(banco.Pasta() + "/sql"))
        EXPECT_EQ(entrada.path().filename(), "qryContas.txt");  // no temporary left behind
}

// With Cod_Revenda 6, DataIniConta returns the earliest due date among the open bills that are
// already overdue. kZeroDate means there are none.
TEST_F(Contas, DataIniConta) {
    const DateTime mes = Hoje().StartOfMonth();
    auto m = banco.NovoModulo();
    m->Cod_Revenda = 6;
    EXPECT_EQ(m->DataIniConta(0), platform::db::kZeroDate);  // nothing overdue

    Conta(1, 202, mes.IncMonth(-3), 10, 0);  // inactive customer: ignored
    Liberacao(202, mes.IncMonth(-3), mes.IncMonth(-2), "");
    EXPECT_EQ(m->DataIniConta(0), platform::db::kZeroDate);

    Conta(2, 201, mes.IncMonth(-2), 10, 0);
    Liberacao(201, mes.IncMonth(-2), mes.IncMonth(-1), "");
    // This bill is older than all the others but settled, so the earliest open date stays two
    // months back.
    Conta(3, 201, mes.IncMonth(-4), 10, 10, "S");  // settled: ignored
    Liberacao(201, mes.IncMonth(-4), mes.IncMonth(-3), "");
    Conta(4, 205, mes.IncMonth(-1), 10, 0);
    Liberacao(205, mes.IncMonth(-1), mes, "");
    EXPECT_EQ(m->DataIniConta(0), mes.IncMonth(-2));
    // Limited to customer 205, only its own bill one month back counts.
    EXPECT_EQ(m->DataIniConta(205), mes.IncMonth(-1));
    EXPECT_FALSE(m->qryAux.Active());

    m->FConexao.Close();  // errors reach the caller
    EXPECT_ANY_THROW(m->DataIniConta(0));
    // qryAux is closed again even when the call throws.
    EXPECT_FALSE(m->qryAux.Active());
}

TEST_F(Contas, DataIniContaContaOQueVenceHoje) {
    auto m = banco.NovoModulo();
    m->Cod_Revenda = 6;
    struct Caso {
        int dias;  // due date relative to today
        int codigo;
        DateTime esperada;
    };
    // Bills of one customer added one by one, each with a release in its month.
    const Caso casos[] = {
        {1, 1, platform::db::kZeroDate},  // due tomorrow: not overdue
        {0, 2, Hoje()},                   // due today counts
        {-1, 3, Hoje().AddDays(-1)},
    };
    for (const Caso& c : casos) {
        const DateTime venc = Hoje().AddDays(c.dias);
        Conta(c.codigo, 204, venc, 10, 0);
        Liberacao(204, venc, venc, "");
        EXPECT_EQ(m->DataIniConta(204), c.esperada) << c.dias;
    }
}

}  // namespace
