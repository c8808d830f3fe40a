// The growing delay of repeated sign-in failures, per user name and per client address.
#include "server/login/tentativas_login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Relogio = TentativasLogin::Relogio;

// Delay of each attempt (from its start to its turn) when each one is answered at its turn.
std::vector<long> AtrasosEmSequencia(TentativasLogin& t, const std::string& usuario,
                                     const std::string& endereco, int tentativas,
                                     Relogio::time_point& agora) {
    std::vector<long> atrasos;
    for (int i = 0; i < tentativas; ++i) {
        const Relogio::time_point vez = t.Reservar(usuario, endereco, agora);
        atrasos.push_back(std::chrono::duration_cast<milliseconds>(vez - agora).count());
        agora = vez;
        t.Falhou(usuario, endereco, agora);
    }
    return atrasos;
}

TEST(TentativasLogin, FailuresInARowWaitLongerAndLongerUpToTheMaximum) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    Relogio::time_point agora{};
    EXPECT_EQ(AtrasosEmSequencia(t, "ana", "10.0.0.1", 9, agora),
              (std::vector<long>{0, 0, 0, 100, 200, 400, 800, 1000, 1000}));
}

TEST(TentativasLogin, OnceANameFailedAttemptsSideBySideAreSpreadLikeAttemptsInARow) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    Relogio::time_point agora{};
    AtrasosEmSequencia(t, "ana", "10.0.0.1", 3, agora);
    std::vector<long> vezes;
    for (int i = 0; i < 4; ++i)
        vezes.push_back(std::chrono::duration_cast<milliseconds>(
                            t.Reservar("ana", "10.0.1." + std::to_string(i), agora) - agora)
                            .count());
    EXPECT_EQ(vezes, (std::vector<long>{100, 200, 300, 400}));
}

TEST(TentativasLogin, NameAndAddressEachSlowDownOnTheirOwn) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    Relogio::time_point agora{};
    AtrasosEmSequencia(t, "ana", "10.0.0.1", 5, agora);
    // Another address guessing the same user waits as long; the forms of the name count as one.
    EXPECT_GT(t.Reservar(" ANA ", "10.0.0.2", agora), agora);
    // Another user from the same address waits as well (one address guessing many names).
    EXPECT_GT(t.Reservar("bia", "10.0.0.1", agora), agora);
    // Another user from another address does not.
    EXPECT_EQ(t.Reservar("caio", "10.0.0.3", agora), agora);
    // Without an address only the name counts.
    for (int i = 0; i < 6; ++i) t.Reservar("sem-endereco-" + std::to_string(i), "", agora);
    EXPECT_EQ(t.Reservar("dora", "", agora), agora);
    // Codes are counted by their number.
    EXPECT_EQ(TentativasLogin::ChaveUsuario("007"), TentativasLogin::ChaveUsuario(" 7"));
    EXPECT_NE(TentativasLogin::ChaveUsuario("7"), TentativasLogin::ChaveUsuario("ana"));
}

TEST(TentativasLogin, AcceptedSignInForgetsTheUsersFailuresButNobodyIsLockedOut) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    Relogio::time_point agora{};
    AtrasosEmSequencia(t, "ana", "10.0.0.1", 8, agora);
    // The right password is still checked, only later; then the failures are forgotten.
    const Relogio::time_point vez = t.Reservar("ana", "10.0.0.9", agora);
    EXPECT_EQ(vez - agora, milliseconds(1000));
    agora = vez;
    t.Aceito("ana");
    EXPECT_EQ(AtrasosEmSequencia(t, "ana", "10.0.0.9", 3, agora), (std::vector<long>{0, 0, 0}));
}

TEST(TentativasLogin, PeopleSigningInTogetherDoNotWait) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    const Relogio::time_point agora{};
    // One office behind one address, and one account on several machines.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(t.Reservar("u" + std::to_string(i), "10.0.0.1", agora), agora) << i;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(t.Reservar("ana", "10.0.2." + std::to_string(i), agora), agora) << i;
    // Once the address has failed beyond the free attempts, its attempts are spread out.
    Relogio::time_point depois = agora;
    AtrasosEmSequencia(t, "x", "10.0.0.1", 4, depois);
    const Relogio::time_point a = t.Reservar("y1", "10.0.0.1", depois);
    const Relogio::time_point b = t.Reservar("y2", "10.0.0.1", depois);
    EXPECT_GT(a, depois);
    EXPECT_GT(b, a);
}

TEST(TentativasLogin, FailuresAreForgottenAfterAWhile) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    Relogio::time_point agora{};
    AtrasosEmSequencia(t, "ana", "10.0.0.1", 6, agora);
    agora += TentativasLogin::kEsquecer + milliseconds(2000);
    EXPECT_EQ(AtrasosEmSequencia(t, "ana", "10.0.0.1", 4, agora),
              (std::vector<long>{0, 0, 0, 100}));
}

TEST(TentativasLogin, RemembersABoundedNumberOfNames) {
    TentativasLogin t(milliseconds(100), milliseconds(1000));
    const Relogio::time_point agora{};
    for (size_t i = 0; i < TentativasLogin::kMaxChaves + 50; ++i)
        t.Falhou("u" + std::to_string(i), "a" + std::to_string(i), agora + milliseconds(i));
    // The newest names are still counted after the oldest were dropped: with its failure, the
    // third attempt of the last one waits.
    const std::string ultimo = "u" + std::to_string(TentativasLogin::kMaxChaves + 49);
    Relogio::time_point depois = agora + std::chrono::minutes(1);
    EXPECT_EQ(AtrasosEmSequencia(t, ultimo, "10.0.0.2", 3, depois), (std::vector<long>{0, 0, 100}));
}

}  // namespace
