// Load driver for the web-form layer: starts the test-forms server, opens N browser sessions
// (page request + WebSocket), has each click a button once a second for D seconds, and reports
// the event round trip (event sent to page update received) and the server's memory per session.
//
//   web_load <path to web_test_forms_server> [sessions=500] [seconds=20]
#include <signal.h>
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
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "percentiles.h"
#include "system_probe.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using bench::load::ResidentKb;

namespace {

// Fetches "/" over its own short-lived connection and returns the Set-Cookie value cut at the
// first ";", i.e. only name=value, which the WebSocket handshake later sends back; with no
// Set-Cookie header the result is empty.
std::string Cookie(uint16_t port) {
    net::io_context io;
    beast::tcp_stream s(io);
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> req(http::verb::get, "/", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    std::string c(res[http::field::set_cookie]);
    return c.substr(0, c.find(';'));
}

// Shared by every client across both io threads: ms holds the round-trip samples and is touched
// only under mu, while ready and errors are atomics.
struct Stats {
    std::mutex mu;
    std::vector<double> ms;
    std::atomic<int> ready{0};
    std::atomic<int> errors{0};
};

// One browser session; all its handlers run on its own strand so members need no lock, and each
// captures shared_from_this so the client lives while any operation is pending.
class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(net::io_context& io, uint16_t port, std::string cookie, int index, Stats& stats,
           Clock::time_point end)
        : ws_(net::make_strand(io)),
          timer_(ws_.get_executor()),
          port_(port),
          cookie_(std::move(cookie)),
          index_(index),
          stats_(stats),
          end_(end) {}

    void Start() {
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), port_),
            [self = shared_from_this()](beast::error_code ec) { self->OnConnect(ec); });
    }

  private:
    void OnConnect(beast::error_code ec) {
        if (ec) return Fail();
        // The decorator puts the cookie from Cookie() on the upgrade request, so the handshake
        // carries the same session as the page request.
        ws_.set_option(websocket::stream_base::decorator(
            [c = cookie_](websocket::request_type& r) { r.set(http::field::cookie, c); }));
        ws_.async_handshake("127.0.0.1", "/ws", [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail();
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

    void OnRead(beast::error_code ec) {
        if (ec) return Fail();
        // Parsed without exceptions: a non-JSON frame becomes a discarded value, fails is_object
        // and is ignored; the buffer is emptied so the next frame starts clean.
        auto j = nlohmann::json::parse(beast::buffers_to_string(buf_.data()), nullptr, false);
        buf_.consume(buf_.size());
        if (!first_) {
            first_ = true;
            ++stats_.ready;
            // Spread the clicks of all clients over the second.
            timer_.expires_after(std::chrono::milliseconds((index_ * 997) % 1000));
            timer_.async_wait([self = shared_from_this()](beast::error_code e) { self->Click(e); });
        } else if (waiting_ && j.is_object() && j.value("ack", uint64_t{0}) >= seq_) {
            waiting_ = false;
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
            std::lock_guard lock(stats_.mu);
            stats_.ms.push_back(ms);
        }
        Read();
    }

    void Click(beast::error_code ec) {
        // At the deadline the socket is closed, which fails the pending read; setting done_ first
        // keeps that failure out of the error count.
        if (ec || Clock::now() >= end_) {
            done_ = true;
            beast::error_code ignore;
            beast::get_lowest_layer(ws_).socket().close(ignore);
            return;
        }
        // If the last click is still unacknowledged, no event is sent this second, so each client
        // has at most one event in flight and each sample is one full round trip.
        if (!waiting_) {
            ++seq_;
            waiting_ = true;
            sent_ = Clock::now();
            // E.g. client 7's second click sends seq 2 with the name "u7-2".
            Write(R"({"t":"ev","seq":)" + std::to_string(seq_) +
                  R"(,"k":"click","id":"frmTest-btnGo","v":{"frmTest-edName":"u)" +
                  std::to_string(index_) + "-" + std::to_string(seq_) +
                  R"(","frmTest-edPass":"x"}})");
        }
        timer_.expires_after(std::chrono::seconds(1));
        timer_.async_wait([self = shared_from_this()](beast::error_code e) { self->Click(e); });
    }

    void Fail() {
        // Counts each client at most once, and not at all after Click closed it.
        if (failed_ || done_) return;
        failed_ = true;
        ++stats_.errors;
    }

    websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer timer_;
    uint16_t port_;
    std::string cookie_;
    int index_;
    Stats& stats_;
    Clock::time_point end_;
    beast::flat_buffer buf_;
    std::string out_;
    uint64_t seq_ = 0;
    bool waiting_ = false, first_ = false, failed_ = false, done_ = false;
    Clock::time_point sent_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: web_load <web_test_forms_server> [sessions] [seconds]\n";
        return 2;
    }
    int sessions = argc > 2 ? std::stoi(argv[2]) : 500;
    int seconds = argc > 3 ? std::stoi(argv[3]) : 20;
    // Sessions are sockets on both sides; the server inherits the limit.
    bench::load::RaiseOpenFileLimit();

    int pipefd[2];
    if (pipe(pipefd) != 0) return 1;
    pid_t pid = fork();
    // In the child, stdout becomes the pipe's write end so the parent can read the port line; the
    // downloads folder carries the child's own pid, and 127 is the exit code if execl fails.
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        std::string dl = "/tmp/web-load-dl-" + std::to_string(getpid());
        execl(argv[1], argv[1], "--downloads", dl.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the server exits, so the loop ends
    // instead of blocking.
    close(pipefd[1]);
    std::string line;
    char ch;
    while (read(pipefd[0], &ch, 1) == 1 && ch != '\n') line += ch;
    if (line.rfind("PORT ", 0) != 0) {
        std::cerr << "server did not start: " << line << "\n";
        return 1;
    }
    uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long rss_before = ResidentKb(pid);

    Stats stats;
    net::io_context io;
    // One deadline for every client and for the wait loop below, 5 s beyond the requested run
    // length.
    auto end = Clock::now() + std::chrono::seconds(seconds + 5);
    std::vector<std::shared_ptr<Client>> clients;
    for (int i = 0; i < sessions; ++i) {
        // Cookie() runs synchronously, one page request per session, before the io threads start;
        // Start only queues the connect.
        auto c = std::make_shared<Client>(io, port, Cookie(port), i, stats, end);
        clients.push_back(c);
        c->Start();
    }
    std::vector<std::thread> threads;
    // Two threads share one io_context; run returns once every client has closed and no timer or
    // socket operation remains.
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });
    while (stats.ready + stats.errors < sessions && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The with-sessions RSS and the dropping of warm-up samples both come 2 s after all sessions
    // are ready or failed.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long rss_sessions = ResidentKb(pid);
    {
        std::lock_guard lock(stats.mu);
        stats.ms.clear();  // the first seconds warm up
    }
    for (auto& t : threads) t.join();
    long rss_after = ResidentKb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    std::vector<double> ms;
    {
        std::lock_guard lock(stats.mu);
        ms = stats.ms;
    }
    size_t n = ms.size();
    std::printf("sessions: %d (ready %d, errors %d)\n", sessions, stats.ready.load(),
                stats.errors.load());
    std::printf("events measured: %zu over about %d s\n", n, seconds);
    bench::load::Percentiles p = bench::load::Summarize(ms);
    std::printf("round trip p50: %.2f ms  p90: %.2f ms  p99: %.2f ms  max: %.2f ms\n", p.p50, p.p90,
                p.p99, p.max);
    std::printf("server RSS: %ld kB before, %ld kB with the sessions, %ld kB at the end\n",
                rss_before, rss_sessions, rss_after);
    // E.g. 20000 kB before and 70000 kB with 500 sessions gives 100.0 kB; max(1, ...) keeps zero
    // sessions from dividing by zero.
    std::printf("memory per session: %.1f kB\n",
                static_cast<double>(rss_sessions - rss_before) / std::max(1, sessions));
    return 0;
}
