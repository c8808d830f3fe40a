#include "server/login/tentativas_login.h"

#include <algorithm>
#include <cstdlib>

#include "data/tdm.h"

namespace {

// Makes room for one more key when the map is full: first what may be forgotten, then the
// oldest.
template <class Mapa, class Esquecivel, class Idade>
void AbrirEspaco(Mapa& mapa, Esquecivel esquecivel, Idade idade) {
    if (mapa.size() < TentativasLogin::kMaxChaves) return;
    std::erase_if(mapa, [&](const auto& par) { return esquecivel(par.second); });
    if (mapa.size() < TentativasLogin::kMaxChaves) return;
    mapa.erase(std::min_element(mapa.begin(), mapa.end(), [&](const auto& a, const auto& b) {
        return idade(a.second) < idade(b.second);
    }));
}

}  // namespace

TentativasLogin::TentativasLogin(std::chrono::milliseconds passo, std::chrono::milliseconds maximo)
    : passo_(passo), maximo_(maximo) {}

void TentativasLogin::Esquecer() {
    std::lock_guard lock(mu_);
    contagens_.clear();
    entradas_.clear();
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

TentativasLogin::Contagem& TentativasLogin::Buscar(const std::string& chave,
                                                   Relogio::time_point agora) {
    const auto esquecivel = [&](const Contagem& c) {
        return c.reservadas == 0 && agora - c.ultima > kEsquecer && agora >= c.livre;
    };
    auto it = contagens_.find(chave);
    if (it != contagens_.end()) {
        if (esquecivel(it->second)) it->second = Contagem{};
        return it->second;
    }
    // Counts of attempts under way go last.
    AbrirEspaco(contagens_, esquecivel,
                [](const Contagem& c) { return std::pair(c.reservadas > 0, c.ultima); });
    return contagens_[chave];
}

bool TentativasLogin::Conhecido(const std::string& entrada, Relogio::time_point agora) {
    auto it = entradas_.find(entrada);
    return it != entradas_.end() && agora - it->second <= kLembrarEntrada;
}

void TentativasLogin::Lembrar(const std::string& entrada, Relogio::time_point agora) {
    if (!entradas_.count(entrada))
        AbrirEspaco(
            entradas_, [&](Relogio::time_point t) { return agora - t > kLembrarEntrada; },
            [](Relogio::time_point t) { return t; });
    entradas_[entrada] = agora;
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
                               Relogio::time_point agora)
    : todas_(todas), acordar_(std::move(acordar)) {
    const std::string usuarioChave = Tdm::ChaveDoUsuario(usuario);
    std::lock_guard lock(todas_.mu_);
    if (endereco.empty()) {
        chaves_ = {"u" + usuarioChave};
    } else {
        entrada_ = endereco + "\n" + usuarioChave;
        if (todas_.Conhecido(entrada_, agora))
            chaves_ = {"k" + entrada_};
        else
            chaves_ = {"u" + usuarioChave, "e" + endereco};
    }
    // The turn: after the delays that the failures so far, and the attempts under way or
    // waiting counted as failures, put before it.
    vez_ = agora;
    for (const std::string& chave : chaves_) {
        TentativasLogin::Contagem& c = todas_.Buscar(chave, agora);
        if (todas_.Atraso(chave, c.falhas + c.reservadas).count() > 0)
            vez_ = std::max(vez_, c.livre);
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
    Terminar(true, false, agora);
}

void TentativaLogin::Aceito(Relogio::time_point agora) {
    Terminar(false, true, agora);
}

void TentativaLogin::Terminar(bool falhou, bool aceito, Relogio::time_point agora) {
    std::lock_guard lock(todas_.mu_);
    if (estado_ == Estado::kTerminada) return;
    const bool estavaAtiva = estado_ == Estado::kAtiva;
    if (!estavaAtiva) PararDeEsperar();
    estado_ = Estado::kTerminada;
    for (const std::string& chave : chaves_) {
        TentativasLogin::Contagem& c = todas_.Buscar(chave, agora);
        c.reservadas = std::max(0, c.reservadas - 1);
        if (estavaAtiva) c.ativas = std::max(0, c.ativas - 1);
        if (falhou) {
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
        if (!entrada_.empty()) todas_.Lembrar(entrada_, agora);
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
