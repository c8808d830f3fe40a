// Sign-in and password change against a fresh database.
#include <gtest/gtest.h>

#include "tests/data/banco_teste.h"

namespace {

// Each test gets a fresh database through the fixture's member, seeded in SetUp with two
// resellers, one configuration row, one customer and a set of users, each user built for one
// branch of ValidarLogin.
class Login : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reseller 6 stores 0 for payment day and commission, yet its users expect 10 and 50, so
        // zeros are read as unset and replaced by those defaults.
        banco.Executar(
            "insert into clientejuridico (codigo, fantasia, cnpj, dia_pgto, comissao) values "
            "(6, 'Seis', '11222333000181', 0, 0)");
        banco.Executar(
            "insert into clientejuridico (codigo, fantasia, cnpj, dia_pgto, comissao) values "
            "(7, 'Sete', '22333444000155', 15, 30)");
        banco.Executar("insert into configuracao (cod_config, jurogeral) values (1, 2.5)");
        // Customer 100's cpf equals reseller 6's cnpj and its cod_convenio is 6, which is why
        // reseller 6's users expect Cod_Cli_Conv 100.
        banco.Executar(
            "insert into clientes (codigo, nome, razao_social, cpf, cod_cidade, cod_convenio) "
            "values (100, 'Revenda Seis', 'Seis Ltda', '11222333000181', 4, 6)");
        Usuario(1, "ana", "abc", 6, "N", "N");
        Usuario(123, "joao", "x", 7, "N", "N");
        // Named "123" while user 123 exists, so the cases can show that an all-digit login is
        // looked up by code and never reaches this row.
        Usuario(5, "123", "d", 6, "N", "N");
        Usuario(9, "inativo", "abc", 6, "N", "S");
        // Only an uppercase "S" asks for a new password; this lowercase flag must leave
        // xTrocarSenha false.
        Usuario(10, "bia", "abc", 6, "s", "N");
        Usuario(11, "caio", "abc", 6, "S", "N");
        // Reseller 8 has no clientejuridico row, so this user keeps the defaults and gets no own
        // customer.
        Usuario(12, "dora", "abc", 8, "N", "N");
        // An empty inativo is stored as null by Usuario, and the cases expect null to count as
        // active.
        Usuario(13, "eva", "abc", 6, "N", "");
        Usuario(14, kNome50, "abc", 6, "N", "N");
    }
    // usuario.NOME holds 50 characters.
    inline static const std::string kNome50 = std::string(49, 'z') + "é";
    inline static const std::string kNome51 = kNome50 + "z";
    // Trailing blanks past the column's length still match user 14.
    inline static const std::string kNome50Brancos = kNome50 + "   ";
    // Far beyond the column's length; the expected result is a plain rejection with no database
    // error.
    inline static const std::string kNome10000 = std::string(10000, 'z');
    // Stores the password through SenhaGravada, the same form ValidarLogin compares against, and
    // turns an empty inativo into a null Value.
    void Usuario(int codigo, const std::string& nome, const std::string& senha, int revenda,
                 const std::string& trocar, const std::string& inativo) {
        banco.Executar(
            "insert into usuario (codigo, nome, senha, cod_revenda, trocar_prim_acesso, inativo) "
            "values (?, ?, ?, ?, ?, ?)",
            {{int64_t{codigo}},
             {nome},
             {SenhaGravada(senha)},
             {int64_t{revenda}},
             {trocar},
             {inativo.empty() ? platform::db::Value() : platform::db::Value(inativo)}});
    }
    BancoTeste banco;
};

