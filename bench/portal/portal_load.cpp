// Load driver for the portal: starts portal-server on a fresh demo database in a temporary
// working folder, opens N browser sessions (page request + WebSocket), signs each in as a demo
// user (sign-ins spread over the first seconds), then has each click the "Inicio" menu entry
// once a second for D seconds. Reports the event round trip (event sent to page update
// received), the server's memory per session before and after the sign-ins, and at the end the
// round trip of one "Clientes" click per session (that one reads the database).
//
//   portal_load [sessions=500] [seconds=60]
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
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Control ids the clients click; kInicio also marks a successful sign-in when it appears in the
// reply's html.
constexpr const char* kInicio = "frmMain-Module11";
constexpr const char* kClientes = "frmMain-AppModule21";
// Window over which the sessions' sign-in times are spread, starting at sign_in_from.
constexpr auto kSignInSpread = std::chrono::seconds(10);

struct DemoUser {
    const char* name;
    const char* password;
};
// Users that reach the main page straight away (BRUNO must change the password first).
constexpr DemoUser kUsers[] = {{"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};

// Resident set of pid in kB from its VmRSS line; 0 when the status file cannot be read or has no
// such line.
long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Runs program with args and waits for it. The child's stdout goes to /dev/null. The exit code is
// 127 when execv fails, and a child ended by a signal counts as 1.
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

std::string Escape(const std::string& s) {
    // Dumps the string as a JSON string literal, with quotes and escapes, so it can be spliced
    // into hand-built JSON text.
    return nlohmann::json(s).dump();
}

// The page request of session `index`. The server caps the sessions not yet signed in per
// client address, so 500 sessions share one loopback address (127.0.0.1, 127.0.0.2, ...), as
// sessions from many browsers would not share one.
std::string Cookie(uint16_t port, int index) {
    // Blocking, on its own io_context and the caller's thread; the 10 s deadline bounds the
    // connect, the write and the read.
    net::io_context io;
    beast::tcp_stream s(io);
    s.expires_after(std::chrono::seconds(10));
    // group = index / 500 is bound as 127.0.(group / 250).(1 + group % 250): index 1200 is group
    // 2, giving 127.0.0.3. Port 0 lets the system pick the source port.
    int group = index / 500;
    s.socket().open(tcp::v4());
    s.socket().bind(tcp::endpoint(net::ip::make_address("127.0." + std::to_string(group / 250) +
                                                        "." + std::to_string(1 + group % 250)),
                                  0));
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> req(http::verb::get, "/", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    std::string c(res[http::field::set_cookie]);
    // Keeps only name=value: "sid=7; Path=/" gives "sid=7". A response without Set-Cookie gives an
    // empty string.
    return c.substr(0, c.find(';'));
}

// mu guards the two vectors and measuring, which the I/O threads and main both touch; the counters
// are atomic and are read without the lock.
struct Stats {
    std::mutex mu;
    std::vector<double> inicio_ms, clientes_ms;
    bool measuring = false;
    std::atomic<int> connected{0}, signed_in{0}, sign_in_failed{0}, errors{0}, clientes_done{0};
};

class Client : public std::enable_shared_from_this<Client> {
  public:
    // The WebSocket runs on its own strand and the timer shares it, so one client's reads, timer
    // handlers and posted work never run concurrently.
    Client(net::io_context& io, uint16_t port, std::string cookie, int index, Stats& stats)
        : ws_(net::make_strand(io)),
          timer_(ws_.get_executor()),
          port_(port),
          cookie_(std::move(cookie)),
          index_(index),
          stats_(stats) {}

    // The times of the sign-in and of the clicks, once every session has its page.
    void Schedule(Clock::time_point sign_in_at, Clock::time_point clicks_from,
                  Clock::time_point clicks_until) {
        // Posted onto the strand because main calls this while the I/O threads may be in OnRead.
        // If the hello reply came first, step_ is already SignIn and the timer is armed here;
        // otherwise OnRead arms it when that reply arrives.
        net::post(ws_.get_executor(),
                  [self = shared_from_this(), sign_in_at, clicks_from, clicks_until] {
                      self->sign_in_at_ = sign_in_at;
                      self->clicks_from_ = clicks_from;
                      self->clicks_until_ = clicks_until;
                      self->scheduled_ = true;
                      if (self->step_ == Step::SignIn) self->At(sign_in_at, &Client::SignIn);
                  });
    }

    void Start() {
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), port_),
            [self = shared_from_this()](beast::error_code ec) { self->OnConnect(ec); });
    }

  private:
    enum class Step { Hello, SignIn, Inicio, Clientes, Done };

    void OnConnect(beast::error_code ec) {
        if (ec) return Fail();
        // As browsers do: small messages go out at once.
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
        // The decorator adds the page's session cookie to the upgrade request.
        ws_.set_option(websocket::stream_base::decorator(
            [c = cookie_](websocket::request_type& r) { r.set(http::field::cookie, c); }));
        ws_.async_handshake("127.0.0.1", "/ws", [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail();
            // The hello is queued before the first read starts; its reply moves the client to
            // SignIn.
            self->Write(R"({"t":"hello","seq":0})");
            self->Read();
        });
    }

    void Write(std::string text) {
        out_ = std::move(text);
        ws_.text(true);
        ws_.async_write(net::buffer(out_),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) self->Fail();
                        });
    }

    void Read() {
        ws_.async_read(
            buf_, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    void Send(const std::string& id, const std::string& values) {
        // Each event gets the next seq. The reply that acknowledges it carries an ack at least
        // that high, and sent_ marks the start of its round trip.
        ++seq_;
        waiting_ = true;
        sent_ = Clock::now();
        Write(R"({"t":"ev","seq":)" + std::to_string(seq_) + R"(,"k":"click","id":)" + Escape(id) +
              R"(,"a":"","v":)" + values + "}");
    }

    void At(Clock::time_point when, void (Client::*next)()) {
        // One timer per client: expires_at cancels any pending wait, whose handler then sees an
        // error and does not call next.
        timer_.expires_at(when);
        timer_.async_wait([self = shared_from_this(), next](beast::error_code ec) {
            if (!ec) ((*self).*next)();
        });
    }

    void OnRead(beast::error_code ec) {
        if (ec) return Fail();
        auto j = nlohmann::json::parse(beast::buffers_to_string(buf_.data()), nullptr, false);
        buf_.consume(buf_.size());
        // Any first message counts as the hello's reply, whatever it holds.
        if (step_ == Step::Hello) {
            ++stats_.connected;
            step_ = Step::SignIn;
            if (scheduled_) At(sign_in_at_, &Client::SignIn);
        } else if (waiting_ && j.is_object() && j.value("ack", uint64_t{0}) >= seq_) {
            // Reached only for an ack at least seq_. An earlier event's ack, or any message while
            // nothing is awaited, is dropped.
            waiting_ = false;
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
            OnReply(j, ms);
        }
        // Stops reading once Close has set Done. A read still pending when Close runs from a write
        // or timer path fails on the closed socket, and Fail then returns early.
        if (step_ != Step::Done) Read();
    }

    void OnReply(const nlohmann::json& reply, double ms) {
        if (step_ == Step::SignIn) {
            // The sign-in counts as successful only if the reply's html names the kInicio control;
            // otherwise the client counts a refused sign-in and closes.
            if (reply.value("html", std::string()).find(kInicio) == std::string::npos) {
                ++stats_.sign_in_failed;
                return Close();
            }
            ++stats_.signed_in;
            // The first Inicio click comes at clicks_from_ plus (index * 997) % 1000 ms. 997 and
            // 1000 share no factor, so indexes 0 to 999 get distinct offsets: index 1 waits 997
            // ms, index 2 994 ms, index 3 991 ms.
            step_ = Step::Inicio;
            // Spread the clicks of all sessions over the second.
            At(clicks_from_ + std::chrono::milliseconds((index_ * 997) % 1000), &Client::Inicio);
        } else if (step_ == Step::Inicio) {
            std::lock_guard lock(stats_.mu);
            // Round trips before main turns measuring on, during the warm-up, are dropped.
            if (stats_.measuring) stats_.inicio_ms.push_back(ms);
        } else if (step_ == Step::Clientes) {
            {
                std::lock_guard lock(stats_.mu);
                stats_.clientes_ms.push_back(ms);
            }
            ++stats_.clientes_done;
            Close();
        }
    }

    void SignIn() {
        // Session i signs in as kUsers[i % 3]: index 4 is DIEGO.
        const DemoUser& user = kUsers[static_cast<size_t>(index_) % std::size(kUsers)];
        nlohmann::json values = {{"Form_Login-Edit_UserName", user.name},
                                 {"Form_Login-Edit_Password", user.password}};
        Send("Form_Login-Button_Login", values.dump());
    }

    void Inicio() {
        auto now = Clock::now();
        // Past clicks_until_, the client switches to its single Clientes click. With waiting_
        // cleared, a late Inicio reply is dropped; once Clientes is sent, that reply's lower ack
        // is dropped as well.
        if (now >= clicks_until_) {
            // One database-reading click per session, spread over five seconds.
            step_ = Step::Clientes;
            waiting_ = false;
            // 4999 and 5000 share no factor, so the offsets are distinct: index 1 waits 4999 ms,
            // index 2 4998 ms.
            return At(now + std::chrono::milliseconds((index_ * 4999) % 5000), &Client::Clientes);
        }
        // A click due while the last one is unanswered is skipped, but the next tick is still
        // armed.
        if (!waiting_) Send(kInicio, "{}");
        // Armed one second after this handler ran, so any lateness of the timer carries into the
        // following ticks.
        At(now + std::chrono::seconds(1), &Client::Inicio);
    }

    void Clientes() { Send(kClientes, "{}"); }

    // Done stops OnRead from reading again and turns Fail into a no-op; cancel keeps a pending At
    // from calling its step.
    void Close() {
        step_ = Step::Done;
        timer_.cancel();
        beast::error_code ignore;
        beast::get_lowest_layer(ws_).socket().close(ignore);
    }

    void Fail() {
        // Counts each client's failure once, however many of its handlers fail after the close.
        if (step_ == Step::Done) return;
        ++stats_.errors;
        Close();
    }

    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer timer_;
    uint16_t port_;
    std::string cookie_;
    int index_;
    Stats& stats_;
    Clock::time_point sign_in_at_, clicks_from_, clicks_until_;
    bool scheduled_ = false;
    beast::flat_buffer buf_;
    std::string out_;
    uint64_t seq_ = 0;
    bool waiting_ = false;
    Step step_ = Step::Hello;
    Clock::time_point sent_;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank with rounding: for 10 values, p = 0.9 gives 0.9 * 9 + 0.5 = 8.6, so index 8 of
    // the sorted copy, and p = 1.0 gives the maximum. An empty list gives 0.
    size_t i =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void PrintRoundTrips(const char* label, const std::vector<double>& ms) {
    std::printf("%s: %zu events, p50 %.2f ms  p90 %.2f ms  p99 %.2f ms  max %.2f ms\n", label,
                ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
                Percentile(ms, 1.0));
}

// Sessions are sockets on both sides: raise the open-file limit to the hard limit.
void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The child's pid, the port it printed, and the thread that drains its output.
struct Server {
    pid_t pid = -1;
    uint16_t port = 0;
    std::thread drain;
};

// Starts portal-server in `dir` and reads its port; its output is drained afterwards so the
// server never blocks on a full pipe.
bool StartServer(const fs::path& dir, Server& server) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    std::string exe = std::string(PORTAL_BUILD_DIR) + "/server/portal-server";
    server.pid = fork();
    if (server.pid == 0) {
        // The server's stdout and stderr both go into the pipe; stdin reads /dev/null.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // The port the server ends up on is read from its output by the loop below.
        execl(exe.c_str(), exe.c_str(), "--port", "0", "--workdir", dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    std::string line;
    char ch;
    const std::string marker = "listening on port ";
    // Reads byte by byte until a line holds the marker. If the pipe closes first, port stays 0 and
    // the function returns false.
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
    // Reads until end of file, which comes once the server has exited and its end of the pipe is
    // closed.
    server.drain = std::thread([fd] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    });
    return server.port != 0;
}

}  // namespace

int main(int argc, char** argv) {
    int sessions = argc > 1 ? std::stoi(argv[1]) : 500;
    int seconds = argc > 2 ? std::stoi(argv[2]) : 60;
    RaiseFileLimit();

    char dir_template[] = "/tmp/portal-load-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    fs::path dir = dir_template;
    // Set before any fork, so the database tool and the server both inherit a lock path inside the
    // temporary folder.
    setenv("FIREBIRD_LOCK", (dir / "fblock").c_str(), 1);
    fs::create_directory_symlink(fs::path(PORTAL_SOURCE_DIR) / "wwwroot", dir / "wwwroot");
    fs::path database = dir / "demo.fdb";
    // The demo database is created inside the folder; any nonzero exit, including 127 when the
    // tool cannot be run, ends the run.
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long rss_before = RssKb(server.pid);

    Stats stats;
    net::io_context io;
    // Without the guard, both run calls could return before any client has queued an operation.
    auto work = net::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });
    // As a browser does, each page connects right after its page request: the server keeps
    // sessions whose page never connected only briefly and within caps.
    std::vector<std::shared_ptr<Client>> clients;
    // Each page request is made on the main thread, blocking, right before that client connects.
    for (int i = 0; i < sessions; ++i) {
        clients.push_back(
            std::make_shared<Client>(io, server.port, Cookie(server.port, i), i, stats));
        clients.back()->Start();
    }
    auto start = Clock::now();
    auto sign_in_from = start + std::chrono::seconds(2);
    // Timeline from start: sign-ins from +2 s over the next 10 s, clicks from +15 s for `seconds`,
    // then the Clientes clicks.
    auto clicks_from = sign_in_from + kSignInSpread + std::chrono::seconds(3);
    auto clicks_until = clicks_from + std::chrono::seconds(seconds);
    // kSignInSpread is in whole seconds, so the offset is truncated: with 500 sessions, 10 s * i /
    // 500 puts sessions 0 to 49 at +0 s and sessions 50 to 99 at +1 s.
    for (int i = 0; i < sessions; ++i)
        clients[static_cast<size_t>(i)]->Schedule(
            sign_in_from + kSignInSpread * i / std::max(1, sessions), clicks_from, clicks_until);
    // The shared_from_this captures in pending handlers keep the clients alive after this.
    clients.clear();

    // The "connected" figure is read 200 ms before the first sign-in is due.
    std::this_thread::sleep_until(sign_in_from - std::chrono::milliseconds(200));
    long rss_connected = RssKb(server.pid);
    std::this_thread::sleep_until(clicks_from);
    long rss_signed_in = RssKb(server.pid);
    // The first seconds of clicks warm up.
    std::this_thread::sleep_until(clicks_from + std::chrono::seconds(2));
    {
        // The warm-up samples are dropped and measuring is turned on under one lock, so no sample
        // lands between the two steps.
        std::lock_guard lock(stats.mu);
        stats.inicio_ms.clear();
        stats.measuring = true;
    }
    std::this_thread::sleep_until(clicks_from + std::chrono::seconds(seconds / 2));
    std::string load_mid_run = LoadAverage();
    std::this_thread::sleep_until(clicks_until);
    long rss_after_clicks = RssKb(server.pid);
    {
        std::lock_guard lock(stats.mu);
        stats.measuring = false;
    }
    // Bounded: the "Clientes" clicks are given 30 s at most.
    auto give_up = clicks_until + std::chrono::seconds(30);
    // Waits until Clientes replies, errors and refused sign-ins add up to the session count, or
    // until give_up.
    while (stats.clientes_done + stats.errors + stats.sign_in_failed < sessions &&
           Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The I/O threads are stopped and joined before the server is killed, so no client handler
    // runs after this point.
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    // Joined only after waitpid, because the drain thread ends at end of file on the pipe.
    server.drain.join();
    std::error_code ignore;
    fs::remove_all(dir, ignore);

    std::vector<double> inicio, clientes;
    {
        std::lock_guard lock(stats.mu);
        inicio = stats.inicio_ms;
        clientes = stats.clientes_ms;
    }
    int n = std::max(1, sessions);
    std::printf("sessions: %d (connected %d, signed in %d, sign-in failed %d, errors %d)\n",
                sessions, stats.connected.load(), stats.signed_in.load(),
                stats.sign_in_failed.load(), stats.errors.load());
    std::printf("load average at mid-run: %s\n", load_mid_run.c_str());
    PrintRoundTrips("\"Inicio\" clicks", inicio);
    PrintRoundTrips("\"Clientes\" clicks (reads the database)", clientes);
    std::printf(
        "server RSS: %ld kB at start, %ld kB connected, %ld kB signed in, %ld kB after "
        "the clicks\n",
        rss_before, rss_connected, rss_signed_in, rss_after_clicks);
    // Each figure is RSS growth divided by n: 50000 kB more across 500 sessions prints 100.0 kB.
    std::printf(
        "memory per session: %.1f kB connected (web session), %.1f kB more signed in, "
        "%.1f kB in all; %.1f kB after the clicks\n",
        static_cast<double>(rss_connected - rss_before) / n,
        static_cast<double>(rss_signed_in - rss_connected) / n,
        static_cast<double>(rss_signed_in - rss_before) / n,
        static_cast<double>(rss_after_clicks - rss_before) / n);
    return 0;
}
