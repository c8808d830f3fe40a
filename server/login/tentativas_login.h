#pragma once
// Slows down password guessing at sign-in. Nobody is ever locked out: an attempt only waits for
// its turn, and the right password still signs in once the turn comes.
//
// - Per user name, counted by what the check looks the user up by (a code by its number, a
//   name as the column compares it): a few failures cost nothing; beyond them each attempt on
//   the name waits longer, doubling up to a maximum. An attempt under way counts as a failure
//   until it is known not to be one, so attempts sent at once are spread like attempts sent one
//   after the other; the waiting ones go ahead at once when those before them turn out right
//   (one account signing in on several machines).
// - Per client address, against one address trying many names (password spraying): only far
//   beyond what the typos of an office behind one address reach, the address's attempts on
//   names that have not signed in from it recently take turns one step apart.
// - A name that signed in from an address recently is counted apart there: a guesser elsewhere
//   does not hold up its user at that address, and the address's guard does not apply to it.
//
// Failures are forgotten a while after the last one.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class TentativaLogin;

class TentativasLogin {
  public:
    using Relogio = std::chrono::steady_clock;

    // `passo`: the delay after the free failures of a name, doubled with each further failure
    // up to `maximo`; also the time between the attempts of an address past its free failures.
    explicit TentativasLogin(std::chrono::milliseconds passo = std::chrono::milliseconds(1000),
                             std::chrono::milliseconds maximo = std::chrono::seconds(30));

    // Failures of a name that cost no delay.
    static constexpr int kFalhasLivres = 3;
    // Failures (attempts under way included) of an address on names that did not sign in from
    // it recently that cost no delay: ten times the typos of an office of 50 in a morning.
    static constexpr int kFalhasLivresEndereco = 100;
    // Failures are forgotten this long after the last one.
    static constexpr std::chrono::minutes kEsquecer{15};
    // A name that signed in from an address is known there this long.
    static constexpr std::chrono::hours kLembrarEntrada{24 * 30};
    // Counts and known names remembered at most, each (the oldest are forgotten first).
    static constexpr size_t kMaxChaves = 10000;

    // Forgets every count and known name (a test starting from a clean state).
    void Esquecer();
    // The delays from now on (a test that must see an attempt held).
    void MudarPasso(std::chrono::milliseconds passo, std::chrono::milliseconds maximo);
    std::chrono::milliseconds Passo();
    std::chrono::milliseconds Maximo();

  private:
    friend class TentativaLogin;
    struct Contagem {
        int falhas = 0;
        int reservadas = 0;  // attempts that took a turn and did not end yet
        int ativas = 0;      // of them, those being checked
        Relogio::time_point livre;   // the turn of the next attempt past the free failures
        Relogio::time_point ultima;  // the last failure
    };
    bool DeEndereco(const std::string& chave) const { return chave[0] == 'e'; }
    int Livres(const std::string& chave) const;
    // The delay that follows `falhas` failures of the key.
    std::chrono::milliseconds Atraso(const std::string& chave, int falhas) const;
    Contagem& Buscar(const std::string& chave, Relogio::time_point agora);
    bool Conhecido(const std::string& entrada, Relogio::time_point agora);
    void Lembrar(const std::string& entrada, Relogio::time_point agora);
    void AcordarQuemEspera(const std::vector<std::string>& chaves, Relogio::time_point agora);

    std::chrono::milliseconds passo_, maximo_;
    std::mutex mu_;
    // "u" and a user key; "k", an address, a line feed and a user key (a name known there);
    // "e" and an address. An address holds no line feed: the first one ends it.
    std::map<std::string, Contagem> contagens_;
    // An address, a line feed and a user key: the last sign-in of that name from that address.
    std::map<std::string, Relogio::time_point> entradas_;
    std::multimap<std::string, TentativaLogin*> esperando_;
};

// One sign-in attempt: takes its turn when made, counts as a failure until it ends, and ends as
// a failure, an accepted sign-in, or neither (destroyed without an answer: a database error, a
// session that ended).
class TentativaLogin {
  public:
    using Relogio = TentativasLogin::Relogio;

    // `endereco` empty (an attempt without a network connection): the name alone counts.
    // `acordar` is called (under the counts' lock, so it must not call back) when an attempt
    // that this one waits behind turns out not to be a failure: it may go ahead earlier.
    TentativaLogin(TentativasLogin& todas, const std::string& usuario, const std::string& endereco,
                   std::function<void()> acordar = {}, Relogio::time_point agora = Relogio::now());
    ~TentativaLogin();
    TentativaLogin(const TentativaLogin&) = delete;
    TentativaLogin& operator=(const TentativaLogin&) = delete;

    // The turn taken: the attempt may be checked from then on, or earlier (Comecar).
    Relogio::time_point Vez() const { return vez_; }
    // True when the password may be checked now; the attempt is then under way.
    bool Comecar(Relogio::time_point agora = Relogio::now());
    void Falhou(Relogio::time_point agora = Relogio::now());
    // The name's failures (where it was counted) are forgotten, and it is known at the address.
    void Aceito(Relogio::time_point agora = Relogio::now());

  private:
    friend class TentativasLogin;
    void Terminar(bool falhou, bool aceito, Relogio::time_point agora);
    void PararDeEsperar();

    enum class Estado { kEsperando, kAtiva, kTerminada };
    TentativasLogin& todas_;
    std::vector<std::string> chaves_;  // the name's count first, then the address's, if any
    std::string entrada_;              // remembered when accepted; empty without an address
    std::function<void()> acordar_;
    Relogio::time_point vez_;
    Estado estado_ = Estado::kEsperando;
};

// The server's one instance. Its step comes from PORTAL_LOGIN_DELAY_MS when set (tests use a
// short one), 1000 ms otherwise.
TentativasLogin& TentativasDoServidor();