TEST_F(Login, CasosDeValidarLogin) {
    struct Caso {
        const char* usuario;
        const char* senha;
        bool aceito;
        int codUsuario, codRevenda, dia;
        double comissao;
        int codCliConv;
        bool trocar;
    };
    const Caso casos[] = {
        {"ana", "abc", true, 1, 6, 10, 50, 100, false},   // defaults 10 and 50
        {"1", "abc", true, 1, 6, 10, 50, 100, false},     // by code
        {"123", "x", true, 123, 7, 15, 30, 0, false},     // digits: by code, not by name
        {"123", "d", false, 123, 7, 0, 0, 0, false},      // the user named "123" is not found
        {"ana", "ABC", false, 1, 6, 0, 0, 0, false},      // wrong password keeps the user
        {"inativo", "abc", false, 0, 0, 0, 0, 0, false},  // inactive: like an unknown user
        {"ninguem", "abc", false, 0, 0, 0, 0, 0, false},
        {"bia", "abc", true, 10, 6, 10, 50, 100, false},  // "s" asks for nothing
        {"caio", "abc", true, 11, 6, 10, 50, 100, true},  // "S" asks for a new password
        {"dora", "abc", true, 12, 8, 10, 50, 0, false},   // no reseller row, no own customer
        {"eva", "abc", true, 13, 6, 10, 50, 100, false},  // empty INATIVO counts as 'N'
        // Names longer than the column are no user's: no database error, just no match.
        {kNome50.c_str(), "abc", true, 14, 6, 10, 50, 100, false},
        {kNome50Brancos.c_str(), "abc", true, 14, 6, 10, 50, 100, false},
        {kNome51.c_str(), "abc", false, 0, 0, 0, 0, 0, false},
        {kNome10000.c_str(), "abc", false, 0, 0, 0, 0, 0, false},
    };
    // A new module for each case keeps one case's session fields from leaking into the next.
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.usuario) + "/" + c.senha);
        auto m = banco.NovoModulo();
        // Seeded so that the checks below can tell whether ValidarLogin cleared DM_Erro or left it
        // alone.
        m->DM_Erro = "anterior";
        EXPECT_EQ(m->ValidarLogin(c.usuario, c.senha), c.aceito);
        EXPECT_EQ(m->Cod_Usuario, c.codUsuario);
        EXPECT_EQ(m->Cod_Revenda, c.codRevenda);
        EXPECT_EQ(m->Dia_pg_Revenda, c.dia);
        EXPECT_EQ(m->comissao_Revenda, c.comissao);
        EXPECT_EQ(m->Cod_Cli_Conv, c.codCliConv);
        EXPECT_EQ(m->xTrocarSenha, c.trocar);
        // Skipped for reseller 8: with no reseller row there is nothing that clears the message.
        if (c.codRevenda != 8 && c.aceito) {
            EXPECT_EQ(m->DM_Erro, "") << "CarregarRevenda clears it";
        }
        if (!c.aceito) {
            EXPECT_EQ(m->DM_Erro, "anterior");
        }
        // Whatever the outcome, all three queries must be closed when ValidarLogin returns.
        EXPECT_FALSE(m->qryAux.Active());
        EXPECT_FALSE(m->qryUserLogin.Active());
        EXPECT_FALSE(m->qRevenda.Active());
    }
}

TEST_F(Login, ClienteDeOutraRevendaComOMesmoCnpjNaoViraOClienteDaRevenda) {
    // Reseller 7 has no customer row of its own; reseller 6 has a customer with 7's tax
    // number. Taken for 7's own row it would turn payment on and be sent as the PIX payer.
    banco.Executar(
        "insert into clientes (codigo, nome, razao_social, cpf, cod_cidade, cod_convenio) "
        "values (200, 'Cliente da Seis', 'Cliente Ltda', '22333444000155', 9, 6)");
    // Customer 200 has reseller 7's tax number but cod_convenio 6, so a match on the tax number
    // alone would wrongly make it reseller 7's customer.
    auto m = banco.NovoModulo();
    ASSERT_TRUE(m->ValidarLogin("joao", "x"));
    EXPECT_EQ(m->Cod_Revenda, 7);
    EXPECT_EQ(m->Cnpj_Revenda, "22333444000155");
    EXPECT_EQ(m->Cod_Cli_Conv, 0);
    EXPECT_EQ(m->Cnpj_Cli_Conv, "");
    EXPECT_EQ(m->Nome_Cli_Conv, "");
    EXPECT_EQ(m->Cod_Cid_Cli_Conv, 0);
}

TEST_F(Login, PreencheOClienteDaRevendaEOJuroGeral) {
    auto m = banco.NovoModulo();
    ASSERT_TRUE(m->ValidarLogin("ana", "abc"));
    EXPECT_EQ(m->Nome_Usuario, "ana");
    EXPECT_EQ(m->Cnpj_Revenda, "11222333000181");
    EXPECT_EQ(m->Cnpj_Cli_Conv, "11222333000181");
    EXPECT_EQ(m->Nome_Cli_Conv, "Revenda Seis");
    EXPECT_EQ(m->Razao_Cli_Conv, "Seis Ltda");
    EXPECT_EQ(m->Cod_Cid_Cli_Conv, 4);
    EXPECT_EQ(m->pJurosGeral, 2.5);
}

// CodEmpresa chooses which configuracao row supplies pJurosGeral; a new module starts with 1.
TEST_F(Login, JuroGeralDaEmpresaDaSessao) {
    banco.Executar("insert into configuracao (cod_config, jurogeral) values (2, 4)");
    auto m = banco.NovoModulo();
    m->CodEmpresa = 2;
    ASSERT_TRUE(m->ValidarLogin("ana", "abc"));
    EXPECT_EQ(m->pJurosGeral, 4);
}

