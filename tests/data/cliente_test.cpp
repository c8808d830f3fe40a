// Customer record, monthly fee and payment-batch code against a fresh database.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "data/lote_pag_conv.h"
#include "tests/data/banco_teste.h"

using platform::db::DateTime;
using platform::db::Money;

namespace {

// Every test gets a fresh BancoTeste database with resellers 6 and 7 and two customers. Customer
// 301 belongs to reseller 7, with fee 89.90 and payment day 0. Customer 302 belongs to reseller 6,
// with fee 120 and payment day 31. The fee tests below depend on these two payment days.
class Cliente : public ::testing::Test {
  protected:
    void SetUp() override {
        banco.Executar("insert into clientejuridico (codigo, fantasia) values (6, 'Seis')");
        banco.Executar("insert into clientejuridico (codigo, fantasia) values (7, 'Sete')");
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio, contr_valor, contr_diapgto) values "
            "(301, 'Ana', 7, 89.90, 0)");
        banco.Executar(
            "insert into clientes (codigo, nome, cod_convenio, contr_valor, contr_diapgto) values "
            "(302, 'Bia', 6, 120, 31)");
    }
    // Counts contasr through the test's own connection rather than the module's queries, so it
    // shows what was actually stored.
    int ContarContas() {
        platform::db::Result r = banco.Consultar("select count(*) from contasr");
        return static_cast<int>(platform::db::ValueToInt64(r.rows.at(0).at(0)));
    }
    BancoTeste banco;
};

// For code -1 the result is 0 and qCadCli is open but empty, while qConvenio still lists both
// resellers and sits on the first. For 301 the result is 1 and qConvenio is on customer 301's
// reseller, 7.
TEST_F(Cliente, SelecionarClienteNovoEExistente) {
    auto m = banco.NovoModulo();
    EXPECT_EQ(m->SelecionarCliente(-1), 0);
    EXPECT_TRUE(m->qCadCli.Active());
    EXPECT_TRUE(m->qCadCli.IsEmpty());
    EXPECT_EQ(m->qConvenio.RecNo(), 1);
    EXPECT_EQ(m->qConvenio.RecordCount(), 2);

    EXPECT_EQ(m->SelecionarCliente(301), 1);
    EXPECT_EQ(m->qCadCli.FieldByName("NOME").AsString(), "Ana");
    EXPECT_EQ(m->qConvenio.FieldByName("CODIGO").AsInteger(), 7);
    EXPECT_EQ(m->DM_Erro, "");
}

// Dropping clientejuridico makes the reseller query fail after the customer query has already
// succeeded. The earlier "anterior" text must be replaced by the method tag and CRLF, with the
// database's own message after it.
TEST_F(Cliente, SelecionarClienteComFalhaDizOndeFoi) {
    auto m = banco.NovoModulo();
    banco.Executar("drop table clientejuridico");
    m->DM_Erro = "anterior";
    // The customer row was read before the reseller list failed: its count is the result.
    EXPECT_EQ(m->SelecionarCliente(301), 1);
    EXPECT_EQ(m->DM_Erro.rfind("Erro em [SelecionarCliente]\r\n", 0), 0u) << m->DM_Erro;
    EXPECT_GT(m->DM_Erro.size(), std::string("Erro em [SelecionarCliente]\r\n").size());
    EXPECT_FALSE(m->qConvenio.Active());
}

// Payment day 0 with reference date 17 March 2025 gives a due date of 5 March 2025. The fixed
// columns are expected as: parcela 998, type 3, filial 1 and marcado "N". The message ends with
// Nome_Usuario, baixado stays null and cr_codigo is positive.
TEST_F(Cliente, CriarContaCliDiaZeroVenceNoDia5) {
    auto m = banco.NovoModulo();
    m->Nome_Usuario = "ana";
    ASSERT_TRUE(m->CriarContaCli(301, DateTime::EncodeDate(2025, 3, 17)));
    auto r = banco.Consultar(
        "select cr_cli, cr_datavenc, cr_dataemis, cr_valor, cr_parcela, cod_tipo_titulo, "
        "cr_filial, cr_marcado, cr_atendente, usuario_boleto, msg_bol_atualizado, cr_cupom, "
        "baixado, cr_codigo from contasr");
    ASSERT_EQ(r.rows.size(), 1u);
    const auto& l = r.rows[0];
    using platform::db::ValueToDateTime;
    using platform::db::ValueToInt64;
    using platform::db::ValueToMoney;
    // std::get throws when the column is not held as a string, so a null or numeric value fails
    // the test here.
    auto texto = [](const platform::db::Value& v) { return std::get<std::string>(v); };
    EXPECT_EQ(ValueToInt64(l[0]), 301);
    EXPECT_EQ(ValueToDateTime(l[1]), DateTime::EncodeDate(2025, 3, 5));
    EXPECT_EQ(ValueToDateTime(l[2]), DateTime::Today());
    EXPECT_EQ(ValueToMoney(l[3]), Money::FromDouble(89.90));
    EXPECT_EQ(ValueToInt64(l[4]), 998);
    EXPECT_EQ(ValueToInt64(l[5]), 3);
    EXPECT_EQ(ValueToInt64(l[6]), 1);
    EXPECT_EQ(texto(l[7]), "N");
    EXPECT_EQ(texto(l[8]), "GER.MENS");
    EXPECT_EQ(texto(l[9]), "REVENDA.ONLINE");
    EXPECT_EQ(texto(l[10]), "MENSALIDADE GERADA ana");
    EXPECT_EQ(ValueToInt64(l[11]), 0);
    EXPECT_TRUE(platform::db::IsNull(l[12]));
    EXPECT_GT(ValueToInt64(l[13]), 0);
}

