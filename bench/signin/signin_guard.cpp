// The sign-in delays against honest and hostile clients, over loopback with the page protocol,
// each case on a fresh portal-server and demo database (50 more users, OFC01 to OFC50, with
// ANA's password). Browsers "behind" different addresses connect from 127.0.0.2, 127.0.1.1, ...
//
//   office    50 pages from one address; 10 wrong passwords over 5 names, then the 50 users
//             sign in at once with the right password. Round trips of the clicks.
//   spraying  one address, one password, N names (default 1 000) from 20 pages; when each
//             attempt was answered, and meanwhile right sign-ins of a name known at that
//             address, of a name new there, and of a name from another address.
//   guessing  one name (ANA) with wrong passwords from 100 addresses, one after the other; the
//             wait of each, and ANA's right sign-in at an address she used before and at a
//             new one.
//   flood     CARLA guessed 8 times; then failures on N new names (names=, default 10 450)
//             from 110 addresses (each under its 100 free failures) from 20 pages; then
//             CARLA's next 4 guesses: their round trips (each still waits its turn when the
//             flood did not make the server forget her name).
//
//   signin_guard CASE [names=1000] [step_ms=...] [seconds=0] [pages=20]
// step_ms is given to the server as PORTAL_LOGIN_DELAY_MS (its default step is 1 000 ms);
// seconds (not 0) stops a case that takes longer (a build that holds everyone up).
//   PORTAL_SERVER_EXE=/other/build/server/portal-server signin_guard ...
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pagina_ws.h"
#include "portal_local.h"

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace bench::signin;

