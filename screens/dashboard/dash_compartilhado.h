#pragma once
// Sign-ins of the same reseller at the same moment share one dashboard. A caller never takes
// the result of a computation that was already running when it asked: it waits for that one
// to end and shares the next, so its figures are the database's as of a moment after its own
// request, the same as if it had read them itself. A failed computation is not shared: each
// of its waiters computes its own, and so does a waiter that has waited longer than its bound
// (a stalled computation never holds the others' threads for good). A caller on a session's
// fiber waits with its fiber suspended, so waiting sign-ins hold no worker thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <vector>

#include "platform/db/money.h"
#include "platform/web/session.h"

struct DashboardPronto {
    bool ok = false;  // false: the error page (not shared)
    std::string html;
    int32_t qtd_clientes = 0;
    platform::db::Money total_mensalidades;
};

class DashboardsCompartilhados {
  public:
    static constexpr std::chrono::seconds kEsperaMaxima{2};

    explicit DashboardsCompartilhados(
        std::chrono::steady_clock::duration espera_maxima = kEsperaMaxima)
        : espera_maxima_(espera_maxima) {}

    static DashboardsCompartilhados& Instance();

    // The result of `gerar` for `chave`, run by this caller or by another one that asked for
    // the same key and started its run after this call began.
    DashboardPronto Obter(const std::string& chave, const std::function<DashboardPronto()>& gerar);

    // Callers of the key waiting for another's run (for tests).
    size_t Aguardando(const std::string& chave) const;

  private:
    struct Vez;
    static void Avisar(Vez& vez);

    struct Vez {
        size_t usuarios = 0;
        size_t aguardando = 0;
        bool rodando = false;
        uint64_t iniciadas = 0;   // runs started so far
        uint64_t terminadas = 0;  // the last run ended (its number)
        std::shared_ptr<const DashboardPronto> resultado;
        std::condition_variable terminou;  // only this key's waiters wake
        // Waiters on session fibers, notified with the others.
        std::vector<std::shared_ptr<platform::web::Session>> fibras;
    };

    const std::chrono::steady_clock::duration espera_maxima_;
    mutable std::mutex mu_;
    std::map<std::string, Vez> vezes_;
};
