#include "server/login/tentativas_login.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "data/tdm.h"

namespace {

// A name that signed in from an address again within this time is not written to the shared
// store again: it stays known there for as long, less at most a day.
constexpr std::chrono::hours kRenovarEntrada{24};

size_t Custo(const std::string& chave) {
    return chave.size() + TentativasLogin::kBytesPorChave;
}

}  // namespace

TentativasLogin::TentativasLogin(std::chrono::milliseconds passo, std::chrono::milliseconds maximo,
                                 size_t bytes)
    : passo_(passo), maximo_(maximo), maxBytes_(bytes) {}

void TentativasLogin::Esquecer() {
    std::lock_guard lock(mu_);
    contagens_.clear();
    entradas_.clear();
    bytesContagens_ = bytesEntradas_ = 0;
}

TentativasLogin::Memoria TentativasLogin::Bytes() {
    std::lock_guard lock(mu_);
    Memoria m;
    for (const auto& [chave, c] : contagens_) m.contagens += Custo(chave);
    for (const auto& [entrada, t] : entradas_) m.entradas += Custo(entrada);
    return m;
}

void TentativasLogin::MudarPasso(std::chrono::milliseconds passo,
                                 std::chrono::milliseconds maximo) {
    std::lock_guard lock(mu_);
    passo_ = passo;
    maximo_ = maximo;
}

std::chrono::milliseconds TentativasLogin::Passo() {
    std::lock_guard lock(mu_);
    return passo_;
}

std::chrono::milliseconds TentativasLogin::Maximo() {
    std::lock_guard lock(mu_);
    return maximo_;
}

int TentativasLogin::Livres(const std::string& chave) const {
    return DeEndereco(chave) ? kFalhasLivresEndereco : kFalhasLivres;
}

std::chrono::milliseconds TentativasLogin::Atraso(const std::string& chave, int falhas) const {
    if (falhas < Livres(chave)) return std::chrono::milliseconds(0);
    // An address past its free failures takes its attempts one step apart.
    if (DeEndereco(chave)) return passo_;
    std::chrono::milliseconds atraso = passo_;
    for (int i = kFalhasLivres; i < falhas && atraso < maximo_; ++i) atraso *= 2;
    return std::min(atraso, maximo_);
}

bool TentativasLogin::Esquecivel(const Contagem& c, Relogio::time_point agora) const {
    return c.reservadas == 0 && agora - c.ultima > kEsquecer && agora >= c.livre;
}

TentativasLogin::Contagem& TentativasLogin::Buscar(const std::string& chave,
                                                   Relogio::time_point agora) {
    auto it = contagens_.find(chave);
    if (it != contagens_.end()) {
        // Forgotten, but not its ended attempts: a read of the store under way still fits it.
        if (Esquecivel(it->second, agora))
            it->second = Contagem{.ultima = agora, .fins = it->second.fins};
        return it->second;
    }
    AbrirEspacoParaContagem(Custo(chave), agora);
    bytesContagens_ += Custo(chave);
    // New counts are the newest: none of them goes before the older ones.
    return contagens_.emplace(chave, Contagem{.ultima = agora}).first->second;
}

void TentativasLogin::AbrirEspacoParaContagem(size_t bytes, Relogio::time_point agora) {
    if (bytesContagens_ + bytes <= maxBytes_) return;
    // Down to three quarters at once, so that a flood sorts the counts once per many keys.
    struct Candidata {
        int classe;  // 0: may be forgotten; 1: delays nothing; 2: delays
        int falhas;
        Relogio::time_point ultima;
        std::map<std::string, Contagem>::iterator it;
    };
    std::vector<Candidata> candidatas;
    for (auto it = contagens_.begin(); it != contagens_.end(); ++it) {
        const Contagem& c = it->second;
        if (c.reservadas > 0) continue;
        const int classe = Esquecivel(c, agora) ? 0 : c.falhas < Livres(it->first) ? 1 : 2;
        candidatas.push_back({classe, classe == 2 ? c.falhas : 0, c.ultima, it});
    }
    std::sort(candidatas.begin(), candidatas.end(), [](const Candidata& a, const Candidata& b) {
        return std::tie(a.classe, a.falhas, a.ultima) < std::tie(b.classe, b.falhas, b.ultima);
    });
    const size_t alvo = maxBytes_ / 4 * 3;
    for (const Candidata& c : candidatas) {
        if (bytesContagens_ + bytes <= alvo) break;
        bytesContagens_ -= Custo(c.it->first);
        contagens_.erase(c.it);
    }
}

