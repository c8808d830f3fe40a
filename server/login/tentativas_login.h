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
// Failures are forgotten a while after the last one. The memory kept is bounded in bytes; what
// goes first is what delays nobody, so that flooding new names cannot make it forget a name
// being delayed. Several server processes on one database share their counts through it
// (ContagensCompartilhadas); attempts under way and waiting stay each process's own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TentativaLogin;

// The counts kept where every server process sees them (the database: falhas_no_banco.h). An
// attempt reads them when made and adds its failure to them when it fails. None of these
// throws: a store that cannot answer answers nothing, and the process's own counts serve.
class ContagensCompartilhadas {
  public:
    using Relogio = std::chrono::steady_clock;
    struct Contagem {
        int falhas = 0;
        Relogio::time_point ultima;  // the last failure
        Relogio::time_point livre;   // the turn of the next attempt past the free failures
    };
    struct Leitura {
        std::map<std::string, Contagem> contagens;  // of the keys asked that have failures
        std::optional<Relogio::time_point> entrou;  // the last sign-in of the entry asked
    };
    virtual ~ContagensCompartilhadas() = default;
    // The failures not yet forgotten of `chaves`, and when `entrada` (an address, a line feed
    // and a user key; empty: none) last signed in. Nothing when the store cannot answer.
    virtual std::optional<Leitura> Ler(const std::vector<std::string>& chaves,
                                       const std::string& entrada, Relogio::time_point agora) = 0;
    // Adds a failure made at `agora` to each key (a count starts anew when forgotten), all at
    // once, and moves each key's turn to at least `agora` + atraso(key, failures then);
    // returns the counts then (none when the store could not count it).
    using Atraso = std::function<std::chrono::milliseconds(const std::string& chave, int falhas)>;
    virtual std::map<std::string, Contagem> Falhou(const std::vector<std::string>& chaves,
                                                   Relogio::time_point agora,
                                                   const Atraso& atraso) = 0;
    // Takes the key's next turn for an attempt past its free failures: the later of its turn
    // and `agora`, the key's turn then moved `atraso` past it. Returns the turn taken.
    virtual std::optional<Relogio::time_point> TomarVez(const std::string& chave,
                                                        Relogio::time_point agora,
                                                        std::chrono::milliseconds atraso) = 0;
    // A right password: the key's failures are forgotten.
    virtual void Esquecer(const std::string& chave) = 0;
    // The entry signed in at `agora`.
    virtual void Entrou(const std::string& entrada, Relogio::time_point agora) = 0;
};

class TentativasLogin {
  public:
    using Relogio = std::chrono::steady_clock;

    // `passo`: the delay after the free failures of a name, doubled with each further failure
    // up to `maximo`; also the time between the attempts of an address past its free failures.
    // `bytes`: the most that the counts may take, and the most that the known names may take.
    explicit TentativasLogin(std::chrono::milliseconds passo = std::chrono::milliseconds(1000),
                             std::chrono::milliseconds maximo = std::chrono::seconds(30),
                             size_t bytes = kMaxBytes);

    // Failures of a name that cost no delay.
    static constexpr int kFalhasLivres = 3;
    // Failures (attempts under way included) of an address on names that did not sign in from
    // it recently that cost no delay: ten times the typos of an office of 50 in a morning.
    static constexpr int kFalhasLivresEndereco = 100;
    // Failures are forgotten this long after the last one.
    static constexpr std::chrono::minutes kEsquecer{15};
    // A name that signed in from an address is known there this long.
    static constexpr std::chrono::hours kLembrarEntrada{24 * 30};
    // The memory the counts may take, and the known names: 16 MiB each (about 100 000 of
    // either with IPv6 addresses). Past it, counts go in this order: forgotten ones, those
    // that delay nothing (oldest first), then those with the fewest failures (oldest first);
    // known names: the oldest first. A count with attempts under way or waiting stays.
    static constexpr size_t kMaxBytes = size_t{16} << 20;
    // What one kept count or known name costs besides its key's characters (the map's node,
    // the key's string, the values), as counted against the bound.
    static constexpr size_t kBytesPorChave = 160;

