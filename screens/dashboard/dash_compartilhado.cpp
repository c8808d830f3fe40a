/*
 * Runs one dashboard computation per key at a time and hands its result to callers that arrived
 * while an earlier run was still going. Each key's Vez stays in vezes_ only while some call of
 * Obter holds it, and mu_ guards every field of it.
 */
#include "screens/dashboard/dash_compartilhado.h"

DashboardsCompartilhados& DashboardsCompartilhados::Instance() {
    static DashboardsCompartilhados instancia;
    return instancia;
}

void DashboardsCompartilhados::Avisar(Vez& vez) {
    // Wakes both kinds of waiter: threads blocked on the condition variable and suspended session
    // fibers. The fiber list is emptied, so each fiber is resumed once.
    vez.terminou.notify_all();
    for (auto& sessao : vez.fibras) sessao->Notify();
    vez.fibras.clear();
}

DashboardPronto DashboardsCompartilhados::Obter(const std::string& chave,
                                                const std::function<DashboardPronto()>& gerar) {
    std::unique_lock lock(mu_);
    auto it = vezes_.try_emplace(chave).first;
    Vez& vez = it->second;
    ++vez.usuarios;
    struct Saida {
        DashboardsCompartilhados& d;
        std::map<std::string, Vez>::iterator it;
        ~Saida() {
            if (--it->second.usuarios == 0) d.vezes_.erase(it);
        }
    } saida{*this, it};  // runs with the lock held: declared after it

    // Only a run numbered from here on started after this call.
    const uint64_t minima = vez.iniciadas + 1;
    const auto limite = std::chrono::steady_clock::now() + espera_maxima_;
    for (;;) {
        if (vez.terminadas >= minima) {
            if (vez.resultado && vez.resultado->ok) return *vez.resultado;
            break;  // that run failed: compute alone
        }
        if (!vez.rodando) {
            vez.rodando = true;
            const uint64_t numero = ++vez.iniciadas;
            std::shared_ptr<const DashboardPronto> feito;
            try {
                lock.unlock();
                // The lock is dropped while gerar runs so that later callers can register on the
                // key and wait.
                feito = std::make_shared<const DashboardPronto>(gerar());
                lock.lock();
            } catch (...) {
                // The exception may come from gerar or make_shared while unlocked, or from
                // relocking, so ownership is checked before locking.
                if (!lock.owns_lock()) lock.lock();
                vez.rodando = false;
                vez.terminadas = numero;
                vez.resultado.reset();
                Avisar(vez);
                throw;
            }
            vez.rodando = false;
            vez.terminadas = numero;
            vez.resultado = feito;
            Avisar(vez);
            return *feito;
        }
        ++vez.aguardando;
        bool esgotou;
        platform::web::Session* sessao = platform::web::CurrentSession();
        if (sessao && sessao->OnOwnFiber()) {
            auto propria = sessao->shared_from_this();
            vez.fibras.push_back(propria);
            const auto sair = [&] {
                std::erase(vez.fibras, propria);
                --vez.aguardando;
            };
            lock.unlock();
            try {
                esgotou = !sessao->SuspendUntilNotified(limite);
            } catch (...) {
                lock.lock();  // the session ended: leave the key under the lock
                sair();
                throw;
            }
            lock.lock();
            sair();
        } else {
            esgotou = vez.terminou.wait_until(lock, limite) == std::cv_status::timeout;
            --vez.aguardando;
        }
        // A wake-up before the bound, or one after it once the awaited run has ended, goes round
        // the loop and checks again.
        if (esgotou && vez.terminadas < minima) break;  // waited long enough: compute alone
    }
    lock.unlock();
    try {
        DashboardPronto proprio = gerar();
        lock.lock();
        return proprio;
    } catch (...) {
        lock.lock();  // the key's count drops under the lock
        throw;
    }
}

size_t DashboardsCompartilhados::Aguardando(const std::string& chave) const {
    std::lock_guard lock(mu_);
    auto it = vezes_.find(chave);
    return it == vezes_.end() ? 0 : it->second.aguardando;
}