TEST_F(Login, CadaTentativaComecaSemPedirTrocaDeSenha) {
    auto m = banco.NovoModulo();
    ASSERT_TRUE(m->ValidarLogin("caio", "abc"));
    ASSERT_TRUE(m->xTrocarSenha);
    // A failed attempt clears the flag left by the earlier success.
    EXPECT_FALSE(m->ValidarLogin("caio", "errada"));
    EXPECT_FALSE(m->xTrocarSenha);
    ASSERT_TRUE(m->ValidarLogin("caio", "abc"));
    // Signing in as another user after caio must not carry over his request for a password change.
    EXPECT_TRUE(m->ValidarLogin("ana", "abc"));
    EXPECT_FALSE(m->xTrocarSenha);
}

TEST_F(Login, SemConfiguracaoJuroGeralZero) {
    banco.Executar("delete from configuracao");
    auto m = banco.NovoModulo();
    ASSERT_TRUE(m->ValidarLogin("ana", "abc"));
    EXPECT_EQ(m->pJurosGeral, 0);
}

// Dropping configuracao makes only the interest read fail, after the password and the reseller
// have been checked.
TEST_F(Login, FalhaDepoisDaSenhaMantemOResultado) {
    banco.Executar("drop table configuracao");
    auto m = banco.NovoModulo();
    EXPECT_TRUE(m->ValidarLogin("caio", "abc"));
    // rfind with position 0 checks that the text starts with the phrase, and the phrase is
    // followed by the database's detail.
    EXPECT_EQ(m->DM_Erro.rfind("Erro na validação do login\r\n", 0), 0u) << m->DM_Erro;
    // The customer is already filled, so the reseller and customer load before the interest read,
    // and a failure there does not undo them.
    EXPECT_EQ(m->Cod_Cli_Conv, 100);
    // Stays false although caio's row asks for a change.
    EXPECT_FALSE(m->xTrocarSenha);
}

TEST_F(Login, FalhaAoCarregarARevendaUsaOsPadroes) {
    banco.Executar("drop table clientejuridico");
    auto m = banco.NovoModulo();
    EXPECT_TRUE(m->ValidarLogin("ana", "abc"));
    // The reseller step fails, yet login succeeds with its defaults and the interest rate is still
    // read afterwards.
    EXPECT_EQ(m->DM_Erro.rfind("Erro ao carregar revenda \r\n", 0), 0u) << m->DM_Erro;
    EXPECT_EQ(m->Cnpj_Revenda, "");
    EXPECT_EQ(m->Dia_pg_Revenda, 10);
    EXPECT_EQ(m->comissao_Revenda, 50);
    EXPECT_EQ(m->Cod_Cli_Conv, 0);
    EXPECT_EQ(m->pJurosGeral, 2.5);
}

TEST_F(Login, CarregarRevendaUsaARevendaDaSessao) {
    auto m = banco.NovoModulo();
    m->Cod_Revenda = 7;
    m->DM_Erro = "anterior";
    // The argument is ignored here; the reseller loaded is the session's Cod_Revenda, 7, whose
    // code is returned and whose row stays open in qRevenda.
    EXPECT_EQ(m->CarregarRevenda(999), 7);
    EXPECT_EQ(m->DM_Erro, "");
    EXPECT_EQ(m->qRevenda.FieldByName("FANTASIA").AsString(), "Sete");
    m->Cod_Revenda = 42;
    // With a session reseller that has no row, the result is 0 whatever the argument.
    EXPECT_EQ(m->CarregarRevenda(7), 0);
}

TEST_F(Login, GravarTrocaSenhaGravaASenhaEmbaralhadaEDesligaATroca) {
    auto m = banco.NovoModulo();
    ASSERT_TRUE(m->ValidarLogin("caio", "abc"));
    ASSERT_TRUE(m->xTrocarSenha);
    m->GravarTrocaSenha("nova-senha");
    EXPECT_EQ(m->DM_Erro, "");

    // Reads back through the module's own qryAux to see the stored row itself.
    m->qryAux.SQL.Clear();
    m->qryAux.SQL.Add("select senha, trocar_prim_acesso from usuario where codigo = 11");
    m->qryAux.Open();
    // The stored password is SenhaGravada's form of the new one, not the plain text.
    EXPECT_EQ(m->qryAux.FieldByName("SENHA").AsString(), SenhaGravada("nova-senha"));
    EXPECT_NE(m->qryAux.FieldByName("SENHA").AsString(), "nova-senha");
    EXPECT_EQ(m->qryAux.FieldByName("TROCAR_PRIM_ACESSO").AsString(), "N");
    m->qryAux.Close();

    // A second module proves that the new password replaced the old one in the database, not only
    // in this session.
    auto outra = banco.NovoModulo();
    EXPECT_FALSE(outra->ValidarLogin("caio", "abc"));
    EXPECT_TRUE(outra->ValidarLogin("caio", "nova-senha"));
    EXPECT_FALSE(outra->xTrocarSenha);
}

}  // namespace
