// Sign-in capacity and server CPU per event, over loopback with the page protocol.
//
// Starts portal-server on a fresh demo database in a temporary working folder, then:
// 1. Sign-in burst: N sessions, at most C at a time, each doing what a new visitor's browser
//    does: GET / (session cookie), WebSocket /ws with the cookie and Origin, `hello`, the
//    sign-in click (ANA, DIEGO, CARLA in turn) until the reply shows the main page. Reports
//    sign-ins per second (N over the time from the first GET to the last main page), their
//    round trip, and the server's CPU per sign-in (user + system time of the process over
//    the burst, divided by N). Every session of the same user must get the same main page
//    (the dashboard's figures included): the run fails otherwise.
// 2. Page changes, R rounds: every session clicks "Clientes" (the customer list, reads the
//    database), then every session clicks "Inicio" (back to the main page, no database), at
//    most C clicks at a time. Reports the server's CPU per event of each kind and the round
//    trips.
//
//   signin_load [sessions=1000] [in_flight=64] [rounds=3] [driver_threads=4] [rate=0]
// With a rate (sign-ins started per second), sign-ins start on time whatever is in flight
// (the page changes keep the in-flight bound).
//   PORTAL_SERVER_EXE=/other/build/server/portal-server signin_load ...
//   SIGNIN_LOAD_PAUSE=5 signin_load ...   (prints the server's pid, waits before each phase)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "pagina_ws.h"
#include "portal_local.h"

namespace net = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

using namespace bench::signin;

constexpr const char* kInicio = "frmMain-Module11";
constexpr const char* kClientes = "frmMain-AppModule21";
constexpr const char* kGridClientes = "frmClientes";
constexpr const char* kDashboard = "GraficoRecebimentosAno";

struct DemoUser {
    const char* name;
    const char* password;
};
constexpr DemoUser kUsers[] = {{"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};

void PrintRoundTrips(const char* label, const std::vector<double>& ms) {
    std::printf("  %s: %zu, p50 %.2f ms  p90 %.2f ms  p99 %.2f ms  max %.2f ms\n", label, ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
                Percentile(ms, 1.0));
}

using Client = PaginaWs;

struct Results {
    std::mutex mu;
    std::vector<double> ms;
    std::map<std::string, std::string> main_page_by_user;
    std::atomic<int> failed{0}, mismatched{0};
    size_t bytes = 0;
    size_t message_bytes = 0;
};

net::awaitable<void> SignIn(Client& c, uint16_t port, int index, Results& results) {
    auto t0 = Clock::now();
    co_await Abrir(c, port);
    const DemoUser& user = kUsers[static_cast<size_t>(index) % std::size(kUsers)];
    auto reply = co_await Entrar(c, user.name, user.password);
    std::string html = reply.value("html", std::string());
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (html.find(kInicio) == std::string::npos) {
        ++results.failed;
        co_return;
    }
    c.ok = true;
    std::lock_guard lock(results.mu);
    results.ms.push_back(ms);
    auto [it, first] = results.main_page_by_user.emplace(user.name, html);
    if (!first && it->second != html) ++results.mismatched;
}

net::awaitable<void> PageChange(Client& c, const char* id, const char* expect, Results& results) {
    auto t0 = Clock::now();
    auto reply = co_await Clicar(c, id, "{}");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::string html = reply.value("html", std::string());
    if (html.find(expect) == std::string::npos) {
        ++results.failed;
        co_return;
    }
    std::lock_guard lock(results.mu);
    results.ms.push_back(ms);
    results.bytes += html.size();
    results.message_bytes += c.message_bytes;
}

// Runs `make(i)` for every i < n with at most `in_flight` of them at a time; returns the
// seconds from the first start to the last end.
double RunBounded(net::io_context& io, int n, int in_flight,
                  const std::function<net::awaitable<void>(int)>& make, Results& results) {
    std::atomic<int> next{0}, done{0};
    std::mutex mu;
    std::condition_variable cv;
    auto t0 = Clock::now();
    std::function<void()> start_one = [&] {
        int i = next++;
        if (i >= n) return;
        net::co_spawn(net::make_strand(io), make(i), [&, i](std::exception_ptr e) {
            (void)i;
            if (e) ++results.failed;
            start_one();
            if (++done == n) {
                std::lock_guard lock(mu);
                cv.notify_all();
            }
        });
    };
    for (int k = 0; k < std::min(n, in_flight); ++k) start_one();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done.load() == n; });
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// SIGNIN_LOAD_PAUSE=S: S seconds before each phase, to attach a profiler to the server.
void Pause(pid_t server, const char* phase) {
    const char* pause = getenv("SIGNIN_LOAD_PAUSE");
    if (!pause) return;
    std::printf("server pid %d; %s start in %s s\n", static_cast<int>(server), phase, pause);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(pause)));
}

