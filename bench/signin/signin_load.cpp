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
// Each session offers permessage-deflate and takes updates as edits of its page, as a browser
// does; SIGNIN_LOAD_WHOLE_PAGES=1 takes whole pages only and offers no compression.
//   PORTAL_SERVER_EXE=/other/build/server/portal-server signin_load ...
//   SIGNIN_LOAD_PAUSE=5 signin_load ...   (prints the server's pid, waits before each phase)
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/page_diff.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kInicio = "frmMain-Module11";
constexpr const char* kClientes = "frmMain-AppModule21";
constexpr const char* kGridClientes = "frmClientes";
constexpr const char* kDashboard = "GraficoRecebimentosAno";

struct DemoUser {
    const char* name;
    const char* password;
};
constexpr DemoUser kUsers[] = {{"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};

// Resident size of a process (VmRSS).
double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line (11 and 12 after the name).
    if (fields.size() < 13) return 0;
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

int Run(const std::string& program, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void PrintRoundTrips(const char* label, const std::vector<double>& ms) {
    std::printf("  %s: %zu, p50 %.2f ms  p90 %.2f ms  p99 %.2f ms  max %.2f ms\n", label, ms.size(),
                Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
                Percentile(ms, 1.0));
}

void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

struct Server {
    pid_t pid = -1;
    uint16_t port = 0;
    std::thread drain;
};

bool StartServer(const fs::path& dir, Server& server) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    // PORTAL_SERVER_EXE runs another build of the server (a before-and-after comparison).
    const char* other = getenv("PORTAL_SERVER_EXE");
    std::string exe = other ? other : std::string(PORTAL_BUILD_DIR) + "/server/portal-server";
    server.pid = fork();
    if (server.pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(exe.c_str(), exe.c_str(), "--port", "0", "--workdir", dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    std::string line;
    char ch;
    const std::string marker = "listening on port ";
    while (read(pipefd[0], &ch, 1) == 1) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (auto at = line.find(marker); at != std::string::npos) {
            server.port = static_cast<uint16_t>(std::stoi(line.substr(at + marker.size())));
            break;
        }
        line.clear();
    }
    int fd = pipefd[0];
    server.drain = std::thread([fd] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    });
    return server.port != 0;
}

// One browser session: its WebSocket and the sequence of its events.
struct Client {
    explicit Client(net::any_io_executor ex) : ws(ex) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buf;
    uint64_t seq = 0;
    bool ok = false;
    std::string html;          // the page as the edits left it
    size_t message_bytes = 0;  // of the messages that answered the last event
};

bool WholePagesOnly() {
    const char* v = std::getenv("SIGNIN_LOAD_WHOLE_PAGES");
    return v && std::string(v) == "1";
}

struct Results {
    std::mutex mu;
    std::vector<double> ms;
    std::map<std::string, std::string> main_page_by_user;
    std::atomic<int> failed{0}, mismatched{0};
    size_t bytes = 0;
    size_t message_bytes = 0;
};

// Reads messages until one answers the last event; every message's page (whole or edits) is
// kept, and the answer carries the page as "html" when any of them changed it.
net::awaitable<nlohmann::json> ReadUntilAck(Client& c) {
    c.message_bytes = 0;
    bool changed = false;
    for (;;) {
        c.buf.consume(c.buf.size());
        co_await c.ws.async_read(c.buf, net::use_awaitable);
        const std::string text = beast::buffers_to_string(c.buf.data());
        c.message_bytes += text.size();
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_object()) continue;
        if (j.contains("html")) {
            c.html = j["html"].get<std::string>();
            changed = true;
        } else if (j.contains("edit")) {
            c.html = platform::web::ApplyPageEdits(c.html, j["edit"].dump());
            changed = true;
        }
        if (j.value("ack", uint64_t{0}) >= c.seq) {
            if (changed) j["html"] = c.html;
            co_return j;
        }
    }
}

net::awaitable<nlohmann::json> Click(Client& c, const std::string& id, const std::string& values) {
    ++c.seq;
    std::string msg = R"({"t":"ev","seq":)" + std::to_string(c.seq) + R"(,"k":"click","id":)" +
                      nlohmann::json(id).dump() + R"(,"a":"","v":)" + values + "}";
    c.ws.text(true);
    co_await c.ws.async_write(net::buffer(msg), net::use_awaitable);
    co_return co_await ReadUntilAck(c);
}

net::awaitable<void> SignIn(Client& c, uint16_t port, int index, Results& results) {
    auto ex = co_await net::this_coro::executor;
    const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    auto t0 = Clock::now();
    std::string cookie;
    {
        beast::tcp_stream s(ex);
        co_await s.async_connect(server, net::use_awaitable);
        http::request<http::empty_body> req(http::verb::get, "/", 11);
        req.set(http::field::host, host);
        co_await http::async_write(s, req, net::use_awaitable);
        beast::flat_buffer b;
        http::response<http::string_body> res;
        co_await http::async_read(s, b, res, net::use_awaitable);
        std::string set(res[http::field::set_cookie]);
        cookie = set.substr(0, set.find(';'));
        beast::error_code ignore;
        s.socket().shutdown(tcp::socket::shutdown_both, ignore);
    }
    co_await beast::get_lowest_layer(c.ws).async_connect(server, net::use_awaitable);
    beast::get_lowest_layer(c.ws).socket().set_option(tcp::no_delay(true));
    if (!WholePagesOnly()) {
        websocket::permessage_deflate deflate;  // what Chromium offers
        deflate.client_enable = true;
        c.ws.set_option(deflate);
    }
    c.ws.set_option(websocket::stream_base::decorator([cookie, host](websocket::request_type& r) {
        r.set(http::field::cookie, cookie);
        r.set(http::field::origin, "http://" + host);
    }));
    co_await c.ws.async_handshake(host, "/ws", net::use_awaitable);
    c.ws.text(true);
    co_await c.ws.async_write(
        net::buffer(std::string(WholePagesOnly() ? R"({"t":"hello","seq":0})"
                                                 : R"({"t":"hello","seq":0,"edits":true})")),
        net::use_awaitable);
    co_await ReadUntilAck(c);
    const DemoUser& user = kUsers[static_cast<size_t>(index) % std::size(kUsers)];
    nlohmann::json values = {{"Form_Login-Edit_UserName", user.name},
                             {"Form_Login-Edit_Password", user.password}};
    auto reply = co_await Click(c, "Form_Login-Button_Login", values.dump());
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
    auto reply = co_await Click(c, id, "{}");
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

    char dir_template[] = "/tmp/signin-load-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    fs::path dir = dir_template;
    setenv("FIREBIRD_LOCK", (dir / "fblock").c_str(), 1);
    fs::create_directory_symlink(fs::path(PORTAL_SOURCE_DIR) / "wwwroot", dir / "wwwroot");
    fs::path database = dir / "demo.fdb";
    if (Run(std::string(PORTAL_BUILD_DIR) + "/db/portal-demo-db", {database.string()}) != 0) {
        std::cerr << "portal-demo-db failed\n";
        return 1;
    }
    std::ofstream(dir / "Login.ini") << "[SERVIDOR]\r\nNOME=" << database.string() << "\r\n";

    Server server;
    if (!StartServer(dir, server)) {
        std::cerr << "portal-server did not start\n";
        return 1;
    }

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
        PrintRoundTrips("sign-in round trip (GET / to main page)", r.ms);
        std::printf("  server resident after the sign-ins: %.1f MB\n", ResidentMb(server.pid));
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
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server.drain.join();
    std::error_code ignore;
    fs::remove_all(dir, ignore);
    return exit_code;
}
