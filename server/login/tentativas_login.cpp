#include "server/login/tentativas_login.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

TentativasLogin::TentativasLogin(std::chrono::milliseconds passo, std::chrono::milliseconds maximo)
    : passo_(passo), maximo_(maximo) {}

std::chrono::milliseconds TentativasLogin::Atraso(int falhas) const {
    if (falhas < kFalhasLivres) return std::chrono::milliseconds(0);
    std::chrono::milliseconds atraso = passo_;
    for (int i = kFalhasLivres; i < falhas && atraso < maximo_; ++i) atraso *= 2;
    return std::min(atraso, maximo_);
}

TentativasLogin::Contagem& TentativasLogin::Buscar(std::map<std::string, Contagem>& mapa,
                                                   const std::string& chave,
                                                   Relogio::time_point agora) {
    auto it = mapa.find(chave);
    if (it != mapa.end()) {
        if (agora - it->second.ultima > kEsquecer && agora >= it->second.livre)
            it->second = Contagem{};
        return it->second;
    }
    if (mapa.size() >= kMaxChaves) {
        for (auto v = mapa.begin(); v != mapa.end();) {
            if (agora - v->second.ultima > kEsquecer && agora >= v->second.livre)
                v = mapa.erase(v);
            else
                ++v;
        }
        if (mapa.size() >= kMaxChaves) {
            auto velha = std::min_element(
                mapa.begin(), mapa.end(),
                [](const auto& a, const auto& b) { return a.second.ultima < b.second.ultima; });
            mapa.erase(velha);
        }
    }
    return mapa[chave];
}

TentativasLogin::Relogio::time_point TentativasLogin::Reservar(const std::string& usuario,
                                                               const std::string& endereco,
                                                               Relogio::time_point agora) {
    std::lock_guard lock(mu_);
    Contagem& u = Buscar(usuarios_, ChaveUsuario(usuario), agora);
    // No address (no network connection behind the attempt): the name alone counts.
    Contagem* e = endereco.empty() ? nullptr : &Buscar(enderecos_, endereco, agora);
    const Relogio::time_point vez = std::max({agora, u.livre, e ? e->livre : agora});
    // A name or address that failed beyond the free attempts takes its attempts one by one,
    // however many are sent at once.
    for (Contagem* c : {&u, e})
        if (c && c->falhas >= kFalhasLivres) c->livre = vez + Atraso(c->falhas);
    return vez;
}

void TentativasLogin::Falhou(const std::string& usuario, const std::string& endereco,
                             Relogio::time_point agora) {
    std::lock_guard lock(mu_);
    Contagem& u = Buscar(usuarios_, ChaveUsuario(usuario), agora);
    Contagem* e = endereco.empty() ? nullptr : &Buscar(enderecos_, endereco, agora);
    for (Contagem* c : {&u, e}) {
        if (!c) continue;
        ++c->falhas;
        c->ultima = agora;
        c->livre = std::max(c->livre, agora + Atraso(c->falhas));
    }
}

void TentativasLogin::Aceito(const std::string& usuario) {
    std::lock_guard lock(mu_);
    usuarios_.erase(ChaveUsuario(usuario));
}

std::string TentativasLogin::ChaveUsuario(const std::string& usuario) {
    const size_t inicio = usuario.find_first_not_of(" \t");
    if (inicio == std::string::npos) return {};
    const size_t fim = usuario.find_last_not_of(" \t");
    std::string chave = usuario.substr(inicio, fim - inicio + 1);
    long long numero = 0;
    auto [p, ec] = std::from_chars(chave.data(), chave.data() + chave.size(), numero);
    if (ec == std::errc() && p == chave.data() + chave.size()) return "#" + std::to_string(numero);
    for (char& c : chave)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return "=" + chave;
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