    // Forgets every count and known name (a test starting from a clean state).
    void Esquecer();
    // The delays from now on (a test that must see an attempt held).
    void MudarPasso(std::chrono::milliseconds passo, std::chrono::milliseconds maximo);
    std::chrono::milliseconds Passo();
    std::chrono::milliseconds Maximo();
    // The bytes that the counts and the known names take now, counted key by key.
    struct Memoria {
        size_t contagens = 0, entradas = 0;
    };
    Memoria Bytes();

  private:
    friend class TentativaLogin;
    struct Contagem {
        int falhas = 0;
        int reservadas = 0;          // attempts that took a turn and did not end yet
        int ativas = 0;              // of them, those being checked
        Relogio::time_point livre;   // the turn of the next attempt past the free failures
        Relogio::time_point ultima;  // the last failure
        uint64_t fins = 0;           // attempts ended here (a read of the store older than one
                                     // of them may miss it)
    };
    bool DeEndereco(const std::string& chave) const { return chave[0] == 'e'; }
    int Livres(const std::string& chave) const;
    // The delay that follows `falhas` failures of the key.
    std::chrono::milliseconds Atraso(const std::string& chave, int falhas) const;
    bool Esquecivel(const Contagem& c, Relogio::time_point agora) const;
    Contagem& Buscar(const std::string& chave, Relogio::time_point agora);
    // Takes in the shared count of a key (`lida`: none when the store holds no failures), read
    // when `fins` attempts of the key had ended here.
    void Juntar(const std::string& chave, const ContagensCompartilhadas::Contagem* lida,
                uint64_t fins, Relogio::time_point agora);
    uint64_t Fins(const std::string& chave) const;
    bool Conhecido(const std::string& entrada, Relogio::time_point agora);
    void Lembrar(const std::string& entrada, Relogio::time_point quando, Relogio::time_point agora);
    void AbrirEspacoParaContagem(size_t bytes, Relogio::time_point agora);
    void AbrirEspacoParaEntrada(size_t bytes, Relogio::time_point agora);
    void AcordarQuemEspera(const std::vector<std::string>& chaves, Relogio::time_point agora);

    std::chrono::milliseconds passo_, maximo_;
    size_t maxBytes_;
    size_t bytesContagens_ = 0, bytesEntradas_ = 0;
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
    // `compartilhadas`: the counts of the other processes, read now and written when the
    // attempt ends (it must outlive the attempt); none: this process's alone.
    TentativaLogin(TentativasLogin& todas, const std::string& usuario, const std::string& endereco,
                   std::function<void()> acordar = {}, Relogio::time_point agora = Relogio::now(),
                   ContagensCompartilhadas* compartilhadas = nullptr);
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
    // `gravadas`: the failure as the shared store counted it, key by key (when it did).
    void Terminar(bool falhou, bool aceito, Relogio::time_point agora,
                  const std::map<std::string, ContagensCompartilhadas::Contagem>& gravadas = {});
    void PararDeEsperar();

    enum class Estado { kEsperando, kAtiva, kTerminada };
    TentativasLogin& todas_;
    ContagensCompartilhadas* compartilhadas_;
    bool nomeCompartilhadoTemFalhas_ = false;  // the store held failures of the name's key
    bool lembrarNoCompartilhado_ = false;      // the store's last sign-in of the entry is old
    std::vector<std::string> chaves_;          // the name's count first, then the address's, if any
    std::string entrada_;                      // remembered when accepted; empty without an address
    std::function<void()> acordar_;
    Relogio::time_point vez_;
    Estado estado_ = Estado::kEsperando;
};

// The server's one instance. Its step comes from PORTAL_LOGIN_DELAY_MS when set (tests use a
// short one), 1000 ms otherwise.
TentativasLogin& TentativasDoServidor();
