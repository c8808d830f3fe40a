// Billing of released customers over a real database: which monthly fee each ticked customer
// brings into the selection, when the month's fee is created (once), and the summary row.
#include "screens/contas/selecao_liberacoes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/helpers.h"
#include "data/tdm.h"
#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

Money Reais(double v) {
    return Money::FromDouble(v);
}

// Takes day, month, year and reverses them into EncodeDate's year-first order.
DateTime Data(int d, int m, int a) {
    return DateTime::EncodeDate(a, m, d);
}

// Month and year must both match, in either argument order.
TEST(PeriodoNoMesmoMes, SameMonthOfTheSameYearOnly) {
    struct Caso {
        DateTime a, b;
        bool esperado;
    };
    const Caso casos[] = {
        {Data(1, 3, 2025), Data(31, 3, 2025), true},
        {Data(20, 3, 2025), Data(2, 3, 2025), true},  // either order
        {Data(15, 3, 2025), Data(15, 3, 2025), true},
        {Data(31, 3, 2025), Data(1, 4, 2025), false},
        {Data(1, 3, 2024), Data(1, 3, 2025), false},  // same month, other year
        {Data(1, 12, 2024), Data(1, 1, 2025), false},
    };
    // The failure message prints both dates so a failing case can be told apart.
    for (const Caso& c : casos)
        EXPECT_EQ(PeriodoNoMesmoMes(c.a, c.b), c.esperado)
            << c.a.FormatDate() << " - " << c.b.FormatDate();
}