// Starts `make(i)` for every i < n at `rate` per second (a timer per start, however many are
// still running); returns the seconds from the first start to the last end.
double RunPaced(net::io_context& io, int n, double rate,
                const std::function<net::awaitable<void>(int)>& make, Results& results) {
    std::atomic<int> done{0};
    std::mutex mu;
    std::condition_variable cv;
    auto t0 = Clock::now();
    net::co_spawn(
        net::make_strand(io),
        [&]() -> net::awaitable<void> {
            net::steady_timer timer(co_await net::this_coro::executor);
            for (int i = 0; i < n; ++i) {
                timer.expires_at(t0 +
                                 std::chrono::microseconds(static_cast<int64_t>(1e6 * i / rate)));
                co_await timer.async_wait(net::use_awaitable);
                net::co_spawn(net::make_strand(io), make(i), [&](std::exception_ptr e) {
                    if (e) ++results.failed;
                    if (++done == n) {
                        std::lock_guard lock(mu);
                        cv.notify_all();
                    }
                });
            }
        },
        net::detached);
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done.load() == n; });
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int sessions = argc > 1 ? std::stoi(argv[1]) : 1000;
    int in_flight = argc > 2 ? std::stoi(argv[2]) : 64;
    int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    int threads_n = argc > 4 ? std::stoi(argv[4]) : 4;
    double rate = argc > 5 ? std::stod(argv[5]) : 0;
    RaiseFileLimit();

    PortalLocal portal;
    if (!portal.Iniciar()) {
        std::cerr << "portal-server did not start\n";
        return 1;
    }
    struct {
        pid_t pid;
        uint16_t port;
    } server{portal.Pid(), portal.Porta()};

    net::io_context io;
    auto work = net::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < threads_n; ++i) threads.emplace_back([&] { io.run(); });

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < sessions; ++i)
        clients.push_back(std::make_unique<Client>(net::make_strand(io)));

    int exit_code = 0;
    Pause(server.pid, "sign-ins");
    std::printf("sessions %d, at most %d at a time, driver threads %d; load average %s\n", sessions,
                in_flight, threads_n, LoadAverage().c_str());
    {
        Results r;
        double cpu0 = CpuSeconds(server.pid);
        double driver0 = CpuSeconds(getpid());
        auto sign_in = [&](int i) {
            return SignIn(*clients[static_cast<size_t>(i)], server.port, i, r);
        };
        double secs = rate > 0 ? RunPaced(io, sessions, rate, sign_in, r)
                               : RunBounded(io, sessions, in_flight, sign_in, r);
        double cpu = CpuSeconds(server.pid) - cpu0;
        double driver = CpuSeconds(getpid()) - driver0;
        std::printf(
            "sign-in: %.0f per second (%zu in %.2f s), server CPU %.2f ms per sign-in (%.2f "
            "cores), failed %d, main pages differing for one user %d; load average %s\n",
            static_cast<double>(r.ms.size()) / secs, r.ms.size(), secs,
            1000 * cpu / std::max(1, sessions), cpu / secs, r.failed.load(), r.mismatched.load(),
            LoadAverage().c_str());
        std::printf("  driver CPU %.2f cores\n", driver / secs);
        std::printf("  server resident after the sign-ins: %.1f MB\n", ResidentMb(server.pid));
        PrintRoundTrips("sign-in round trip (GET / to main page)", r.ms);
        if (r.failed || r.mismatched) exit_code = 1;
    }
    Pause(server.pid, "page changes");
    std::vector<double> cpu_clientes, cpu_inicio;
    std::vector<double> ms_clientes, ms_inicio;
    for (int round = 0; round < rounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            Results r;
            const char* id = kind == 0 ? kClientes : kInicio;
            const char* expect = kind == 0 ? kGridClientes : kDashboard;
            double cpu0 = CpuSeconds(server.pid);
            RunBounded(
                io, sessions, in_flight,
                [&](int i) -> net::awaitable<void> {
                    Client& c = *clients[static_cast<size_t>(i)];
                    if (c.ok) co_await PageChange(c, id, expect, r);
                },
                r);
            double cpu = (CpuSeconds(server.pid) - cpu0) / static_cast<double>(r.ms.size());
            (kind == 0 ? cpu_clientes : cpu_inicio).push_back(1000 * cpu);
            if (round == 0)
                std::printf("  %s: page of %zu bytes, messages of %zu bytes (uncompressed)\n", id,
                            r.bytes / std::max<size_t>(1, r.ms.size()),
                            r.message_bytes / std::max<size_t>(1, r.ms.size()));
            auto& all = kind == 0 ? ms_clientes : ms_inicio;
            all.insert(all.end(), r.ms.begin(), r.ms.end());
            if (r.failed) exit_code = 1;
        }
    }
    auto list = [](const std::vector<double>& v) {
        std::string s;
        for (double x : v) s += (s.empty() ? "" : ", ") + std::to_string(x).substr(0, 5);
        return s;
    };
    std::printf("server CPU per event, each round: \"Clientes\" %s ms; \"Inicio\" %s ms\n",
                list(cpu_clientes).c_str(), list(cpu_inicio).c_str());
    PrintRoundTrips("\"Clientes\" round trip", ms_clientes);
    PrintRoundTrips("\"Inicio\" round trip (from the customer list)", ms_inicio);
    std::printf("server resident after the page changes: %.1f MB\n", ResidentMb(server.pid));
    std::printf("load average at the end: %s\n", LoadAverage().c_str());

    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    clients.clear();
    return exit_code;
}