// Customer 302 pays on day 31. For May the due date is 31 May 2025 and the value is the contract's
// 120.
TEST_F(Cliente, CriarContaCliDia31) {
    auto m = banco.NovoModulo();
    // April has no 31st: the error reaches the caller and nothing is inserted.
    EXPECT_ANY_THROW(m->CriarContaCli(302, DateTime::EncodeDate(2025, 4, 10)));
    EXPECT_EQ(ContarContas(), 0);
    // qryAux must be closed even though the exception escaped, since other module methods reuse
    // it.
    EXPECT_FALSE(m->qryAux.Active());
    ASSERT_TRUE(m->CriarContaCli(302, DateTime::EncodeDate(2025, 5, 2)));
    auto r = banco.Consultar("select cr_datavenc, cr_valor from contasr");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(platform::db::ValueToDateTime(r.rows[0][0]), DateTime::EncodeDate(2025, 5, 31));
    EXPECT_EQ(platform::db::ValueToMoney(r.rows[0][1]), Money::FromDouble(120));
}

TEST_F(Cliente, CriarContaCliSemCodigo) {
    Tdm m;  // not even connected: cod_cli 0 never reaches the database
    m.DM_Erro = "anterior";
    // The result is false and DM_Erro is overwritten, not appended to.
    EXPECT_FALSE(m.CriarContaCli(0, DateTime::EncodeDate(2025, 5, 2)));
    EXPECT_EQ(m.DM_Erro, "Sem COD_CLI");
}

// A check constraint that rejects parcela 998 makes the insert fail inside the database. The
// method must return false rather than throw, report the cause after its prefix, and leave contasr
// empty.
TEST_F(Cliente, CriarContaCliFalhaNaGravacao) {
    auto m = banco.NovoModulo();
    banco.Executar(
        "alter table contasr add constraint ck_sem_mensalidade check (cr_parcela <> 998)");
    EXPECT_FALSE(m->CriarContaCli(301, DateTime::EncodeDate(2025, 5, 2)));
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao criar a mensalidade ", 0), 0u) << m->DM_Erro;
    EXPECT_EQ(ContarContas(), 0);
}

// With an empty pag_conv the code is 1. After codes 1 to 7 exist it is 8, one above the highest
// code.
TEST_F(Cliente, CodCabPagVazioEDepoisDoMaior) {
    auto m = banco.NovoModulo();
    EXPECT_EQ(m->CodCabPag(), 1);
    for (int cab = 1; cab <= 7; ++cab)
        banco.Executar("insert into pag_conv (cod_id, cod_cab, cod_conta) values (0, " +
                       std::to_string(cab) + ", 1)");
    EXPECT_EQ(m->CodCabPag(), 8);
    EXPECT_FALSE(m->qryAux.Active());
}

// 2147483647 is the largest int32, so the highest code plus one cannot be represented. The result
// must be 0 with an error, not a wrapped or restarted code.
TEST_F(Cliente, CodCabPagSemCodigoLivreDevolveZeroEmVezDeVoltarAoInicio) {
    banco.Executar("insert into pag_conv (cod_id, cod_cab, cod_conta) values (0, 2147483647, 1)");
    auto m = banco.NovoModulo();
    EXPECT_EQ(m->CodCabPag(), 0);
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao gerar o CodCabPag ", 0), 0u) << m->DM_Erro;
}

// A batch of one pag_conv row per code, written the way the payment screens write theirs.
int32_t LoteDeUmaLinha(Tdm& m) {
    // The callback receives the code the batch chose and writes through m's own qryAux, so the row
    // goes over m's connection. GravarLotePagConv returns that code, or 0 when it gave none.
    return GravarLotePagConv(m, [&](int32_t id_cab) {
        // Close and Clear come first because qryAux may still hold another statement or an open
        // result.
        m.qryAux.Close();
        m.qryAux.SQL.Clear();
        m.qryAux.SQL.Add("insert into pag_conv (cod_id, cod_cab, cod_conta) values (0, :cab, 1)");
        m.qryAux.ParamByName("cab").SetAsInteger(id_cab);
        m.qryAux.ExecSQL();
    });
}

