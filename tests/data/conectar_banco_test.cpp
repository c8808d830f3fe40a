/*
 * These tests cover connection setup. They check how a connection text is split into server and
 * database, and how a Tdm's FConexao is opened, either from an explicit path or from the NOME
 * entry of Login.ini in the working directory. ConectarBanco reports through a string
 * out-parameter: the string is emptied on success, and on failure it starts with "Erro na conexão
 * com BD" and a CR. The tests also check the order of the parameters, reconnecting an open
 * connection, the creation of a missing Login.ini, and the single attachment that outlives
 * Login.ini sessions. A last test checks that two concurrent calls each get their own result.
 */
#include "data/conectar_banco.h"

#include <gtest/gtest.h>

#include <iterator>
#include <thread>
#include <utility>

#include "data/helpers.h"
#include "data/settings.h"
#include "tests/data/banco_teste.h"
#include "tests/support/temp_dir.h"

namespace {

// As the cases show, the text is split at its first colon. A one-letter prefix, in either case, is
// treated as a drive: the server becomes localhost and the whole text is the database. Text with
// no colon, or with a leading colon, gives an empty server.
TEST(InterpretarTextoConexao, FormasDoTexto) {
    struct Caso {
        const char* texto;
        const char* servidor;
        const char* banco;
    };
    const Caso casos[] = {
        {"servidor:C:\\dados\\base.fdb", "servidor", "C:\\dados\\base.fdb"},
        {"10.0.0.5:/dados/base.fdb", "10.0.0.5", "/dados/base.fdb"},
        {"C:\\dados\\base.fdb", "localhost", "C:\\dados\\base.fdb"},
        {"x:/dados/base.fdb", "localhost", "x:/dados/base.fdb"},
        {"/dados/base.fdb", "", "/dados/base.fdb"},
        {":/dados/base.fdb", "", "/dados/base.fdb"},
        {"", "", ""},
    };
    for (const auto& c : casos) {
        // Labels each failure with its input, so the failing case can be found.
        SCOPED_TRACE(c.texto);
        const TextoConexao r = InterpretarTextoConexao(c.texto);
        EXPECT_EQ(r.servidor, c.servidor);
        EXPECT_EQ(r.banco, c.banco);
    }
}

TEST(ConectarBanco, AbreReabreEPassaOsParametrosEmOrdem) {
    BancoTeste banco;
    Tdm modulo;
    std::string erro = "antigo";
    ASSERT_TRUE(ConectarBanco(modulo.FConexao, banco.Caminho(), erro)) << erro;
    EXPECT_EQ(erro, "");

    // Every name with its value, in order: a value the embedded engine ignores (driver,
    // protocol, password) still reaches a database server as written here.
    const std::pair<std::string, std::string> esperados[] = {
        {"DriverID", "FB"},      {"Database", banco.Caminho()},
        {"User_name", "SYSDBA"}, {"Password", AppSettings().DatabasePassword},
        {"Protocol", "TCPIP"},   {"Server", ""},
        {"Port", "3050"},
    };
    const auto& itens = modulo.FConexao.Params.Items();
    // Checking the size first rules out extra or missing parameters before they are compared by
    // position.
    ASSERT_EQ(itens.size(), std::size(esperados));
    for (size_t i = 0; i < std::size(esperados); ++i) {
        SCOPED_TRACE(esperados[i].first);
        EXPECT_EQ(itens[i].first, esperados[i].first);
        EXPECT_EQ(itens[i].second, esperados[i].second);
    }
    // A non-empty password keeps the Password comparison above from passing on two empty strings.
    EXPECT_FALSE(AppSettings().DatabasePassword.empty());

    // A second call on an open connection reconnects.
    EXPECT_TRUE(ConectarBanco(modulo.FConexao, banco.Caminho(), erro));
    EXPECT_EQ(erro, "");
    EXPECT_TRUE(modulo.FConexao.Connected());
}

TEST(ConectarBanco, LoginIniAusenteECriadoComNomeVazio) {
    test_support::TempDir pasta;
    // The one-argument overload looks for Login.ini in the current directory, so the test switches
    // into an empty temporary folder.
    test_support::ScopedWorkingDir dir(pasta.Path());
    Tdm modulo;
    std::string erro;
    EXPECT_FALSE(ConectarBanco(modulo.FConexao, erro));
    EXPECT_EQ(erro.rfind("Erro na conexão com BD\r", 0), 0u) << erro;
    EXPECT_GT(erro.size(), std::string("Erro na conexão com BD\r").size());
    EXPECT_NE(erro.rfind("Erro na conexão com BD\r\n", 0), 0u);  // CR alone
    EXPECT_FALSE(modulo.FConexao.Connected());

    // After the failure a Login.ini must exist, with a [SERVIDOR] section and a NOME= key.
    const std::string ini = test_support::ReadFile(pasta.File("Login.ini"));
    EXPECT_NE(ini.find("[SERVIDOR]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("NOME="), std::string::npos) << ini;
}

TEST(ConectarBanco, LeOTextoDoLoginIni) {
    BancoTeste banco;  // also the working directory
    // NOME holds only the database path, with nothing for a server.
    test_support::WriteFile(banco.Pasta() + "/Login.ini",
                            "[SERVIDOR]\nNOME=" + banco.Caminho() + "\n");
    Tdm modulo;
    std::string erro;
    EXPECT_TRUE(ConectarBanco(modulo.FConexao, erro)) << erro;
    EXPECT_EQ(erro, "");
}

TEST(ConectarBanco, BancoDoLoginIniFicaAbertoEntreSessoes) {
    BancoTeste banco;  // also the working directory
    test_support::WriteFile(banco.Pasta() + "/Login.ini",
                            "[SERVIDOR]\nNOME=" + banco.Caminho() + "\n");
    // The query skips system attachments and the counting connection itself, so it counts only the
    // other connections.
    const std::string outras =
        "select count(*) from mon$attachments where mon$system_flag = 0 and mon$attachment_id "
        "<> current_connection";
    // Each count opens a fresh connection of its own.
    auto contar = [&] {
        platform::db::Connection c;
        c.Params.Add("Database", banco.Caminho());
        c.Params.Add("User_Name", "SYSDBA");
        c.Open();
        return std::get<int64_t>(c.Execute(outras).rows.at(0).at(0));
    };
    const int64_t antes = contar();  // the fixture's own
    for (int sessao = 0; sessao < 2; ++sessao) {
        Tdm modulo;
        std::string erro;
        ASSERT_TRUE(ConectarBanco(modulo.FConexao, erro)) << erro;
    }
    // One attachment outlives the sessions, and only one however many signed in.
    EXPECT_EQ(contar(), antes + 1);
}

TEST(ConectarBanco, ArquivoQueNaoEBancoDaOTextoDeFalha) {
    BancoTeste banco;
    const std::string falso = banco.Pasta() + "/nao_e_banco.fdb";
    // A file with an .fdb name but text inside, so opening it fails in the engine rather than on a
    // missing file.
    test_support::WriteFile(falso, "isto não é um banco de dados\n");
    Tdm modulo;
    std::string erro;
    ASSERT_TRUE(ConectarBanco(modulo.FConexao, banco.Caminho(), erro));
    // A failed attempt after a good one leaves the connection closed.
    EXPECT_FALSE(ConectarBanco(modulo.FConexao, falso, erro));
    EXPECT_EQ(erro.rfind("Erro na conexão com BD\r", 0), 0u) << erro;
    EXPECT_FALSE(modulo.FConexao.Connected());
    // A path that does not exist gives the same error prefix.
    EXPECT_FALSE(ConectarBanco(modulo.FConexao, banco.Pasta() + "/nao_existe.fdb", erro));
    EXPECT_EQ(erro.rfind("Erro na conexão com BD\r", 0), 0u) << erro;
}

}  // namespace

namespace {

TEST(ConectarBanco, DuasSessoesAoMesmoTempoCadaUmaComSeuTexto) {
    BancoTeste banco;
    Tdm boa, ruim;
    // erroBoa starts out non-empty, so success must actively clear it.
    std::string erroBoa = "x", erroRuim;
    bool conectouBoa = false, conectouRuim = true;
    // The two calls run at the same time. One must succeed with an empty error, and the other must
    // fail with its own error.
    std::thread a([&] { conectouBoa = ConectarBanco(boa.FConexao, banco.Caminho(), erroBoa); });
    std::thread b([&] {
        conectouRuim = ConectarBanco(ruim.FConexao, banco.Pasta() + "/nao_existe.fdb", erroRuim);
    });
    a.join();
    b.join();
    EXPECT_TRUE(conectouBoa);
    EXPECT_EQ(erroBoa, "");
    EXPECT_FALSE(conectouRuim);
    EXPECT_EQ(erroRuim.rfind("Erro na conexão com BD\r", 0), 0u) << erroRuim;
}

}  // namespace
