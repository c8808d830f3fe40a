/*
 * Tests DashboardsCompartilhados, where callers of Obter for the same key share one computation: a
 * caller that arrives while a computation for that key is running waits and joins the next one,
 * instead of taking the running one's result. Bloqueada starts a computation on another thread and
 * keeps it blocked until its liberar promise is set, so the test can count later arrivals with
 * Aguardando before releasing it. The tests cover sharing, failed results and exceptions not being
 * handed to waiters, keys not blocking each other, nothing being kept after a computation ends, a
 * wait limit, and waiting on session fibers without holding worker threads.
 */
#include "screens/dashboard/dash_compartilhado.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/web.h"

namespace {

// qtd_clientes is set to the length of html (for example 6 for "depois"), so two results can also
// be compared on a second field.
DashboardPronto Pronto(std::string html, bool ok = true) {
    DashboardPronto p;
    p.ok = ok;
    p.html = std::move(html);
    p.qtd_clientes = static_cast<int32_t>(p.html.size());
    return p;
}

// Waits, without sleeping as synchronisation, until `n` callers wait for the key.
void EsperarAguardando(DashboardsCompartilhados& d, const std::string& chave, size_t n) {
    while (d.Aguardando(chave) < n) std::this_thread::yield();
}

// A caller runs "primeira" and blocks in it until released; returns its future.
struct Bloqueada {
    // comecou is set from inside the computation, so the constructor returns only after Obter has
    // actually started computing. liberar is what the test sets to let it finish.
    std::promise<void> comecou, liberar;
    std::future<DashboardPronto> resultado;

    Bloqueada(DashboardsCompartilhados& d, const std::string& chave, DashboardPronto pronto) {
        std::shared_future<void> liberada = liberar.get_future().share();
        // `this` is captured, so the Bloqueada must outlive the task. The shared_future is copied
        // into the lambda and waited on there.
        resultado = std::async(std::launch::async, [&d, chave, pronto, liberada, this] {
            return d.Obter(chave, [&] {
                comecou.set_value();
                liberada.wait();
                return pronto;
            });
        });
        // Because this waits until the first computation is running, every caller started
        // afterwards counts as a late arrival.
        comecou.get_future().wait();
    }
};

TEST(DashboardsCompartilhados, QuemChegaDuranteUmaGeracaoEsperaAProximaECompartilhaEla) {
    DashboardsCompartilhados d;
    Bloqueada primeira(d, "6", Pronto("antes"));

    std::atomic<int> geradas{0};
    auto gerar = [&] {
        ++geradas;
        return Pronto("depois");
    };
    auto b = std::async(std::launch::async, [&] { return d.Obter("6", gerar); });
    auto c = std::async(std::launch::async, [&] { return d.Obter("6", gerar); });
    // Both callers must be waiting before the release. Otherwise one could arrive after the first
    // computation ends and run a computation of its own.
    EsperarAguardando(d, "6", 2);
    primeira.liberar.set_value();

    // The first caller gets the result it computed itself.
    EXPECT_EQ(primeira.resultado.get().html, "antes");
    // Neither took the figures read before it asked; both share one later reading.
    const DashboardPronto rb = b.get();
    const DashboardPronto rc = c.get();
    EXPECT_EQ(rb.html, "depois");
    EXPECT_EQ(rc.html, "depois");
    EXPECT_EQ(rb.qtd_clientes, rc.qtd_clientes);
    // A single generation served both waiters.
    EXPECT_EQ(geradas.load(), 1);
}

TEST(DashboardsCompartilhados, UmaGeracaoQueFalhouNaoECompartilhada) {
    DashboardsCompartilhados d;
    Bloqueada primeira(d, "6", Pronto("antes"));

    std::atomic<int> geradas{0};
    // A result with ok false goes only to the caller that produced it. The other waiter then
    // computes again, which gives 2 generations.
    auto gerar = [&] {
        // The first of the two waiters fails; the other must compute its own.
        return ++geradas == 1 ? Pronto("erro", false) : Pronto("proprio");
    };
    auto b = std::async(std::launch::async, [&] { return d.Obter("6", gerar); });
    auto c = std::async(std::launch::async, [&] { return d.Obter("6", gerar); });
    EsperarAguardando(d, "6", 2);
    primeira.liberar.set_value();
    primeira.resultado.get();

    const std::set<std::string> vistos = {b.get().html, c.get().html};
    EXPECT_EQ(vistos, (std::set<std::string>{"erro", "proprio"}));
    EXPECT_EQ(geradas.load(), 2);
}

TEST(DashboardsCompartilhados, UmaExcecaoVoltaParaQuemGerouEQuemEsperavaGeraOSeu) {
    DashboardsCompartilhados d;
    Bloqueada primeira(d, "6", Pronto("antes"));

    std::atomic<int> geradas{0};
    auto gerar = [&]() -> DashboardPronto {
        // The exception reaches the caller whose generator threw, which maps it to "excecao". The
        // other waiter runs its own generator and gets "proprio".
        if (++geradas == 1) throw std::runtime_error("falhou");
        return Pronto("proprio");
    };
    auto b = std::async(std::launch::async, [&] {
        try {
            return d.Obter("6", gerar);
        } catch (const std::runtime_error&) {
            return Pronto("excecao", false);
        }
    });
    auto c = std::async(std::launch::async, [&] {
        try {
            return d.Obter("6", gerar);
        } catch (const std::runtime_error&) {
            return Pronto("excecao", false);
        }
    });
    EsperarAguardando(d, "6", 2);
    primeira.liberar.set_value();
    primeira.resultado.get();

    const std::set<std::string> vistos = {b.get().html, c.get().html};
    EXPECT_EQ(vistos, (std::set<std::string>{"excecao", "proprio"}));
    // Nothing is left waiting or kept for the key.
    EXPECT_EQ(d.Aguardando("6"), 0u);
    EXPECT_EQ(d.Obter("6", [] { return Pronto("nova"); }).html, "nova");
}

TEST(DashboardsCompartilhados, ChavesDiferentesNaoEsperamUmaPelaOutra) {
    DashboardsCompartilhados d;
    Bloqueada revenda6(d, "6", Pronto("seis"));
    // Runs while the other key's computation is still blocked.
    EXPECT_EQ(d.Obter("7", [] { return Pronto("sete"); }).html, "sete");
    revenda6.liberar.set_value();
    EXPECT_EQ(revenda6.resultado.get().html, "seis");
}

TEST(DashboardsCompartilhados, QuemChegaDepoisDoFimGeraDeNovo) {
    DashboardsCompartilhados d;
    int geradas = 0;
    auto gerar = [&] { return Pronto("leitura " + std::to_string(++geradas)); };
    // Sequential calls each run the generator, so nothing is reused once a computation has ended.
    EXPECT_EQ(d.Obter("6", gerar).html, "leitura 1");
    EXPECT_EQ(d.Obter("6", gerar).html, "leitura 2");
}

}  // namespace