TEST_F(Cliente, LotesSimultaneosNuncaRecebemOMesmoCodigo) {
    // Each session's batch takes its code while the other's rows are not yet written.
    auto a = banco.NovoModulo();
    auto b = banco.NovoModulo();
    // Both threads make 100 batches each, on separate modules and so on separate connections.
    constexpr int kPorSessao = 100;
    std::vector<int> codigosA, codigosB;
    std::thread ta([&] {
        for (int i = 0; i < kPorSessao; ++i) codigosA.push_back(LoteDeUmaLinha(*a));
    });
    std::thread tb([&] {
        for (int i = 0; i < kPorSessao; ++i) codigosB.push_back(LoteDeUmaLinha(*b));
    });
    ta.join();
    tb.join();
    EXPECT_EQ(a->DM_Erro + b->DM_Erro, "");
    // A set drops duplicates, so a size of 200 together with a lowest code of 1 and a highest of
    // 200 means the codes filled 1..200 with no gap.
    std::set<int> todos(codigosA.begin(), codigosA.end());
    todos.insert(codigosB.begin(), codigosB.end());
    EXPECT_EQ(todos.size(), 2u * kPorSessao);  // no code twice, no 0
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), 2 * kPorSessao);  // the highest code plus one, every time
    // In the table itself, as many distinct cod_cab values as rows means no two batches wrote
    // under one code.
    platform::db::Result r =
        banco.Consultar("select count(distinct cod_cab), count(*) from pag_conv");
    EXPECT_EQ(platform::db::ValueToInt64(r.rows.at(0).at(0)), 2 * kPorSessao);
    EXPECT_EQ(platform::db::ValueToInt64(r.rows.at(0).at(1)), 2 * kPorSessao);

    // Rows another program posted above them move the next code past them.
    banco.Executar("insert into pag_conv (cod_id, cod_cab, cod_conta) values (0, 1000, 1)");
    // Session a's last code was at most 200, yet it now gets 1001, which is the table's highest
    // code plus one.
    EXPECT_EQ(LoteDeUmaLinha(*a), 1001);
}

// The callback inserts a row under code 1 and then throws. The exception must pass through
// unchanged.
TEST_F(Cliente, LoteQueFalhaNaoGravaNadaELiberaOCodigo) {
    auto m = banco.NovoModulo();
    EXPECT_THROW(GravarLotePagConv(*m,
                                   [&](int32_t id_cab) {
                                       EXPECT_EQ(id_cab, 1);
                                       m->qryAux.Close();
                                       m->qryAux.SQL.Clear();
                                       m->qryAux.SQL.Add(
                                           "insert into pag_conv (cod_id, cod_cab, cod_conta) "
                                           "values (0, 1, 1)");
                                       m->qryAux.ExecSQL();
                                       throw std::runtime_error("disco cheio");
                                   }),
                 std::runtime_error);
    // No open transaction and an empty table together show that the row was undone rather than
    // committed.
    EXPECT_FALSE(m->FConexao.InTransaction());
    EXPECT_EQ(banco.Consultar("select count(*) from pag_conv").rows.at(0).at(0),
              platform::db::Value(int64_t{0}));
    // The lock is free and the code was not taken: the next batch, of another session, gets it.
    auto outro = banco.NovoModulo();
    EXPECT_EQ(LoteDeUmaLinha(*outro), 1);
    // A batch that writes no row takes no code either.
    EXPECT_EQ(GravarLotePagConv(*m, [](int32_t) {}), 2);
    EXPECT_EQ(LoteDeUmaLinha(*m), 2);
}

// The callback must not run at all. The same session's later success shows the lock was released
// on this refusal.
TEST_F(Cliente, LoteSemCodigoLivreRecusaSemGravarESoltaATrava) {
    banco.Executar("insert into pag_conv (cod_id, cod_cab, cod_conta) values (0, 2147483647, 1)");
    auto m = banco.NovoModulo();
    bool gravou = false;
    EXPECT_EQ(GravarLotePagConv(*m, [&](int32_t) { gravou = true; }), 0);
    EXPECT_FALSE(gravou);
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao gerar o CodCabPag ", 0), 0u) << m->DM_Erro;
    EXPECT_FALSE(m->FConexao.InTransaction());
    // Once codes are free again, the same session's next batch goes through.
    banco.Executar("delete from pag_conv");
    EXPECT_EQ(LoteDeUmaLinha(*m), 1);
}

TEST_F(Cliente, LoteSemTravaNemConexaoDizPorQueERecusa) {
    auto m = banco.NovoModulo();
    // Without the lock table the batch is refused, and the message must name that table.
    banco.Executar("drop table pag_conv_trava");
    bool gravou = false;
    EXPECT_EQ(GravarLotePagConv(*m, [&](int32_t) { gravou = true; }), 0);
    EXPECT_FALSE(gravou);
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao gerar o CodCabPag ", 0), 0u) << m->DM_Erro;
    EXPECT_NE(m->DM_Erro.find("PAG_CONV_TRAVA"), std::string::npos) << m->DM_Erro;
    EXPECT_FALSE(m->FConexao.InTransaction());

    // Clearing DM_Erro first means the prefix check below can only pass if the closed-connection
    // refusal wrote its own message.
    m->DM_Erro.clear();
    m->FConexao.Close();
    EXPECT_EQ(GravarLotePagConv(*m, [&](int32_t) { gravou = true; }), 0);
    EXPECT_FALSE(gravou);
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao gerar o CodCabPag ", 0), 0u) << m->DM_Erro;
}

}  // namespace
