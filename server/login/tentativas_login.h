#pragma once
// Slows down password guessing: every sign-in attempt takes a turn per user name and per
// client address, and after a few failures in a row the turns move further apart with each
// failure. Nobody is ever locked out (a guesser cannot lock a user out); the answer to an
// attempt only comes later. Attempts sent side by side for a name or address that has failed
// are spread out like attempts sent one after the other, while people who sign in together
// (one office behind one address, one account on several machines) never wait. Failures are
// forgotten a while after the last one.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class TentativasLogin {
  public:
    using Relogio = std::chrono::steady_clock;

    // `passo`: the delay after the first failures beyond the free ones; it doubles with each
    // further failure up to `maximo`.
    explicit TentativasLogin(std::chrono::milliseconds passo = std::chrono::milliseconds(1000),
                             std::chrono::milliseconds maximo = std::chrono::seconds(30));

    // Failures in a row that cost no delay.
    static constexpr int kFalhasLivres = 3;
    // Failures are forgotten this long after the last one.
    static constexpr std::chrono::minutes kEsquecer{15};
    // Names and addresses remembered at most (the oldest are forgotten first).
    static constexpr size_t kMaxChaves = 10000;

    // Takes the attempt's turn: the moment at which it may be checked (`agora` or later). An
    // empty address (an attempt without a network connection) counts for the name only.
    Relogio::time_point Reservar(const std::string& usuario, const std::string& endereco,
                                 Relogio::time_point agora = Relogio::now());
    // The attempt was refused (wrong name or password).
    void Falhou(const std::string& usuario, const std::string& endereco,
                Relogio::time_point agora = Relogio::now());
    // The attempt was accepted: the user's failures are forgotten.
    void Aceito(const std::string& usuario);

    // The key under which a typed user name is counted: blanks around it dropped, ASCII
    // letters in lower case, a whole number in its plain digits (so "007" and "7" are one).
    static std::string ChaveUsuario(const std::string& usuario);

  private:
    struct Contagem {
        int falhas = 0;
        Relogio::time_point livre;   // earliest start of the next attempt
        Relogio::time_point ultima;  // last attempt
    };
    std::chrono::milliseconds Atraso(int falhas) const;
    Contagem& Buscar(std::map<std::string, Contagem>& mapa, const std::string& chave,
                     Relogio::time_point agora);

    std::chrono::milliseconds passo_, maximo_;
    std::mutex mu_;
    std::map<std::string, Contagem> usuarios_, enderecos_;
};

// The server's one instance. Its step comes from PORTAL_LOGIN_DELAY_MS when set (tests use a
// short one), 1000 ms otherwise.
TentativasLogin& TentativasDoServidor();
