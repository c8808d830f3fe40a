// The sign-in delays: per user name (counted as the check looks the user up), per client address
// against password spraying, attempts under way counted as failures. The clock is the tests'.
#include "server/login/tentativas_login.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Relogio = TentativasLogin::Relogio;
constexpr milliseconds kPasso(100);
constexpr milliseconds kMaximo(1000);

long Ms(Relogio::duration d) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(d).count());
}

// One attempt made at `agora`, checked at its turn; returns its wait and moves `agora` to the
// answer.
long Tentar(TentativasLogin& t, const std::string& usuario, const std::string& endereco,
            bool certa, Relogio::time_point& agora) {
    TentativaLogin tentativa(t, usuario, endereco, {}, agora);
    const long espera = Ms(tentativa.Vez() - agora);
    agora = tentativa.Vez();
    EXPECT_TRUE(tentativa.Comecar(agora));
    if (certa)
        tentativa.Aceito(agora);
    else
        tentativa.Falhou(agora);
    return espera;
}

// The waits of wrong attempts made one after the other, each from its own address when
// `enderecos` holds several.
std::vector<long> Falhas(TentativasLogin& t, const std::string& usuario,
                         const std::vector<std::string>& enderecos, int tentativas,
                         Relogio::time_point& agora) {
    std::vector<long> esperas;
    for (int i = 0; i < tentativas; ++i)
        esperas.push_back(Tentar(t, usuario, enderecos[static_cast<size_t>(i) % enderecos.size()],
                                 false, agora));
    return esperas;
}

std::vector<std::string> Enderecos(int n) {
    std::vector<std::string> e;
    for (int i = 0; i < n; ++i) e.push_back("10.1." + std::to_string(i / 250) + "." +
                                            std::to_string(i % 250));
    return e;
}

TEST(TentativasLogin, ANamesFailuresWaitLongerAndLongerFromOneAddressOrFromMany) {
    const std::vector<long> esperado{0, 0, 0, 100, 200, 400, 800, 1000, 1000, 1000};
    struct Caso {
        const char* nome;
        std::vector<std::string> enderecos;
    };
    const Caso casos[] = {{"one address", {"10.0.0.1"}},
                          {"a hundred addresses", Enderecos(100)},
                          {"no address", {""}}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TentativasLogin t(kPasso, kMaximo);
        Relogio::time_point agora{};
        EXPECT_EQ(Falhas(t, "ANA", caso.enderecos, 10, agora), esperado);
    }
}

TEST(TentativasLogin, AttemptsUnderWayCountAsFailures) {
    // Wrong attempts sent at once are spread like attempts in a row.
    TentativasLogin t(kPasso, kMaximo);
    const Relogio::time_point agora{};
    std::vector<std::unique_ptr<TentativaLogin>> juntas;
    for (const std::string& e : Enderecos(50))
        juntas.push_back(std::make_unique<TentativaLogin>(t, "ANA", e, nullptr, agora));
    int logo = 0;
    for (auto& j : juntas) logo += j->Comecar(agora);
    EXPECT_EQ(logo, TentativasLogin::kFalhasLivres);
    std::vector<long> vezes;
    for (size_t i = 0; i < 7; ++i) vezes.push_back(Ms(juntas[i]->Vez() - agora));
    EXPECT_EQ(vezes, (std::vector<long>{0, 0, 0, 100, 300, 700, 1500}));

    // They fail: the others go at their turns, not before.
    for (size_t i = 0; i < 3; ++i) juntas[i]->Falhou(agora + milliseconds(5));
    EXPECT_FALSE(juntas[3]->Comecar(agora + milliseconds(99)));
    EXPECT_TRUE(juntas[3]->Comecar(agora + milliseconds(100)));
    juntas[3]->Falhou(agora + milliseconds(100));
    EXPECT_FALSE(juntas[4]->Comecar(agora + milliseconds(299)));
    EXPECT_TRUE(juntas[4]->Comecar(agora + milliseconds(300)));

    // Whatever order their checks start in (each session has its own thread): the attempts made
    // before count from when they were made.
    TentativasLogin u(kPasso, kMaximo);
    std::vector<std::unique_ptr<TentativaLogin>> emOrdemInversa;
    for (const std::string& e : Enderecos(10))
        emOrdemInversa.push_back(std::make_unique<TentativaLogin>(u, "BIA", e, nullptr, agora));
    int primeiras = 0;
    for (auto j = emOrdemInversa.rbegin(); j != emOrdemInversa.rend(); ++j)
        primeiras += (*j)->Comecar(agora);
    EXPECT_EQ(primeiras, TentativasLogin::kFalhasLivres);
}