TEST(DashboardsCompartilhados, QuemEsperouAlemDoLimiteGeraOSeu) {
    // The 50 ms limit makes a waiter give up and compute on its own while "travada" is still
    // blocked.
    DashboardsCompartilhados d(std::chrono::milliseconds(50));
    Bloqueada travada(d, "6", Pronto("travada"));
    // The computation it would share never ends while it waits.
    EXPECT_EQ(d.Obter("6", [] { return Pronto("proprio"); }).html, "proprio");
    travada.liberar.set_value();
    EXPECT_EQ(travada.resultado.get().html, "travada");
}

// Sign-ins wait on their session fibers: more waiters than worker threads all join the next
// computation, and none of them holds a thread while it waits.
TEST(DashboardsCompartilhados, QuemEsperaNumaSessaoNaoPrendeThread) {
    constexpr size_t kThreads = 2;
    // Eight sessions against two worker threads. If each waiter held a thread, at most two could
    // be waiting, and Aguardando would never reach 8.
    constexpr int kSessoes = 8;
    platform::web::ServerConfig config;
    config.downloads_root =
        std::filesystem::temp_directory_path() / ("dash-fibras-" + platform::web::RandomHex(4));
    config.worker_threads = kThreads;
    config.keep_worker_threads = 1;
    platform::web::Application app(config);

    DashboardsCompartilhados d;
    Bloqueada primeira(d, "6", Pronto("antes"));
    std::atomic<int> geradas{0};
    std::vector<std::promise<DashboardPronto>> resultados(kSessoes);
    std::vector<std::shared_ptr<platform::web::Session>> sessoes;
    for (int i = 0; i < kSessoes; ++i) {
        sessoes.push_back(app.NewSession());
        sessoes.back()->Post([&, i] {
            resultados[i].set_value(d.Obter("6", [&] {
                ++geradas;
                return Pronto("depois");
            }));
        });
    }
    // The 20-second limit makes the test fail instead of hanging if the waiters never all arrive.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d.Aguardando("6") < kSessoes && std::chrono::steady_clock::now() < limite)
        std::this_thread::yield();
    ASSERT_EQ(d.Aguardando("6"), static_cast<size_t>(kSessoes));
    // The peak thread count stayed within the two configured workers while eight callers were
    // waiting.
    EXPECT_LE(app.Workers().PeakThreads(), kThreads);
    primeira.liberar.set_value();

    EXPECT_EQ(primeira.resultado.get().html, "antes");
    // All eight sessions share the single "depois" computation.
    for (auto& r : resultados) EXPECT_EQ(r.get_future().get().html, "depois");
    EXPECT_EQ(geradas.load(), 1);
    for (auto& s : sessoes) app.EndSession(s->Id());
}