uint64_t TentativasLogin::Fins(const std::string& chave) const {
    auto it = contagens_.find(chave);
    return it == contagens_.end() ? 0 : it->second.fins;
}

void TentativasLogin::Juntar(const std::string& chave,
                             const ContagensCompartilhadas::Contagem* lida, uint64_t fins,
                             Relogio::time_point agora) {
    Contagem& c = Buscar(chave, agora);
    // The store counts every process's failures, this one's too (each is written there before
    // it ends here); what this process adds of its own is its attempts under way and waiting,
    // and the turns they took. An attempt that ended here while the store was read may be
    // missing from what was read: then this process's count, newer, stands. A count made anew
    // meanwhile (its memory was needed) has none ended: what was read stands.
    if (c.fins != 0 && c.fins != fins) return;
    if (lida) {
        c.falhas = lida->falhas;
        c.ultima = std::max(c.ultima, lida->ultima);
        c.livre = c.reservadas > 0 ? std::max(c.livre, lida->livre) : lida->livre;
    } else {
        c.falhas = 0;
        if (c.reservadas == 0) c.livre = std::min(c.livre, agora);
    }
}

bool TentativasLogin::Conhecido(const std::string& entrada, Relogio::time_point agora) {
    auto it = entradas_.find(entrada);
    return it != entradas_.end() && agora - it->second <= kLembrarEntrada;
}

void TentativasLogin::Lembrar(const std::string& entrada, Relogio::time_point quando,
                              Relogio::time_point agora) {
    if (agora - quando > kLembrarEntrada) return;
    auto it = entradas_.find(entrada);
    if (it != entradas_.end()) {
        it->second = std::max(it->second, quando);
        return;
    }
    AbrirEspacoParaEntrada(Custo(entrada), agora);
    bytesEntradas_ += Custo(entrada);
    entradas_.emplace(entrada, quando);
}

void TentativasLogin::AbrirEspacoParaEntrada(size_t bytes, Relogio::time_point agora) {
    if (bytesEntradas_ + bytes <= maxBytes_) return;
    // The names known no longer, then the oldest, down to three quarters.
    std::vector<std::map<std::string, Relogio::time_point>::iterator> candidatas;
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it) candidatas.push_back(it);
    std::sort(candidatas.begin(), candidatas.end(),
              [](const auto& a, const auto& b) { return a->second < b->second; });
    const size_t alvo = maxBytes_ / 4 * 3;
    for (const auto& it : candidatas) {
        if (bytesEntradas_ + bytes <= alvo && agora - it->second <= kLembrarEntrada) break;
        bytesEntradas_ -= Custo(it->first);
        entradas_.erase(it);
    }
}

void TentativasLogin::AcordarQuemEspera(const std::vector<std::string>& chaves,
                                        Relogio::time_point agora) {
    for (const std::string& chave : chaves) {
        // Only where one may now go ahead before its turn.
        const Contagem& c = Buscar(chave, agora);
        if (Atraso(chave, c.falhas + c.ativas).count() > 0) continue;
        auto [de, ate] = esperando_.equal_range(chave);
        for (auto it = de; it != ate; ++it)
            if (it->second->acordar_) it->second->acordar_();
    }
}