namespace {

constexpr const char* kPaginaPrincipal = "frmMain-Module11";
constexpr const char* kSenhaDosEscritorios = "ana123";

// The 50 office users, with ANA's reseller and password.
bool CriarUsuariosDoEscritorio(const PortalLocal& portal) {
    const auto script = portal.Pasta() / "usuarios.sql";
    std::ofstream(script) << "set term ^;\n"
                             "execute block as declare n integer = 1; begin\n"
                             "  while (n <= 50) do begin\n"
                             "    insert into usuario (codigo, nome, senha, cod_revenda,\n"
                             "                         trocar_prim_acesso, inativo)\n"
                             "    select 100 + :n, 'OFC' || lpad(:n, 2, '0'), senha, cod_revenda,\n"
                             "           'N', 'N' from usuario where codigo = 1;\n"
                             "    n = n + 1;\n"
                             "  end\n"
                             "end^\n"
                             "set term ;^\ncommit;\n";
    return Executar("/usr/bin/isql-fb",
                    {"-q", "-user", "SYSDBA", "-i", script.string(), portal.Banco().string()}) == 0;
}

std::string UsuarioDoEscritorio(int i) {
    return std::string(i < 10 ? "OFC0" : "OFC") + std::to_string(i);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the coroutines on 4 threads. A case that runs out of time stops them all: nothing runs
// after that (the coroutines refer to the case's variables).
class Driver {
  public:
    Driver() {
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~Driver() {
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }
    net::any_io_executor Strand() { return net::make_strand(io_); }
    // Runs each of `tarefas` at once; true when all ended before `limite` (0: no limit).
    bool Todas(std::vector<std::function<net::awaitable<void>()>> tarefas,
               std::chrono::seconds limite = std::chrono::seconds(0)) {
        if (parado_) return false;
        auto estado = std::make_shared<Estado>();
        estado->faltam = static_cast<int>(tarefas.size());
        for (auto& t : tarefas)
            net::co_spawn(Strand(), t(), [this, estado](std::exception_ptr e) {
                if (e) ++erros_;
                std::lock_guard lock(estado->mu);
                --estado->faltam;
            });
        const auto fim = Clock::now() + limite;
        for (;;) {
            {
                std::lock_guard lock(estado->mu);
                if (estado->faltam == 0) return true;
            }
            if (parado_) return false;
            if (limite.count() > 0 && Clock::now() >= fim) {
                parado_ = true;
                io_.stop();
                for (auto& t : threads_) t.join();
                threads_.clear();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    int Erros() const { return erros_; }

  private:
    struct Estado {
        std::mutex mu;
        int faltam = 0;
    };
    net::io_context io_;
    net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(io_);
    std::vector<std::thread> threads_;
    std::atomic<bool> parado_{false};
    std::atomic<int> erros_{0};
};

void Resumo(const char* rotulo, const std::vector<double>& ms) {
    std::printf("  %s: %zu, p50 %.0f ms, p99 %.0f ms, max %.0f ms\n", rotulo, ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
}

struct Opcoes {
    int nomes = 1000;
    int passoMs = 0;  // 0: the server's default
    int segundos = 0;
    int paginas = 20;
};

// One sign-in from a new page at `origem`; its round trip in ms (from the click to the answer),
// and whether it reached the main page.
net::awaitable<void> UmaEntrada(Driver& d, uint16_t porta, std::string origem,
                                std::string usuario, std::string senha, double& ms, bool& entrou) {
    auto pagina = std::make_shared<PaginaWs>(d.Strand());
    co_await Abrir(*pagina, porta, origem);
    const auto t0 = Clock::now();
    auto resposta = co_await Entrar(*pagina, usuario, senha);
    ms = Ms(Clock::now() - t0);
    entrou = resposta.value("html", std::string()).find(kPaginaPrincipal) != std::string::npos;
}

int CasoEscritorio(Driver& d, uint16_t porta, const Opcoes& o) {
    const std::string endereco = "127.0.0.2";
    std::vector<std::shared_ptr<PaginaWs>> paginas;
    std::vector<std::function<net::awaitable<void>()>> abrir;
    for (int i = 0; i < 50; ++i) {
        paginas.push_back(std::make_shared<PaginaWs>(d.Strand()));
        abrir.push_back([p = paginas.back(), porta, endereco] { return Abrir(*p, porta, endereco); });
    }
    d.Todas(std::move(abrir));
    // 10 typos over 5 names, sent at once.
    std::vector<double> erradas(10), certas(50);
    std::vector<std::function<net::awaitable<void>()>> tarefas;
    for (int i = 0; i < 10; ++i)
        tarefas.push_back([&, i]() -> net::awaitable<void> {
            const auto t0 = Clock::now();
            co_await Entrar(*paginas[static_cast<size_t>(i)], UsuarioDoEscritorio(i % 5 + 1), "errada");
            erradas[static_cast<size_t>(i)] = Ms(Clock::now() - t0);
        });
    d.Todas(std::move(tarefas));
    // Then all 50 sign in at once.
    std::atomic<int> entraram{0};
    tarefas.clear();
    for (int i = 0; i < 50; ++i)
        tarefas.push_back([&, i]() -> net::awaitable<void> {
            const auto t0 = Clock::now();
            auto r = co_await Entrar(*paginas[static_cast<size_t>(i)], UsuarioDoEscritorio(i + 1),
                                     kSenhaDosEscritorios);
            certas[static_cast<size_t>(i)] = Ms(Clock::now() - t0);
            if (r.value("html", std::string()).find(kPaginaPrincipal) != std::string::npos)
                ++entraram;
        });
    const bool terminou = d.Todas(std::move(tarefas), std::chrono::seconds(o.segundos));
    std::printf("office, one address: 10 wrong passwords over 5 names, then 50 right sign-ins\n");
    Resumo("wrong passwords, round trip", erradas);
    if (!terminou) {
        std::vector<double> respondidas;
        for (double ms : certas)
            if (ms > 0) respondidas.push_back(ms);
        std::printf("  right sign-ins: %zu of 50 answered within %d s (stopped)\n",
                    respondidas.size(), o.segundos);
        Resumo("those answered, round trip", respondidas);
        return 1;
    }
    Resumo("right sign-ins, round trip", certas);
    int retidas = 0;
    for (double ms : certas) retidas += ms >= 1000;
    std::printf("  signed in %d of 50; %d took 1 s or more\n", entraram.load(), retidas);
    return entraram == 50 ? 0 : 1;
}

int CasoPulverizacao(Driver& d, uint16_t porta, const Opcoes& o) {
    const std::string endereco = "127.0.0.3";
    // A user who signed in from that address before.
    double ms = 0;
    bool entrou = false;
    d.Todas({[&] { return UmaEntrada(d, porta, endereco, "OFC01", kSenhaDosEscritorios, ms, entrou); }});
    std::printf("spraying: one address, one password, %d names from %d pages\n", o.nomes,
                o.paginas);
    std::printf("  before: OFC01 signs in from that address in %.0f ms\n", ms);

    std::mutex mu;
    std::vector<double> respostas;  // seconds from the start, in the order answered
    std::atomic<int> proximo{0};
    const auto t0 = Clock::now();
    std::atomic<bool> parar{false};
    std::vector<std::function<net::awaitable<void>()>> tarefas;
    for (int k = 0; k < o.paginas; ++k)
        tarefas.push_back([&]() -> net::awaitable<void> {
            PaginaWs pagina(co_await net::this_coro::executor);
            co_await Abrir(pagina, porta, endereco);
            for (int i = proximo++; i < o.nomes && !parar; i = proximo++) {
                co_await Entrar(pagina, "SPRAY" + std::to_string(10000 + i), "Verao2026!");
                std::lock_guard lock(mu);
                respostas.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
        });
    // Honest users meanwhile, once the free attempts are spent.
    double conhecido = 0, novoAli = 0, outroEndereco = 0;
    bool e1 = false, e2 = false, e3 = false;
    std::thread honestos([&] {
        while (!parar) {
            {
                std::lock_guard lock(mu);
                if (respostas.size() >= 110 || static_cast<int>(respostas.size()) >= o.nomes) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        d.Todas({[&] { return UmaEntrada(d, porta, endereco, "OFC01", kSenhaDosEscritorios, conhecido, e1); },
                 [&] { return UmaEntrada(d, porta, "127.0.0.4", "OFC02", kSenhaDosEscritorios, outroEndereco, e2); },
                 [&] { return UmaEntrada(d, porta, endereco, "OFC03", kSenhaDosEscritorios, novoAli, e3); }});
    });
    const bool terminou = d.Todas(std::move(tarefas), std::chrono::seconds(o.segundos));
    if (!terminou) parar = true;
    honestos.join();
    std::lock_guard lock(mu);
    const size_t livres = std::min<size_t>(100, respostas.size());
    std::printf("  answered %zu in %.1f s%s; the first %zu within %.2f s\n", respostas.size(),
                respostas.empty() ? 0.0 : respostas.back(),
                terminou ? "" : " (stopped)", livres,
                livres ? respostas[livres - 1] : 0.0);
    if (respostas.size() > livres + 1) {
        const double span = respostas.back() - respostas[livres];
        std::vector<double> intervalos;  // between answers one after the other, ms
        for (size_t i = livres + 1; i < respostas.size(); ++i)
            intervalos.push_back(1000 * (respostas[i] - respostas[i - 1]));
        std::printf("  after them: %.2f attempts per second (%zu in %.1f s); between one answer "
                    "and the next: min %.0f ms, p1 %.0f ms, median %.0f ms\n",
                    static_cast<double>(respostas.size() - livres - 1) / span,
                    respostas.size() - livres - 1, span, Percentile(intervalos, 0),
                    Percentile(intervalos, 0.01), Percentile(intervalos, 0.5));
    }
    std::printf("  meanwhile, right sign-ins: OFC01 known at that address %.0f ms (%s), OFC02 "
                "from another address %.0f ms (%s), OFC03 new at that address %.0f ms (%s)\n",
                conhecido, e1 ? "signed in" : "NOT signed in", outroEndereco,
                e2 ? "signed in" : "NOT signed in", novoAli, e3 ? "signed in" : "NOT signed in");
    return 0;
}

int CasoAdivinhacao(Driver& d, uint16_t porta, const Opcoes& o) {
    double ms = 0;
    bool entrou = false;
    d.Todas({[&] { return UmaEntrada(d, porta, "127.0.0.5", "ANA", "ana123", ms, entrou); }});
    std::printf("guessing: ANA with wrong passwords from 100 addresses, one after the other\n");
    std::printf("  before: ANA signs in from her address in %.0f ms\n", ms);
    std::vector<double> esperas;
    std::atomic<bool> parar{false};
    const auto t0 = Clock::now();
    std::vector<std::function<net::awaitable<void>()>> tarefas;
    tarefas.push_back([&]() -> net::awaitable<void> {
        for (int i = 0; i < 100 && !parar; ++i) {
            PaginaWs pagina(co_await net::this_coro::executor);
            co_await Abrir(pagina, porta, "127.0.1." + std::to_string(i + 1));
            const auto t = Clock::now();
            co_await Entrar(pagina, "ANA", "chute" + std::to_string(i));
            esperas.push_back(Ms(Clock::now() - t));
        }
    });
    const bool terminou = d.Todas(std::move(tarefas), std::chrono::seconds(o.segundos));
    if (!terminou) parar = true;
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("  %zu attempts in %.1f s%s; round trip of each (ms):", esperas.size(), total,
                terminou ? "" : " (stopped)");
    for (size_t i = 0; i < esperas.size() && i < 14; ++i) std::printf(" %.0f", esperas[i]);
    std::printf("%s\n", esperas.size() > 14 ? " ..." : "");
    double conhecida = 0, nova = 0;
    bool e1 = false, e2 = false;
    d.Todas({[&] { return UmaEntrada(d, porta, "127.0.0.5", "ANA", "ana123", conhecida, e1); }});
    d.Todas({[&] { return UmaEntrada(d, porta, "127.0.2.1", "ANA", "ana123", nova, e2); }},
            std::chrono::seconds(o.segundos));
    std::printf("  then ANA with her password: at her address %.0f ms (%s), at a new address "
                "%.0f ms (%s)\n",
                conhecida, e1 ? "signed in" : "NOT signed in", nova,
                e2 ? "signed in" : "NOT signed in");
    return 0;
}

int CasoEnchente(Driver& d, uint16_t porta, const Opcoes& o) {
    const int nomes = o.nomes == 1000 ? 10450 : o.nomes;
    const auto chutes = [&](int de, int quantos, std::vector<double>& esperas) {
        d.Todas({[&, de, quantos]() -> net::awaitable<void> {
            for (int i = de; i < de + quantos; ++i) {
                PaginaWs pagina(co_await net::this_coro::executor);
                co_await Abrir(pagina, porta, "127.0.1." + std::to_string(i + 1));
                const auto t = Clock::now();
                co_await Entrar(pagina, "CARLA", "chute" + std::to_string(i));
                esperas.push_back(Ms(Clock::now() - t));
            }
        }});
    };
    std::vector<double> antes, depois;
    chutes(0, 8, antes);
    std::printf("flood: CARLA guessed 8 times (round trips, ms):");
    for (double ms : antes) std::printf(" %.0f", ms);
    std::printf("\n");
    std::atomic<int> proximo{0};
    const auto t0 = Clock::now();
    std::vector<std::function<net::awaitable<void>()>> tarefas;
    for (int k = 0; k < o.paginas; ++k)
        tarefas.push_back([&]() -> net::awaitable<void> {
            for (int i = proximo++; i < nomes; i = proximo++) {
                // 110 addresses, 95 names each at most: none past its free failures.
                PaginaWs pagina(co_await net::this_coro::executor);
                co_await Abrir(pagina, porta,
                               "127.0.3." + std::to_string(1 + i % 110));
                co_await Entrar(pagina, "NOVO" + std::to_string(100000 + i), "x");
            }
        });
    const bool terminou = d.Todas(std::move(tarefas), std::chrono::seconds(o.segundos));
    std::printf("  %d failures on new names from 110 addresses in %.1f s%s\n", nomes,
                std::chrono::duration<double>(Clock::now() - t0).count(),
                terminou ? "" : " (stopped)");
    chutes(8, 4, depois);
    std::printf("  then CARLA's next 4 guesses (round trips, ms):");
    for (double ms : depois) std::printf(" %.0f", ms);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "signin_guard office|spraying|guessing|flood [names=N] [step_ms=S] [seconds=T] "
                     "[pages=P]\n";
        return 2;
    }
    const std::string caso = argv[1];
    Opcoes o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const auto igual = a.find('=');
        if (igual == std::string::npos) continue;
        const int v = std::stoi(a.substr(igual + 1));
        const std::string k = a.substr(0, igual);
        if (k == "names") o.nomes = v;
        if (k == "step_ms") o.passoMs = v;
        if (k == "seconds") o.segundos = v;
        if (k == "pages") o.paginas = v;
    }
    RaiseFileLimit();
    std::vector<std::string> ambiente;
    if (o.passoMs > 0) ambiente.push_back("PORTAL_LOGIN_DELAY_MS=" + std::to_string(o.passoMs));
    PortalLocal portal(ambiente);
    if (!CriarUsuariosDoEscritorio(portal)) {
        std::cerr << "could not add the office users\n";
        return 1;
    }
    if (!portal.Iniciar()) {
        std::cerr << "portal-server did not start\n";
        return 1;
    }
    std::printf("server step %s; load average %s\n",
                o.passoMs > 0 ? (std::to_string(o.passoMs) + " ms").c_str() : "default",
                LoadAverage().c_str());
    int rc = 2;
    {
        Driver d;
        if (caso == "office") rc = CasoEscritorio(d, portal.Porta(), o);
        if (caso == "spraying") rc = CasoPulverizacao(d, portal.Porta(), o);
        if (caso == "guessing") rc = CasoAdivinhacao(d, portal.Porta(), o);
        if (caso == "flood") rc = CasoEnchente(d, portal.Porta(), o);
        if (d.Erros()) std::printf("  %d pages failed\n", d.Erros());
    }
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    return rc;
}
