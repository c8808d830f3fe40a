#pragma once
// One sign-in attempt as the sign-in check makes it, on the tests' clock.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "server/login/tentativas_login.h"

// One attempt made at `agora` through `guarda` (and the counts its processes share, if any),
// checked at its turn; returns its wait in milliseconds and moves `agora` to the answer.
inline long Tentar(TentativasLogin& guarda, const std::string& usuario, const std::string& endereco,
                   bool certa, TentativasLogin::Relogio::time_point& agora,
                   ContagensCompartilhadas* compartilhadas = nullptr) {
    TentativaLogin tentativa(guarda, usuario, endereco, {}, agora, compartilhadas);
    const long espera = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(tentativa.Vez() - agora).count());
    agora = tentativa.Vez();
    EXPECT_TRUE(tentativa.Comecar(agora));
    if (certa)
        tentativa.Aceito(agora);
    else
        tentativa.Falhou(agora);
    return espera;
}