TentativaLogin::TentativaLogin(TentativasLogin& todas, const std::string& usuario,
                               const std::string& endereco, std::function<void()> acordar,
                               Relogio::time_point agora, ContagensCompartilhadas* compartilhadas)
    : todas_(todas), compartilhadas_(compartilhadas), acordar_(std::move(acordar)) {
    const std::string usuarioChave = Tdm::ChaveDoUsuario(usuario);
    if (!endereco.empty()) entrada_ = endereco + "\n" + usuarioChave;
    // The other processes' counts of every key this attempt may count under, read before the
    // lock is taken.
    std::optional<ContagensCompartilhadas::Leitura> lida;
    std::map<std::string, uint64_t> fins;
    if (compartilhadas_) {
        std::vector<std::string> chaves = {"u" + usuarioChave};
        if (!endereco.empty()) {
            chaves.push_back("e" + endereco);
            chaves.push_back("k" + entrada_);
        }
        {
            std::lock_guard lock(todas_.mu_);
            for (const std::string& chave : chaves) fins[chave] = todas_.Fins(chave);
        }
        lida = compartilhadas_->Ler(chaves, entrada_, agora);
        if (!lida) compartilhadas_ = nullptr;  // this attempt counts in this process alone
    }
    std::unique_lock lock(todas_.mu_);
    if (lida && lida->entrou) todas_.Lembrar(entrada_, *lida->entrou, agora);
    if (endereco.empty())
        chaves_ = {"u" + usuarioChave};
    else if (todas_.Conhecido(entrada_, agora))
        chaves_ = {"k" + entrada_};
    else
        chaves_ = {"u" + usuarioChave, "e" + endereco};
    // Past the free failures counted in the store, the turn is taken there too: attempts
    // waiting in several processes at once take turns one after the other, not the same one.
    std::map<std::string, Relogio::time_point> vezesNoBanco;
    if (lida) {
        std::vector<std::pair<std::string, std::chrono::milliseconds>> tomar;
        for (const std::string& chave : chaves_)
            if (auto it = lida->contagens.find(chave);
                it != lida->contagens.end() && todas_.Atraso(chave, it->second.falhas).count() > 0)
                tomar.emplace_back(chave, todas_.Atraso(chave, it->second.falhas + 1));
        lock.unlock();
        for (const auto& [chave, atraso] : tomar)
            if (auto vez = compartilhadas_->TomarVez(chave, agora, atraso))
                vezesNoBanco[chave] = *vez;
        lock.lock();
    }
    size_t faltam = 0;
    for (const std::string& chave : chaves_)
        if (!todas_.contagens_.count(chave)) faltam += Custo(chave);
    // Room for all of them first: making one must not drop another one of this attempt.
    todas_.AbrirEspacoParaContagem(faltam, agora);
    if (lida) {
        for (const std::string& chave : chaves_) {
            auto it = lida->contagens.find(chave);
            todas_.Juntar(chave, it == lida->contagens.end() ? nullptr : &it->second, fins[chave],
                          agora);
        }
        nomeCompartilhadoTemFalhas_ = lida->contagens.count(chaves_.front()) > 0;
        lembrarNoCompartilhado_ =
            !entrada_.empty() && (!lida->entrou || agora - *lida->entrou > kRenovarEntrada);
    }
    // The turn: after the delays that the failures so far, and the attempts under way or
    // waiting counted as failures, put before it.
    vez_ = agora;
    for (const std::string& chave : chaves_) {
        TentativasLogin::Contagem& c = todas_.Buscar(chave, agora);
        if (todas_.Atraso(chave, c.falhas + c.reservadas).count() > 0)
            vez_ = std::max(vez_, c.livre);
        if (auto it = vezesNoBanco.find(chave); it != vezesNoBanco.end())
            vez_ = std::max(vez_, it->second);
    }
    // An attempt whose turn is now is under way at once: between its making and its start, an
    // attempt made after it must not find it neither a failure nor under way, and go ahead early.
    const bool aVezEAgora = vez_ <= agora;
    for (const std::string& chave : chaves_) {
        TentativasLogin::Contagem& c = todas_.Buscar(chave, agora);
        c.livre = std::max(c.livre, vez_ + todas_.Atraso(chave, c.falhas + c.reservadas + 1));
        ++c.reservadas;
        if (aVezEAgora)
            ++c.ativas;
        else
            todas_.esperando_.emplace(chave, this);
    }
    if (aVezEAgora) estado_ = Estado::kAtiva;
}

TentativaLogin::~TentativaLogin() {
    if (estado_ != Estado::kTerminada) Terminar(false, false, Relogio::now());
}

bool TentativaLogin::Comecar(Relogio::time_point agora) {
    std::lock_guard lock(todas_.mu_);
    if (estado_ != Estado::kEsperando) return estado_ == Estado::kAtiva;
    bool agoraNao = agora < vez_;
    // Before its turn, when what is under way before it turned out right: at once.
    if (agoraNao) {
        agoraNao = false;
        for (const std::string& chave : chaves_) {
            const TentativasLogin::Contagem& c = todas_.Buscar(chave, agora);
            if (todas_.Atraso(chave, c.falhas + c.ativas).count() > 0) agoraNao = true;
        }
    }
    if (agoraNao) return false;
    for (const std::string& chave : chaves_) ++todas_.Buscar(chave, agora).ativas;
    PararDeEsperar();
    estado_ = Estado::kAtiva;
    return true;
}

