// The sign-in delays: per user name (counted as the check looks the user up), per client address
// against password spraying, attempts under way counted as failures. The clock is the tests'.
#include "server/login/tentativas_login.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/signin/tentativa_teste.h"

namespace {

using std::chrono::milliseconds;
using Relogio = TentativasLogin::Relogio;
constexpr milliseconds kPasso(100);
constexpr milliseconds kMaximo(1000);

long Ms(Relogio::duration d) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(d).count());
}

// The waits of wrong attempts made one after the other, each from its own address when
// `enderecos` holds several.
std::vector<long> Falhas(TentativasLogin& t, const std::string& usuario,
                         const std::vector<std::string>& enderecos, int tentativas,
                         Relogio::time_point& agora) {
    std::vector<long> esperas;
    for (int i = 0; i < tentativas; ++i)
        esperas.push_back(
            Tentar(t, usuario, enderecos[static_cast<size_t>(i) % enderecos.size()], false, agora));
    return esperas;
}

std::vector<std::string> Enderecos(int n) {
    std::vector<std::string> e;
    for (int i = 0; i < n; ++i)
        e.push_back("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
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
        juntas.push_back(std::make_unique<TentativaLogin>(
            t, "ANA", e, [&] { ++acordadas; }, agora));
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
        {{"ANA", "ANA ", "ANA   "}, true},      // blanks at the end do not count in the column
        {{"7", "7 "}, false},                   // "7 " is a name, not a code
        {{"ANA", "ana"}, false},                // names compare with their case
        {{"ANA", " ANA"}, false},               // a blank in front is part of the name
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

TEST(TentativasLogin, FailuresAreKeptUntilTheirTimeIsOver) {
    // Whether a count is still there shows in the wait after one more failure.
    struct Caso {
        const char* nome;
        std::chrono::seconds depois;
        std::vector<long> esperado;
    };
    const Caso casos[] = {
        {"a minute before",
         std::chrono::duration_cast<std::chrono::seconds>(TentativasLogin::kEsquecer) -
             std::chrono::minutes(1),
         {0, 400}},
        {"half the time",
         std::chrono::duration_cast<std::chrono::seconds>(TentativasLogin::kEsquecer) / 2,
         {0, 400}},
        {"a minute after",
         std::chrono::duration_cast<std::chrono::seconds>(TentativasLogin::kEsquecer) +
             std::chrono::minutes(1),
         {0, 0}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TentativasLogin t(kPasso, kMaximo);
        Relogio::time_point agora{};
        Falhas(t, "ANA", {"10.0.0.1"}, 4, agora);
        // The address's free failures spent too, on other names.
        for (int i = 0; i < TentativasLogin::kFalhasLivresEndereco; ++i)
            Tentar(t, "N" + std::to_string(i), "10.0.0.2", false, agora);
        agora += caso.depois;
        EXPECT_EQ(Falhas(t, "ANA", {"10.0.0.1"}, 2, agora), caso.esperado);
        Tentar(t, "OUTRO", "10.0.0.2", false, agora);
        EXPECT_EQ(Tentar(t, "MAIS", "10.0.0.2", false, agora), caso.esperado.back() > 0 ? 100 : 0);
    }
}

// A small bound, so that a test fills it with a few thousand keys.
constexpr size_t kPoucosBytes = 64 * 1024;

// An IPv6 client's key, as the server counts it (its /64).
std::string Ipv6(size_t i) {
    return "2001:db8:" + std::to_string(i / 60000) + ":" + std::to_string(i % 60000) + "::/64";
}

TEST(TentativasLogin, MemoryStaysWithinItsBytesAndTheOldestCountsGoFirst) {
    TentativasLogin t(kPasso, kMaximo, kPoucosBytes);
    Relogio::time_point agora{};
    // Names each failed once, from an IPv6 block each, one millisecond apart: ten times what
    // the bound holds.
    const size_t porChave = TentativasLogin::kBytesPorChave + 30;
    const size_t n = 10 * kPoucosBytes / porChave;
    size_t maximo = 0;
    for (size_t i = 0; i < n; ++i) {
        Relogio::time_point quando = agora + milliseconds(i);
        Tentar(t, "NOME" + std::to_string(i), Ipv6(i), false, quando);
        if (i % 97 == 0) maximo = std::max(maximo, t.Bytes().contagens);
    }
    EXPECT_LE(std::max(maximo, t.Bytes().contagens), kPoucosBytes);
    EXPECT_GT(t.Bytes().contagens, kPoucosBytes / 2);
    // The newest names are all still counted (their 4th attempt waits); the oldest are not.
    Relogio::time_point depois = agora + std::chrono::minutes(1);
    const size_t novos = kPoucosBytes / 2 / (2 * porChave);
    for (size_t i = n - novos; i < n; ++i)
        ASSERT_EQ(Falhas(t, "NOME" + std::to_string(i), {Ipv6(i)}, 3, depois),
                  (std::vector<long>{0, 0, 100}))
            << i;
    EXPECT_EQ(Falhas(t, "NOME0", {Ipv6(0)}, 3, depois), (std::vector<long>{0, 0, 0}));
    EXPECT_LE(t.Bytes().contagens, kPoucosBytes);

    // Known names too.
    for (size_t i = 0; i < n; ++i) {
        Relogio::time_point quando = depois + milliseconds(i);
        Tentar(t, "ANA", Ipv6(i), true, quando);
    }
    EXPECT_LE(t.Bytes().entradas, kPoucosBytes);
    EXPECT_GT(t.Bytes().entradas, kPoucosBytes / 2);
}

TEST(TentativasLogin, AFloodOfNewNamesDoesNotForgetANameBeingDelayed) {
    // CARLA guessed 8 times; then failures on new names from many IPv6 blocks, each block
    // under its free failures, ten times what the bound holds.
    struct Caso {
        const char* nome;
        int falhasPorNome;  // 2: the names delay nothing; 3: each name delays its next attempt
    };
    for (const Caso caso : {Caso{"names that delay nothing", 2}, Caso{"delayed names", 3}}) {
        SCOPED_TRACE(caso.nome);
        TentativasLogin t(kPasso, kMaximo, kPoucosBytes);
        Relogio::time_point agora{};
        Falhas(t, "CARLA", Enderecos(8), 8, agora);
        const Relogio::time_point ultima = agora;
        const size_t nomes = 10 * kPoucosBytes / (2 * (TentativasLogin::kBytesPorChave + 20));
        for (size_t i = 0; i < nomes; ++i)
            for (int f = 0; f < caso.falhasPorNome; ++f) {
                Relogio::time_point quando = agora;
                Tentar(t, "X" + std::to_string(i), Ipv6(i), false, quando);
            }
        EXPECT_LE(t.Bytes().contagens, kPoucosBytes);
        // Her next guess, from a new address, still waits its whole turn.
        EXPECT_EQ(Tentar(t, "CARLA", "10.9.9.9", false, agora), Ms(ultima + kMaximo - agora));
        EXPECT_EQ(Tentar(t, "CARLA", "10.9.9.8", false, agora), Ms(kMaximo));
    }
}

TEST(TentativasLogin, ARightPasswordTakesTheNameOutOfTheGuessersQueue) {
    TentativasLogin t(kPasso, kMaximo);
    Relogio::time_point agora{};
    Falhas(t, "ANA", Enderecos(8), 8, agora);
    // The guesser keeps attempts waiting, far ahead.
    std::vector<std::unique_ptr<TentativaLogin>> fila;
    for (int i = 0; i < 4; ++i)
        fila.push_back(std::make_unique<TentativaLogin>(t, "ANA", "10.7.0." + std::to_string(i),
                                                        nullptr, agora));
    // ANA, where she never signed in, waits behind them; then she is in, and her next sign-in
    // (another tab) does not wait behind the guesser's queue.
    EXPECT_GT(Tentar(t, "ANA", "10.8.0.1", true, agora), 4 * 1000);
    EXPECT_EQ(Tentar(t, "ANA", "10.8.0.2", true, agora), 0);
}

TEST(TentativasLogin, ANameIsKnownAtAnAddressForThirtyDays) {
    struct Caso {
        const char* nome;
        std::chrono::hours depois;
        bool espera;
    };
    const Caso casos[] = {
        {"a day before", TentativasLogin::kLembrarEntrada - std::chrono::hours(24), false},
        {"an hour after", TentativasLogin::kLembrarEntrada + std::chrono::hours(1), true}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TentativasLogin t(kPasso, kMaximo);
        Relogio::time_point agora{};
        Tentar(t, "ANA", "10.0.0.1", true, agora);
        agora += caso.depois;
        Falhas(t, "ANA", Enderecos(8), 8, agora);
        EXPECT_EQ(Tentar(t, "ANA", "10.0.0.1", true, agora) > 0, caso.espera);
    }
}

TEST(TentativasLogin, AnAbandonedWaitingAttemptLeavesThoseUnderWayCounted) {
    TentativasLogin t(kPasso, kMaximo);
    const Relogio::time_point agora{};
    std::vector<std::unique_ptr<TentativaLogin>> sobAnalise;
    for (const std::string& e : Enderecos(3)) {
        sobAnalise.push_back(std::make_unique<TentativaLogin>(t, "ANA", e, nullptr, agora));
        ASSERT_TRUE(sobAnalise.back()->Comecar(agora));
    }
    TentativaLogin proxima(t, "ANA", "10.6.0.1", nullptr, agora);
    auto abandonada = std::make_unique<TentativaLogin>(t, "ANA", "10.6.0.2", nullptr, agora);
    ASSERT_FALSE(proxima.Comecar(agora));
    abandonada.reset();  // its session ended while it waited
    EXPECT_FALSE(proxima.Comecar(agora));
    EXPECT_FALSE(proxima.Comecar(proxima.Vez() - milliseconds(1)));
    EXPECT_TRUE(proxima.Comecar(proxima.Vez()));
}

// The store shared by the processes on one database, as a map: what a test double of it
// needs to show two processes counting as one.
class ContagensEmMemoria : public ContagensCompartilhadas {
  public:
    std::optional<Leitura> Ler(const std::vector<std::string>& chaves, const std::string& entrada,
                               Relogio::time_point agora) override {
        Leitura lida;
        for (const std::string& chave : chaves) {
            auto it = contagens_.find(chave);
            if (it != contagens_.end() && !Esquecida(it->second, agora))
                lida.contagens[chave] = it->second;
        }
        if (auto it = entradas_.find(entrada); it != entradas_.end()) lida.entrou = it->second;
        return lida;
    }
    std::map<std::string, Contagem> Falhou(const std::vector<std::string>& chaves,
                                           Relogio::time_point agora,
                                           const Atraso& atraso) override {
        std::map<std::string, Contagem> contadas;
        for (const std::string& chave : chaves) {
            Contagem& c = contagens_[chave];
            if (Esquecida(c, agora)) c = Contagem{};
            ++c.falhas;
            c.ultima = agora;
            c.livre = std::max(c.livre, agora + atraso(chave, c.falhas));
            contadas[chave] = c;
        }
        return contadas;
    }
    std::optional<Relogio::time_point> TomarVez(const std::string& chave, Relogio::time_point agora,
                                                milliseconds atraso) override {
        auto it = contagens_.find(chave);
        if (it == contagens_.end()) return std::nullopt;
        const Relogio::time_point vez = std::max(it->second.livre, agora);
        it->second.livre = vez + atraso;
        return vez;
    }
    void Esquecer(const std::string& chave) override { contagens_.erase(chave); }
    void Entrou(const std::string& entrada, Relogio::time_point agora) override {
        entradas_[entrada] = agora;
    }

  private:
    static bool Esquecida(const Contagem& c, Relogio::time_point agora) {
        return agora - c.ultima > TentativasLogin::kEsquecer && agora >= c.livre;
    }
    std::map<std::string, Contagem> contagens_;
    std::map<std::string, Relogio::time_point> entradas_;
};

// One attempt through one of several processes sharing `banco`; as Tentar.
long TentarEm(TentativasLogin& processo, ContagensCompartilhadas& banco, const std::string& usuario,
              const std::string& endereco, bool certa, Relogio::time_point& agora) {
    return Tentar(processo, usuario, endereco, certa, agora, &banco);
}

TEST(TentativasLogin, ProcessesSharingTheirCountsWaitAsOne) {
    ContagensEmMemoria banco;
    std::vector<std::unique_ptr<TentativasLogin>> processos;
    for (int i = 0; i < 3; ++i)
        processos.push_back(std::make_unique<TentativasLogin>(kPasso, kMaximo));
    Relogio::time_point agora{};
    // A name guessed from 100 addresses, each attempt through the next process.
    std::vector<long> esperas;
    const std::vector<std::string> enderecos = Enderecos(10);
    for (size_t i = 0; i < enderecos.size(); ++i)
        esperas.push_back(
            TentarEm(*processos[i % processos.size()], banco, "ANA", enderecos[i], false, agora));
    EXPECT_EQ(esperas, (std::vector<long>{0, 0, 0, 100, 200, 400, 800, 1000, 1000, 1000}));

    // A process that dies loses none of them: its replacement, with nothing in memory, waits.
    processos[0] = std::make_unique<TentativasLogin>(kPasso, kMaximo);
    EXPECT_EQ(TentarEm(*processos[0], banco, "ANA", "10.2.0.1", false, agora), 1000);

    // Her right password through one process forgets the name's failures in all.
    EXPECT_EQ(TentarEm(*processos[1], banco, "ANA", "10.2.0.2", true, agora), 1000);
    EXPECT_EQ(TentarEm(*processos[2], banco, "ANA", "10.2.0.3", false, agora), 0);
    EXPECT_EQ(TentarEm(*processos[0], banco, "ANA", "10.2.0.4", false, agora), 0);

    // BIA, signed in through one process, is known at her address to the others.
    Relogio::time_point antes = agora;
    TentarEm(*processos[1], banco, "BIA", "10.3.0.1", true, antes);
    for (int i = 0; i < 8; ++i)
        TentarEm(*processos[static_cast<size_t>(i) % 2], banco, "BIA",
                 "10.4.0." + std::to_string(i), false, agora);
    EXPECT_EQ(TentarEm(*processos[2], banco, "BIA", "10.3.0.1", true, agora), 0);
    EXPECT_GT(TentarEm(*processos[2], banco, "BIA", "10.3.0.2", true, agora), 0);

    // Attempts waiting in every process at once take turns one after the other, not the same.
    for (int i = 0; i < 4; ++i)
        TentarEm(*processos[static_cast<size_t>(i) % 3], banco, "CAIO",
                 "10.4.2." + std::to_string(i), false, agora);
    std::vector<std::unique_ptr<TentativaLogin>> juntas;
    for (size_t i = 0; i < processos.size(); ++i)
        juntas.push_back(std::make_unique<TentativaLogin>(
            *processos[i], "CAIO", "10.4.1." + std::to_string(i), nullptr, agora, &banco));
    std::vector<long> vezes;
    for (auto& j : juntas) vezes.push_back(Ms(j->Vez() - agora));
    EXPECT_EQ(vezes, (std::vector<long>{200, 600, 1000}));
    juntas.clear();

    // One address spraying names over the processes: 100 free in all, not per process.
    std::vector<long> spray;
    for (int i = 0; i < TentativasLogin::kFalhasLivresEndereco + 2; ++i)
        spray.push_back(TentarEm(*processos[static_cast<size_t>(i) % processos.size()], banco,
                                 "N" + std::to_string(i), "10.5.0.1", false, agora));
    EXPECT_EQ(std::vector<long>(spray.end() - 3, spray.end()), (std::vector<long>{0, 100, 100}));
}

}  // namespace