// Period 01/03/2025 .. 15/03/2025; reseller 6 with its customers and their fees.
class Selecao : public ::testing::Test {
  protected:
    // Six customers of reseller 6 (commission 40) plus GIL of reseller 7. Their monthly values,
    // 100 + 100 + 89.90 + 50 + 70 + 60, make the 469.90 set as Total_Mensalidades.
    void SetUp() override {
        banco.Executar(
            "insert into clientejuridico (codigo, cnpj, fantasia, comissao, carencia_juros) "
            "values (6, '1', 'ALFA AUTOMAÇÃO', 40, 0)");
        banco.Executar(
            "insert into clientejuridico (codigo, cnpj, carencia_juros) values (7, '2', 0)");
        Cliente(301, "ANA", 6, 100, 10);
        Cliente(302, "BRUNO", 6, 100, 10);
        Cliente(303, "CARLA", 6, 89.90, 0);
        Cliente(304, "DIEGO", 6, 50, 10);
        Cliente(305, "EVA", 6, 70, 25);
        Cliente(306, "FABIO", 6, 60, 2);
        Cliente(307, "GIL", 7, 80, 10);  // another reseller's customer

        Conta(31, 301, Data(10, 12, 2024), 90, "N");  // Ana: two unpaid, the older one counts
        Conta(32, 301, Data(10, 2, 2025), 100, "N");
        Conta(33, 302, Data(10, 3, 2025), 100, "S");  // Bruno: paid in the period
        Conta(34, 304, Data(10, 2, 2025), 0, "N");    // Diego: unpaid fee of value 0
        Conta(35, 305, Data(25, 3, 2025), 70, "N");   // Eva: this month's, due after the period
        Conta(36, 306, Data(2, 3, 2025), 60, "S");    // Fabio: paid this month before the period
        Conta(37, 307, Data(10, 2, 2025), 80, "N");

        // The module is given reseller 6's code, commission, payment day 20, customer count and
        // monthly total directly, instead of loading them.
        modulo = banco.NovoModulo();
        modulo->Cod_Revenda = 6;
        modulo->comissao_Revenda = 40;
        modulo->Dia_pg_Revenda = 20;
        modulo->Qtd_Clientes = 6;
        modulo->Total_Mensalidades = Reais(469.90);
        modulo->Nome_Usuario = "ANA";
    }
    // Inserts the customer with its monthly value and payment day. It then adds one release on 5
    // Mar 2025 whose code is the customer's code and whose tax number is that code as text.
    void Cliente(int codigo, const std::string& nome, int revenda, double valor, int dia) {
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio, contr_valor, contr_diapgto) "
            "values (?, ?, ?, ?, ?)",
            {{int64_t{codigo}},
             {nome},
             {int64_t{revenda}},
             {Money::FromDouble(valor)},
             {int64_t{dia}}});
        // Each customer has one release in the period.
        banco.Executar(
            "insert into liberacoes_lanc (codigo, cod_cli, cpnj, data_liberacao, data_vencimento) "
            "values (?, ?, ?, ?, ?)",
            {{int64_t{codigo}},
             {int64_t{codigo}},
             {std::to_string(codigo)},
             {Data(5, 3, 2025), platform::db::FieldType::Date},
             {Data(5, 4, 2025), platform::db::FieldType::Date}});
    }
    // Adds a type 3 fee. A paid one (S) gets an abatement equal to its value; an unpaid one gets
    // none.
    void Conta(int codigo, int cliente, DateTime venc, double valor, const std::string& baixado) {
        banco.Executar(
            "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, "
            "baixado, cod_tipo_titulo) values (?, ?, ?, ?, ?, ?, 3)",
            {{int64_t{codigo}},
             {int64_t{cliente}},
             {venc, platform::db::FieldType::Date},
             {Money::FromDouble(valor)},
             {Money::FromDouble(baixado == "S" ? valor : 0)},
             {baixado}});
    }
    // The query is closed first so that reopening runs with the new dates and reseller.
    void AbrirLiberacoes(DateTime ini = Data(1, 3, 2025), DateTime fim = Data(15, 3, 2025)) {
        platform::db::Query& q = modulo->qLiberacoes;
        q.Close();
        q.ParamByName("dt_INI").SetAsDate(ini);
        q.ParamByName("DT_FIM").SetAsDate(fim);
        q.ParamByName("cod_revenda").SetAsInteger(modulo->Cod_Revenda);
        q.Open();
    }
    // Record numbers of the customers in qLiberacoes, in the given order.
    std::vector<int> Marcar(const std::vector<int>& clientes) {
        std::vector<int> linhas;
        for (int c : clientes) {
            // Locate moves the query's cursor, so RecNo reads the located row's number.
            EXPECT_TRUE(modulo->qLiberacoes.Locate("COD_CLI", int64_t{c})) << c;
            linhas.push_back(modulo->qLiberacoes.RecNo());
        }
        return linhas;
    }
    // Always uses the fixed period 1..15 Mar 2025.
    SelecaoLiberacoes Selecionar(const std::vector<int>& clientes) {
        return SelecionarContasLiberadas(*modulo, Marcar(clientes), Data(1, 3, 2025),
                                         Data(15, 3, 2025));
    }
    // The selection as "customer:bill:value" lines.
    std::vector<std::string> Linhas() {
        std::vector<std::string> r;
        platform::db::MemTable& s = modulo->qContasSelec;
        // FormatarValor writes a decimal comma, so 70 shows as 70,00.
        for (s.First(); !s.Eof(); s.Next())
            r.push_back(s.FieldByName("COD_CLI").AsString() + ":" +
                        s.FieldByName("COD_CONTA").AsString() + ":" +
                        FormatarValor(s.FieldByName("VALOR").AsCurrency()));
        return r;
    }
    int64_t Mensalidades(int cliente) {
        auto r = banco.Consultar("select count(*) from contasr where cr_cli = " +
                                 std::to_string(cliente));
        return platform::db::ValueToInt64(r.rows.at(0).at(0));
    }
    // Returns the customer's highest bill code, which is the fee the run created when the customer
    // had none.
    int64_t CodigoCriado(int cliente) {
        auto r = banco.Consultar("select max(cr_codigo) from contasr where cr_cli = " +
                                 std::to_string(cliente));
        return platform::db::ValueToInt64(r.rows.at(0).at(0));
    }

    BancoTeste banco;
    std::unique_ptr<Tdm> modulo;
};

// All six of reseller 6 are released on 5 Mar. GIL belongs to reseller 7, and an April window
// finds no one.
TEST_F(Selecao, ListsOnlyTheSignedInResellersReleasedCustomers) {
    AbrirLiberacoes();
    EXPECT_EQ(modulo->qLiberacoes.RecordCount(), 6);
    EXPECT_FALSE(modulo->qLiberacoes.Locate("COD_CLI", int64_t{307}));
    AbrirLiberacoes(Data(1, 4, 2025), Data(30, 4, 2025));
    EXPECT_EQ(modulo->qLiberacoes.RecordCount(), 0);
}