void TentativaLogin::PararDeEsperar() {
    for (const std::string& chave : chaves_) {
        auto [de, ate] = todas_.esperando_.equal_range(chave);
        for (auto it = de; it != ate; ++it)
            if (it->second == this) {
                todas_.esperando_.erase(it);
                break;
            }
    }
}

void TentativaLogin::Falhou(Relogio::time_point agora) {
    // Written to the store before it ends here: meanwhile it still counts as under way, so no
    // attempt of this process finds it neither in the store nor under way.
    std::map<std::string, ContagensCompartilhadas::Contagem> gravadas;
    if (compartilhadas_ && estado_ != Estado::kTerminada)
        gravadas = compartilhadas_->Falhou(chaves_, agora, [&](const std::string& chave, int f) {
            std::lock_guard lock(todas_.mu_);
            return todas_.Atraso(chave, f);
        });
    Terminar(true, false, agora, gravadas);
}

void TentativaLogin::Aceito(Relogio::time_point agora) {
    if (estado_ == Estado::kTerminada) return;
    bool nomeTinhaFalhas;
    {
        std::lock_guard lock(todas_.mu_);
        nomeTinhaFalhas = todas_.Buscar(chaves_.front(), agora).falhas > 0;
    }
    // Forgotten in the store before here: a read of the store after this one's end finds them
    // gone (as with a failure, written there first).
    if (compartilhadas_ && (nomeTinhaFalhas || nomeCompartilhadoTemFalhas_))
        compartilhadas_->Esquecer(chaves_.front());
    Terminar(false, true, agora);
    if (compartilhadas_ && lembrarNoCompartilhado_) compartilhadas_->Entrou(entrada_, agora);
}

void TentativaLogin::Terminar(
    bool falhou, bool aceito, Relogio::time_point agora,
    const std::map<std::string, ContagensCompartilhadas::Contagem>& gravadas) {
    std::lock_guard lock(todas_.mu_);
    if (estado_ == Estado::kTerminada) return;
    const bool estavaAtiva = estado_ == Estado::kAtiva;
    if (!estavaAtiva) PararDeEsperar();
    estado_ = Estado::kTerminada;
    for (const std::string& chave : chaves_) {
        TentativasLogin::Contagem& c = todas_.Buscar(chave, agora);
        ++c.fins;
        c.reservadas = std::max(0, c.reservadas - 1);
        if (estavaAtiva) c.ativas = std::max(0, c.ativas - 1);
        if (!falhou) continue;
        if (auto g = gravadas.find(chave); g != gravadas.end()) {
            // As the store counted it, with the failures of the other processes.
            c.falhas = g->second.falhas;
            c.ultima = std::max(c.ultima, g->second.ultima);
            c.livre = std::max(c.livre, g->second.livre);
        } else {
            ++c.falhas;
            c.ultima = agora;
            c.livre = std::max(c.livre, agora + todas_.Atraso(chave, c.falhas));
        }
    }
    if (aceito) {
        // The name's count where it was counted; the address's failures stay.
        TentativasLogin::Contagem& nome = todas_.Buscar(chaves_.front(), agora);
        nome.falhas = 0;
        nome.livre = agora;
        if (!entrada_.empty()) todas_.Lembrar(entrada_, agora, agora);
    }
    // An attempt under way that was no failure may let waiting ones go ahead.
    if (estavaAtiva && !falhou) todas_.AcordarQuemEspera(chaves_, agora);
}

TentativasLogin& TentativasDoServidor() {
    static TentativasLogin tentativas = [] {
        const char* ms = std::getenv("PORTAL_LOGIN_DELAY_MS");
        const int passo = ms ? std::atoi(ms) : 0;
        return passo > 0 ? TentativasLogin(std::chrono::milliseconds(passo),
                                           std::chrono::milliseconds(passo) * 30)
                         : TentativasLogin();
    }();
    return tentativas;
}