TEST(TentativasLogin, AttemptsWaitingBehindRightOnesGoAheadAtOnce) {
    // One account signing in on several machines at once.
    TentativasLogin t(kPasso, kMaximo);
    const Relogio::time_point agora{};
    int acordadas = 0;
    std::vector<std::unique_ptr<TentativaLogin>> juntas;
    for (const std::string& e : Enderecos(20))
        juntas.push_back(
            std::make_unique<TentativaLogin>(t, "ANA", e, [&] { ++acordadas; }, agora));
    size_t aceitas = 0;
    for (int volta = 0; aceitas < juntas.size() && volta < 100; ++volta) {
        std::vector<TentativaLogin*> agoraVao;
        for (auto& j : juntas)
            if (j->Comecar(agora)) agoraVao.push_back(j.get());
        EXPECT_LE(agoraVao.size(), static_cast<size_t>(TentativasLogin::kFalhasLivres));
        for (TentativaLogin* j : agoraVao) j->Aceito(agora);
        aceitas += agoraVao.size();
    }
    EXPECT_EQ(aceitas, juntas.size());
    EXPECT_GT(acordadas, 0);

    // An attempt that ends without an answer (a database error) is no failure either.
    TentativasLogin u(kPasso, kMaximo);
    auto a = std::make_unique<TentativaLogin>(u, "BIA", "", nullptr, agora);
    auto b = std::make_unique<TentativaLogin>(u, "BIA", "", nullptr, agora);
    auto c = std::make_unique<TentativaLogin>(u, "BIA", "", nullptr, agora);
    TentativaLogin d(u, "BIA", "", nullptr, agora);
    ASSERT_TRUE(a->Comecar(agora) && b->Comecar(agora) && c->Comecar(agora));
    EXPECT_FALSE(d.Comecar(agora));
    a.reset();
    EXPECT_TRUE(d.Comecar(agora));
}

TEST(TentativasLogin, EverySpellingOfOneUserCountsAsOne) {
    struct Caso {
        std::vector<std::string> grafias;
        bool mesmo;
    };
    const Caso casos[] = {
        {{"7", "+7", "+07", "+007", " 7", "\t+0007"}, true},  // the code 7
        {{"0", "-0", "+0", "000"}, true},                     // the code 0
        {{"ANA", "ANA ", "ANA   "}, true},    // blanks at the end do not count in the column
        {{"7", "7 "}, false},                 // "7 " is a name, not a code
        {{"ANA", "ana"}, false},              // names compare with their case
        {{"ANA", " ANA"}, false},             // a blank in front is part of the name
        {{"2147483647", "2147483648"}, false},  // past a 32-bit code: a name
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.grafias.back());
        TentativasLogin t(kPasso, kMaximo);
        Relogio::time_point agora{};
        // Three failures over the spellings but the last, from three addresses.
        for (int i = 0; i < TentativasLogin::kFalhasLivres; ++i)
            Tentar(t, caso.grafias[static_cast<size_t>(i) % (caso.grafias.size() - 1)],
                   "10.0.0." + std::to_string(i), false, agora);
        const long espera = Tentar(t, caso.grafias.back(), "10.0.1.1", false, agora);
        EXPECT_EQ(espera, caso.mesmo ? 100 : 0);
    }
}

TEST(TentativasLogin, AnOfficeBehindOneAddressNeverWaitsForOthersTypos) {
    // 50 people behind one address make 10 typos over 5 names, then all sign in at once.
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Tentar(t, "U" + std::to_string(i % 5), "10.0.0.1", false, agora), 0) << i;
    std::vector<std::unique_ptr<TentativaLogin>> juntas;
    for (int i = 0; i < 50; ++i)
        juntas.push_back(std::make_unique<TentativaLogin>(t, "U" + std::to_string(i), "10.0.0.1",
                                                          nullptr, agora));
    for (auto& j : juntas) {
        EXPECT_EQ(j->Vez(), agora);
        EXPECT_TRUE(j->Comecar(agora));
    }
    for (auto& j : juntas) j->Aceito(agora);
}