TEST_F(Selecao, EachCustomerBringsItsOldestPendingFeeOrNone) {
    AbrirLiberacoes();
    // Customers are ticked out of order, with 305 first. Ana's oldest unpaid fee is bill 31 (Dec
    // 2024, 90), not 32. Eva's bill 35 is due 25 Mar, after the period, and still counts. 70 + 90
    // = 160.
    const SelecaoLiberacoes s = Selecionar({305, 301, 302, 304, 306});
    // Both error strings are empty, meaning neither fee creation nor gathering failed.
    EXPECT_EQ(s.erroMensalidade, "");
    EXPECT_EQ(s.erroSelecao, "");
    // Tick order; Bruno and Fabio paid this month, Diego's fee is worth nothing.
    EXPECT_EQ(Linhas(), (std::vector<std::string>{"305:35:70,00", "301:31:90,00"}));
    EXPECT_EQ(s.total, Reais(160));
    // No customer got a new fee: each month has one already.
    for (int c : {301, 302, 304, 305, 306}) EXPECT_EQ(Mensalidades(c), 1 + (c == 301)) << c;

    platform::db::MemTable& sel = modulo->qContasSelec;
    ASSERT_TRUE(sel.Locate("COD_CLI", int64_t{301}));
    EXPECT_EQ(sel.FieldByName("CLIENTE").AsString(), "ANA");
    // The selection row carries the bill's own due date and the customer's name from clientes.
    EXPECT_EQ(sel.FieldByName("VENCIMENTO").AsDateTime(), Data(10, 12, 2024));
    EXPECT_EQ(sel.FieldByName("PAGO").AsString(), "NÃO");
    EXPECT_TRUE(sel.FieldByName("PAGAR").IsNull());
}

// Carla (303) has no fee and payment day 0. The created fee is due 5 Mar 2025, the same day as her
// release, with type 3 and parcel 998.
TEST_F(Selecao, CustomerWithoutFeeGetsTheMonthsFeeOnceAndBilledAtOnce) {
    AbrirLiberacoes();
    SelecaoLiberacoes s = Selecionar({303});
    EXPECT_EQ(s.erroMensalidade, "");
    ASSERT_EQ(Mensalidades(303), 1);
    const int64_t criada = CodigoCriado(303);
    EXPECT_EQ(Linhas(), std::vector<std::string>{"303:" + std::to_string(criada) + ":89,90"});
    auto r = banco.Consultar(
        "select cr_datavenc, cr_valor, cod_tipo_titulo, cr_parcela from contasr where cr_cli = "
        "303");
    EXPECT_EQ(platform::db::ValueToDateTime(r.rows[0][0]), Data(5, 3, 2025));
    EXPECT_EQ(platform::db::ValueToInt64(r.rows[0][2]), 3);
    EXPECT_EQ(platform::db::ValueToInt64(r.rows[0][3]), 998);

    // A second run with the end date before the new fee's due day neither creates another
    // fee nor loses the pending one.
    s = SelecionarContasLiberadas(*modulo, Marcar({303}), Data(1, 3, 2025), Data(3, 3, 2025));
    // 3 Mar is before the fee's 5 Mar due date, yet the count stays 1 and the same bill comes
    // back.
    EXPECT_EQ(Mensalidades(303), 1);
    EXPECT_EQ(Linhas(), std::vector<std::string>{"303:" + std::to_string(criada) + ":89,90"});
}

TEST_F(Selecao, CustomerTickedTwiceIsBilledOnce) {
    // A second release row with another tax number lists Ana twice.
    banco.Executar(
        "insert into liberacoes_lanc (codigo, cod_cli, cpnj, data_liberacao, data_vencimento) "
        "values (900, 301, 'outro', '2025-03-06', '2025-04-06')");
    AbrirLiberacoes();
    std::vector<int> linhas;
    platform::db::Query& q = modulo->qLiberacoes;
    // Both of Ana's record numbers are collected and passed, as two ticked rows would be.
    for (q.First(); !q.Eof(); q.Next())
        if (q.FieldByName("COD_CLI").AsInteger() == 301) linhas.push_back(q.RecNo());
    ASSERT_EQ(linhas.size(), 2u);
    const SelecaoLiberacoes s =
        SelecionarContasLiberadas(*modulo, linhas, Data(1, 3, 2025), Data(15, 3, 2025));
    // One row and a total of 90: the duplicate tick adds nothing.
    EXPECT_EQ(Linhas(), std::vector<std::string>{"301:31:90,00"});
    EXPECT_EQ(s.total, Reais(90));
}

