// The sign-in guard's counts kept in the database: processes on one database (here two guards,
// each on a connection of its own) count as one, a process started anew finds the failures of
// the one before, and a database without the tables gets them.
#include "server/login/falhas_no_banco.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "tests/db/temp_database.h"
#include "tests/signin/sessao_teste.h"
#include "tests/signin/tentativa_teste.h"

namespace {

using std::chrono::milliseconds;
using Relogio = TentativasLogin::Relogio;
constexpr milliseconds kPasso(100);
constexpr milliseconds kMaximo(1000);

// A server process: its own guard, and its own connection to the database.
struct Processo {
    explicit Processo(const std::string& caminho,
                      FalhasNoBanco::Parede parede = std::chrono::system_clock::now)
        : banco(conexao, std::move(parede)) {
        conexao.Params.Add("Database", caminho);
        conexao.Params.Add("User_Name", "SYSDBA");
        conexao.Open();
    }
    long Tentar(const std::string& usuario, const std::string& endereco, bool certa,
                Relogio::time_point& agora) {
        return ::Tentar(guarda, usuario, endereco, certa, agora, &banco);
    }
    platform::db::Connection conexao;
    FalhasNoBanco banco;
    TentativasLogin guarda{kPasso, kMaximo};
};

class FalhasNoBancoTest : public ::testing::Test {
  protected:
    void SetUp() override { Limpar(); }
    void TearDown() override { Limpar(); }
    void Limpar() {
        for (const char* tabela : {"login_falhas", "login_entradas"})
            banco_.Executar(std::string("delete from ") + tabela);
    }
    const BancoDemo& banco_ = BancoDemo::Instancia();
};

TEST_F(FalhasNoBancoTest, TwoProcessesOnOneDatabaseWaitAsOne) {
    auto a = std::make_unique<Processo>(banco_.Caminho());
    auto b = std::make_unique<Processo>(banco_.Caminho());
    Relogio::time_point agora = Relogio::now();
    std::vector<long> esperas;
    for (int i = 0; i < 10; ++i)
        esperas.push_back(
            (i % 2 ? *b : *a).Tentar("ANA", "10.1.0." + std::to_string(i), false, agora));
    EXPECT_EQ(esperas, (std::vector<long>{0, 0, 0, 100, 200, 400, 800, 1000, 1000, 1000}));
    EXPECT_EQ(Inteiro(banco_.Executar("select falhas from login_falhas where chave = 'u=ANA'")
                          .rows.at(0)
                          .at(0)),
              10);

    // A process started anew (the one before died) finds them.
    a = std::make_unique<Processo>(banco_.Caminho());
    EXPECT_EQ(a->Tentar("ANA", "10.1.1.1", false, agora), 1000);

    // A right password through one forgets the name's failures for both.
    EXPECT_EQ(b->Tentar("ANA", "10.1.1.2", true, agora), 1000);
    EXPECT_EQ(a->Tentar("ANA", "10.1.1.3", false, agora), 0);
    // Known at an address through one, known to the other.
    Relogio::time_point antes = agora;
    b->Tentar("DIEGO", "10.2.0.1", true, antes);
    for (int i = 0; i < 5; ++i)
        (i % 2 ? *b : *a).Tentar("DIEGO", "10.2.1." + std::to_string(i), false, agora);
    EXPECT_EQ(a->Tentar("DIEGO", "10.2.0.1", true, agora), 0);
    EXPECT_GT(a->Tentar("DIEGO", "10.2.9.9", true, agora), 0);
    EXPECT_TRUE(
        banco_.Executar("select falhas from login_falhas where chave = 'u=ANA' and falhas > 1")
            .rows.empty());
}

// A process whose own count of a name is old enough to forget takes what the other processes
// counted since: its next attempt waits as theirs would, also when asked to start before its turn.
TEST_F(FalhasNoBancoTest, AnOldCountOfItsOwnGivesWayToWhatTheOthersCountedSince) {
    Processo a(banco_.Caminho()), b(banco_.Caminho());
    Relogio::time_point agora = Relogio::now();
    a.Tentar("ANA", "10.5.0.1", false, agora);
    agora += TentativasLogin::kEsquecer + std::chrono::seconds(1);
    std::vector<long> esperas;
    for (int i = 0; i < 5; ++i)
        esperas.push_back(b.Tentar("ANA", "10.5.1." + std::to_string(i), false, agora));
    EXPECT_EQ(esperas, (std::vector<long>{0, 0, 0, 100, 200}));
    // Its attempt, started at once as the sign-in does, waits for its turn.
    TentativaLogin proxima(a.guarda, "ANA", "10.5.2.1", {}, agora, &a.banco);
    EXPECT_EQ(proxima.Vez() - agora, milliseconds(400));
    EXPECT_FALSE(proxima.Comecar(agora));
    EXPECT_TRUE(proxima.Comecar(proxima.Vez()));
    proxima.Falhou(proxima.Vez());
}

// A process whose wall clock was wrong when it started, and is set right later (as NTP does),
// counts with the others as soon as its clock is right.
TEST_F(FalhasNoBancoTest, AWallClockSetRightAfterTheStartCountsFromThenOn) {
    std::chrono::minutes atrasado{10};
    Processo a(banco_.Caminho(), [&] { return std::chrono::system_clock::now() - atrasado; });
    Processo b(banco_.Caminho());
    Relogio::time_point agora = Relogio::now();
    std::vector<long> esperas{a.Tentar("ANA", "10.6.0.0", false, agora)};
    atrasado = std::chrono::minutes(0);
    for (int i = 1; i < 6; ++i)
        esperas.push_back(
            (i % 2 ? b : a).Tentar("ANA", "10.6.0." + std::to_string(i), false, agora));
    EXPECT_EQ(esperas, (std::vector<long>{0, 0, 0, 100, 200, 400}));
}

TEST_F(FalhasNoBancoTest, FailuresAtOnceThroughBothProcessesAreAllCounted) {
    // The same name failing in both processes at the same moment: each failure is added.
    Processo a(banco_.Caminho()), b(banco_.Caminho());
    const Relogio::time_point agora = Relogio::now();
    const auto atraso = [](const std::string&, int) { return milliseconds(0); };
    std::thread outro([&] {
        for (int i = 0; i < 20; ++i) b.banco.Falhou({"uCARLA", "e10.0.0.2"}, agora, atraso);
    });
    for (int i = 0; i < 20; ++i) a.banco.Falhou({"uCARLA", "e10.0.0.1"}, agora, atraso);
    outro.join();
    auto lida = a.banco.Ler({"uCARLA"}, "", agora);
    ASSERT_TRUE(lida);
    EXPECT_EQ(lida->contagens.at("uCARLA").falhas, 40);
}

TEST_F(FalhasNoBancoTest, LongKeysAreKeptApartWithinTheColumn) {
    const std::string longa(400, 'A');
    EXPECT_EQ(FalhasNoBanco::Guardada("u=ANA"), "u=ANA");
    EXPECT_EQ(FalhasNoBanco::Guardada(longa).size(), 250u);
    EXPECT_NE(FalhasNoBanco::Guardada(longa), FalhasNoBanco::Guardada(longa + "B"));
    Processo a(banco_.Caminho());
    Relogio::time_point agora = Relogio::now();
    std::vector<long> esperas;
    for (int i = 0; i < 4; ++i)
        esperas.push_back(a.Tentar(longa, "10.3.0." + std::to_string(i), false, agora));
    EXPECT_EQ(esperas, (std::vector<long>{0, 0, 0, 100}));
}

TEST(FalhasNoBancoSemTabelas, ADatabaseWithoutTheTablesGetsThem) {
    static int vez = 0;
    platform::db::Connection criar;
    const std::string caminho =
        portal_test::CreateTempDatabase(criar, "sem_tabelas" + std::to_string(++vez));
    criar.Close();
    Processo a(caminho), b(caminho);
    Relogio::time_point agora = Relogio::now();
    for (int i = 0; i < 3; ++i) a.Tentar("ANA", "10.4.0." + std::to_string(i), false, agora);
    EXPECT_EQ(b.Tentar("ANA", "10.4.1.1", false, agora), 100);
}

}  // namespace