TEST(TentativasLogin, OneAddressTryingManyNamesIsSlowedAfterItsFreeFailures) {
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    // A name that signed in from the address before.
    Tentar(t, "ANA", "10.0.0.1", true, agora);
    std::vector<long> esperas;
    for (int i = 0; i < TentativasLogin::kFalhasLivresEndereco + 5; ++i)
        esperas.push_back(Tentar(t, "N" + std::to_string(i), "10.0.0.1", false, agora));
    const std::vector<long> livres(TentativasLogin::kFalhasLivresEndereco, 0);
    EXPECT_EQ(std::vector<long>(esperas.begin(), esperas.end() - 5), livres);
    EXPECT_EQ(std::vector<long>(esperas.end() - 5, esperas.end()),
              (std::vector<long>{100, 100, 100, 100, 100}));

    // Sent at once, the next attempts take turns one step apart.
    std::vector<std::unique_ptr<TentativaLogin>> juntas;
    for (int i = 0; i < 4; ++i)
        juntas.push_back(std::make_unique<TentativaLogin>(t, "M" + std::to_string(i), "10.0.0.1",
                                                          nullptr, agora));
    std::vector<long> vezes;
    for (auto& j : juntas) vezes.push_back(Ms(j->Vez() - agora));
    EXPECT_EQ(vezes, (std::vector<long>{100, 200, 300, 400}));

    // The name known at the address, and the address's other names elsewhere, do not wait.
    EXPECT_EQ(Tentar(t, "ANA", "10.0.0.1", true, agora), 0);
    EXPECT_EQ(Tentar(t, "N7", "10.0.0.2", false, agora), 0);
}

TEST(TentativasLogin, AUserWhoseNameIsGuessedElsewhereSignsInAtOnceWhereSheDidBefore) {
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    Tentar(t, "ANA", "10.0.0.1", true, agora);
    // A guesser from elsewhere, with attempts waiting far ahead.
    Falhas(t, "ANA", Enderecos(8), 8, agora);
    std::vector<std::unique_ptr<TentativaLogin>> fila;
    for (const std::string& e : Enderecos(5))
        fila.push_back(std::make_unique<TentativaLogin>(t, "ANA", e, nullptr, agora));
    // A name made to look like her count at that address is another name.
    Falhas(t, "ANA\n10.0.0.1", Enderecos(5), 5, agora);
    // Her own typos there count apart, as anyone's.
    EXPECT_EQ(Falhas(t, "ANA", {"10.0.0.1"}, 4, agora), (std::vector<long>{0, 0, 0, 100}));
    EXPECT_EQ(Tentar(t, "ANA", "10.0.0.1", true, agora), 200);
    EXPECT_EQ(Tentar(t, "ANA", "10.0.0.1", true, agora), 0);
    // From an address she never signed in from, she waits behind the guesser.
    EXPECT_GT(Tentar(t, "ANA", "10.0.9.9", true, agora), 1000);
}

TEST(TentativasLogin, AcceptedSignInForgetsTheNamesFailuresButNobodyIsLockedOut) {
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    Falhas(t, "ANA", {"10.0.0.1"}, 8, agora);
    // The right password is still checked, only later; then the failures are forgotten.
    EXPECT_EQ(Tentar(t, "ANA", "10.0.0.9", true, agora), 1000);
    EXPECT_EQ(Falhas(t, "ANA", {"10.0.0.8"}, 3, agora), (std::vector<long>{0, 0, 0}));
}

TEST(TentativasLogin, FailuresAreForgottenAfterAWhile) {
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    Falhas(t, "ANA", {"10.0.0.1"}, 6, agora);
    for (int i = 0; i < TentativasLogin::kFalhasLivresEndereco; ++i)
        Tentar(t, "N" + std::to_string(i), "10.0.0.2", false, agora);
    agora += TentativasLogin::kEsquecer + milliseconds(2000);
    EXPECT_EQ(Falhas(t, "ANA", {"10.0.0.1"}, 4, agora), (std::vector<long>{0, 0, 0, 100}));
    EXPECT_EQ(Tentar(t, "OUTRO", "10.0.0.2", false, agora), 0);
}

TEST(TentativasLogin, RemembersABoundedNumberOfNames) {
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    for (size_t i = 0; i < TentativasLogin::kMaxChaves + 50; ++i) {
        Relogio::time_point quando = agora + milliseconds(i);
        Tentar(t, "u" + std::to_string(i), "a" + std::to_string(i), false, quando);
    }
    // The newest names are still counted after the oldest were dropped: with its failure, the
    // third attempt of the last one waits.
    const std::string ultimo = "u" + std::to_string(TentativasLogin::kMaxChaves + 49);
    Relogio::time_point depois = agora + std::chrono::minutes(1);
    EXPECT_EQ(Falhas(t, ultimo, {"10.0.0.2"}, 3, depois), (std::vector<long>{0, 0, 100}));
}

}  // namespace