// Only Ana and Carla are released in April. Ana's row is gathered first; reading Carla's fee with
// day 31 then fails. So erroSelecao is set, Carla gets no fee, and Ana's row stays.
TEST_F(Selecao, FeeThatCannotBeDatedEndsTheGatheringKeepingEarlierRows) {
    // Day 31 does not exist in April: reading the fee raises.
    banco.Executar("update clientes set contr_diapgto = 31 where codigo = 303");
    banco.Executar(
        "update liberacoes_lanc set data_liberacao = '2025-04-05' where cod_cli in (301, 303)");
    AbrirLiberacoes(Data(1, 4, 2025), Data(30, 4, 2025));
    const SelecaoLiberacoes s =
        SelecionarContasLiberadas(*modulo, Marcar({301, 303}), Data(1, 4, 2025), Data(30, 4, 2025));
    // erroMensalidade stays empty because the failure is reported as a gathering error, not a
    // fee-creation one.
    EXPECT_EQ(s.erroMensalidade, "");
    EXPECT_FALSE(s.erroSelecao.empty());
    EXPECT_EQ(Linhas(), std::vector<std::string>{"301:31:90,00"});
    EXPECT_EQ(Mensalidades(303), 0);
}

// The connection is closed after the rows are marked, so the run fails while loading the bills.
// erroSelecao carries the prefix, the selection is empty, and Carla, who had no fee, still has
// none.
TEST_F(Selecao, FailedSearchCreatesNoFee) {
    AbrirLiberacoes();
    const std::vector<int> linhas = Marcar({303});
    modulo->FConexao.Close();
    const SelecaoLiberacoes s =
        SelecionarContasLiberadas(*modulo, linhas, Data(1, 3, 2025), Data(15, 3, 2025));
    EXPECT_EQ(s.erroSelecao.rfind("Erro ao carregar as contas", 0), 0u) << s.erroSelecao;
    EXPECT_TRUE(Linhas().empty());
    EXPECT_EQ(Mensalidades(303), 0);
}

// CarregarRevenda(6) returns the code it loaded and supplies the trade name that appears as NOME.
TEST_F(Selecao, SummaryRowOfTheRun) {
    AbrirLiberacoes();
    ASSERT_EQ(modulo->CarregarRevenda(6), 6);
    const SelecaoLiberacoes s = Selecionar({301, 305});
    GravarResumoLiberacoes(*modulo, s.total, Data(1, 3, 2025), Data(15, 3, 2025));
    platform::db::MemTable& r = modulo->qTempPagamento;
    ASSERT_EQ(r.RecordCount(), 1);
    EXPECT_EQ(r.FieldByName("NOME").AsString(), "ALFA AUTOMAÇÃO");
    EXPECT_EQ(r.FieldByName("QTD_TOTAL_CLI").AsInteger(), 6);
    // QTD_LIB_CLI counts the two ticked customers, while QTD_TOTAL_CLI is the module's
    // Qtd_Clientes.
    EXPECT_EQ(r.FieldByName("QTD_LIB_CLI").AsInteger(), 2);
    EXPECT_EQ(r.FieldByName("TOTAL_GERAL_CLI").AsCurrency(), Reais(469.90));
    EXPECT_EQ(r.FieldByName("TOTAL_PAGAR_CLI").AsCurrency(), Reais(160));
    // 64 is 160 at 40 percent. DATA_PAGAR is payment day 20 in the period's month.
    EXPECT_EQ(r.FieldByName("TOTAL_REPASSE").AsCurrency(), Reais(64));
    EXPECT_EQ(r.FieldByName("DATA_PAGAR").AsDateTime(), Data(20, 3, 2025));
    EXPECT_DOUBLE_EQ(r.FieldByName("COMISSAO").AsFloat(), 40);
    EXPECT_EQ(r.FieldByName("PERIODO").AsString(), "01/03/2025 - 15/03/2025");

    // A second summary replaces the first; the share keeps four decimals.
    modulo->comissao_Revenda = 33.33;
    GravarResumoLiberacoes(*modulo, Reais(123.45), Data(1, 3, 2025), Data(15, 3, 2025));
    ASSERT_EQ(r.RecordCount(), 1);
    // 123.45 at 33.33 percent is 41.145885, kept to four decimals as 41.1459.
    EXPECT_EQ(r.FieldByName("TOTAL_REPASSE").AsCurrency(), Reais(41.1459));
}

// Day 31 cannot be encoded in April, so the call throws and the summary table is either never
// opened or left empty.
TEST_F(Selecao, PaymentDayMissingInTheMonthWritesNoSummary) {
    modulo->Dia_pg_Revenda = 31;
    EXPECT_ANY_THROW(
        GravarResumoLiberacoes(*modulo, Reais(10), Data(1, 4, 2025), Data(30, 4, 2025)));
    EXPECT_TRUE(!modulo->qTempPagamento.Active() || modulo->qTempPagamento.IsEmpty());
}

}  // namespace
