// Checks of the portal's bounds from outside, on a running server (see README.md):
//   limits_driver flood   --port P --server-pid PID [--requests 20000 --seconds 5 --connections 64
//                         --addresses 1]
//   limits_driver dialogs --port P --server-pid PID [--sessions 1000]
//   limits_driver slots|pages|honest --port P --server-pid PID (check_slots.cpp)
//   limits_driver cycle   --port P --server-pid PID [--sessions 2000 --threads 8 --wait 30 --later
//   0]
//   limits_driver inputs  --port P --server-pid PID [--visitors 250 --kib 250 --threads 8]
//                         (check_inputs.cpp)
// Each prints its figures as "name: value" lines. Blocking code on a few threads; the sockets'
// I/O runs on a shared io_context, every operation bounded by a timeout.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "attack_probe.h"
#include "check_inputs.h"
#include "reply.h"
#include "system_probe.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

uint16_t gPort = 0;
pid_t gServer = 0;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Scans /proc/<server>/status for the line that begins with "name:" and parses the number after
// the colon with atol, which skips the spaces or tab before it. The result is -1 when the file
// can't be opened or the field is absent, so callers print -1 instead of failing.
long StatusField(const char* name) {
    std::ifstream in("/proc/" + std::to_string(gServer) + "/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}
// VmRSS is given in kB, and the integer division truncates, so 2047 kB gives 1 MB. A missing field
// gives -1/1024, which is 0.
long RssMb() {
    return StatusField("VmRSS") / 1024;
}
// The server's current thread count, or -1 when the status file or the field can't be read.
long Threads() {
    return StatusField("Threads");
}

// The result of one GET /. status stays 0 until a response is read, and cookie is the session
// cookie as name=value without attributes, empty when the response set none.
struct Page {
    int status = 0;
    std::string cookie;
};

// One GET / on its own connection, with the cookie when one is given.
Page GetPage(net::io_context& io, const std::string& cookie = {}) {
    // Each call opens a fresh connection. The 30 s deadline set here is a single deadline that
    // covers the connect, the write and the read together.
    beast::tcp_stream stream(io);
    stream.expires_after(30s);
    // get() blocks this thread until one of the io_context's threads completes the operation, and
    // it rethrows any error, so a refused connect or a timeout reaches the caller as an exception.
    // The context must therefore be run by other threads, or this waits forever.
    stream
        .async_connect(net::ip::tcp::endpoint(net::ip::address_v4::loopback(), gPort),
                       net::use_future)
        .get();
    http::request<http::empty_body> req(http::verb::get, "/", 11);
    req.set(http::field::host, "127.0.0.1");
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    http::async_write(stream, req, net::use_future).get();
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::async_read(stream, buf, res, net::use_future).get();
    Page page{static_cast<int>(res.result_int()), {}};
    auto c = res.find(http::field::set_cookie);
    if (c != res.end()) {
        std::string v(c->value());
        // Keeps only the text before the first ';', so "a=b; Path=/" becomes "a=b", which is ready
        // to send back in a Cookie header. A value without ';' is kept whole.
        page.cookie = v.substr(0, v.find(';'));
    }
    // Shutdown errors, such as the server having closed first, go into ec and are ignored. The
    // socket closes when stream leaves scope.
    beast::error_code ec;
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    return page;
}

// A browser on the page protocol, one blocking step at a time.
class Browser {
  public:
    // Holds a reference to io, which must outlive the Browser and be run by other threads, because
    // every step waits on a future.
    explicit Browser(net::io_context& io) : io_(io), ws_(io) {}

    // GET /, WebSocket with the cookie and Origin, hello; false when refused (503, no cookie).
    bool Open() {
        // doing_ names the step in progress so that Problem can say where a failure or an
        // exception happened.
        doing_ = "page";
        Page page = GetPage(io_);
        if (page.status != 200 || page.cookie.empty()) {
            problem_ = "page: status " + std::to_string(page.status) +
                       (page.cookie.empty() ? ", no cookie" : "");
            return false;
        }
        doing_ = "WebSocket";
        // The TCP connect gets its own 30 s deadline. expires_never then hands all timing to the
        // WebSocket timeout option; otherwise the stream's deadline would cut off every later read
        // after 30 s.
        beast::get_lowest_layer(ws_).expires_after(30s);
        beast::get_lowest_layer(ws_)
            .async_connect(net::ip::tcp::endpoint(net::ip::address_v4::loopback(), gPort),
                           net::use_future)
            .get();
        beast::get_lowest_layer(ws_).expires_never();
        // With keep-alive pings off, the idle timeout closes the connection when nothing has been
        // received for 30 s, so a silent server makes the pending read throw.
        websocket::stream_base::timeout t{};
        t.handshake_timeout = 30s;
        t.idle_timeout = 30s;
        t.keep_alive_pings = false;
        ws_.set_option(t);
        const std::string cookie = page.cookie,
                          origin = "http://127.0.0.1:" + std::to_string(gPort);
        // The decorator puts the page's cookie and an Origin matching the server's own address on
        // the upgrade request, so the WebSocket joins the session that GET / created.
        ws_.set_option(
            websocket::stream_base::decorator([cookie, origin](websocket::request_type& r) {
                r.set(http::field::cookie, cookie);
                r.set(http::field::origin, origin);
            }));
        ws_.async_handshake("127.0.0.1:" + std::to_string(gPort), "/ws", net::use_future).get();
        ws_.text(true);
        doing_ = "hello";
        // The hello uses seq 0 directly and leaves seq_ unchanged, so the first event is numbered
        // 1. Success requires the acknowledging reply to carry HTML.
        if (Send(R"({"t":"hello","seq":0})", 0).has_html) return true;
        problem_ = "hello answered without a page: " + Received();
        return false;
    }

    // Sends the login click with both form fields in "v" under the next sequence number. Success
    // is judged only by the reply's HTML containing the main page's module id, so a reply that
    // shows the login form again counts as a failure and fills problem_.
    bool SignIn(const std::string& user, const std::string& password) {
        nlohmann::json ev = {
            {"t", "ev"},
            {"seq", ++seq_},
            {"k", "click"},
            {"id", "Form_Login-Button_Login"},
            {"a", ""},
            {"v", {{"Form_Login-Edit_UserName", user}, {"Form_Login-Edit_Password", password}}}};
        doing_ = "sign-in as " + user;
        last_ = Send(ev.dump(), seq_);
        if (last_.html.find("frmMain-Module11") != std::string::npos) return true;
        problem_ = doing_ + " (seq " + std::to_string(seq_) +
                   ") answered without the main page: " + Received();
        return false;
    }

    // A menu click; true when the reply carried a page.
    bool Click(const std::string& id) {
        // ++seq_ makes each event's number one above the previous one; Send relies on this to skip
        // replies to older events.
        nlohmann::json ev = {{"t", "ev"}, {"seq", ++seq_}, {"k", "click"}, {"id", id}, {"a", ""}};
        doing_ = "click " + id;
        last_ = Send(ev.dump(), seq_);
        if (last_.has_html) return true;
        problem_ =
            doing_ + " (seq " + std::to_string(seq_) + ") answered without a page: " + Received();
        return false;
    }

    // Why the last step failed (a refused page), with what the browser had received; or, for
    // an exception out of a step, `what` and the same.
    const std::string& Problem() const { return problem_; }
    // Builds the message on demand from doing_, seq_ and the kept messages, so it reflects the
    // state at the moment the exception was caught.
    std::string Problem(const std::string& what) const {
        return doing_ + " (seq " + std::to_string(seq_) + ") failed: " + what + "; " + Received();
    }

    // Sends an event; returns the text of the reply that acknowledges it.
    std::string SendRaw(const std::string& text, uint64_t seq) {
        // The parsed reply is discarded. The raw text of the acknowledging message is what Send
        // stored in last_text_.
        Send(text, seq);
        return last_text_;
    }
    // Reserves a sequence number for an event built by hand; the caller must pass that same number
    // to SendRaw.
    uint64_t NextSeq() { return ++seq_; }

    // Errors are ignored, so Close may be called on a Browser whose Open failed or whose socket
    // the server already closed. No WebSocket close frame is sent.
    void Close() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

  private:
    // Writes the text, then reads messages until one parses with an ack at or above seq. Pushes
    // and acknowledgements of older events are recorded and skipped, and each read is bounded only
    // by the idle timeout, which throws out of the loop.
    bench::load::Reply Send(const std::string& text, uint64_t seq) {
        ws_.async_write(net::buffer(text), net::use_future).get();
        for (;;) {
            beast::flat_buffer buf;
            ws_.async_read(buf, net::use_future).get();
            bench::load::Reply r;
            const std::string got = beast::buffers_to_string(buf.data());
            // received_ keeps at most kReceivedKept messages and drops the oldest first, so after
            // five messages it holds the third, fourth and fifth.
            if (received_.size() == kReceivedKept) received_.erase(received_.begin());
            received_.push_back(got);
            // Any value of LIMITS_TRACE, even an empty one, traces every received message to
            // stderr together with the seq being waited for.
            if (std::getenv("LIMITS_TRACE"))
                std::fprintf(stderr, "seq %llu <- %s\n", static_cast<unsigned long long>(seq),
                             got.c_str());
            // Using >= rather than == also accepts a reply that acknowledges a later event.
            if (bench::load::ParseReply(got, r) && r.has_ack && r.ack >= seq) {
                last_text_ = got;
                return r;
            }
        }
    }

    // The last messages received, described from the newest.
    std::string Received() const {
        if (received_.empty()) return "nothing received";
        std::string out;
        for (auto it = received_.rbegin(); it != received_.rend(); ++it)
            out += (out.empty() ? "received " : "; before it ") + bench::load::DescribeReply(*it);
        return out;
    }

    // Bounds how many recent messages a failure report can quote.
    static constexpr size_t kReceivedKept = 3;
    net::io_context& io_;
    websocket::stream<beast::tcp_stream> ws_;
    std::string doing_ = "nothing";
    std::string problem_;
    std::vector<std::string> received_;
    // The last sequence number used; the hello's 0 isn't stored here.
    uint64_t seq_ = 0;
    // The last parsed reply from SignIn or Click; SignIn reads its HTML for the main page's id.
    bench::load::Reply last_;
    // The raw text of the last acknowledging message, which SendRaw returns.
    std::string last_text_;
};

// Three name and password pairs. Cycle gives session i the pair at i % 3, so session 7 uses the
// second pair.
const char* kUsers[][2] = {{"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};

// Runs an io_context on n threads for the object's lifetime. The work guard stops run() from
// returning while nothing is pending, which the blocking future waits rely on. Each function
// declares Io before the Browsers that use it, so Io is destroyed after them.
struct Io {
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(io);
    std::vector<std::thread> threads;
    explicit Io(int n) {
        for (int i = 0; i < n; ++i) threads.emplace_back([this] { io.run(); });
    }
    // Releases the guard, stops the context and joins every thread; operations still pending at
    // this point are abandoned.
    ~Io() {
        work.reset();
        io.stop();
        for (auto& t : threads) t.join();
    }
};

// A visitor arriving now: its page, then the sign-in; prints what it took.
void NewVisitor(net::io_context& io, const char* label) {
    // Times the two phases separately. The first span covers the page, the WebSocket and the
    // hello; the second covers the sign-in alone.
    const auto t0 = Clock::now();
    try {
        Browser b(io);
        const bool opened = b.Open();
        const auto t1 = Clock::now();
        // The short-circuit tries the sign-in only when the page opened; otherwise signed_in stays
        // false.
        const bool signed_in = opened && b.SignIn("ANA", "ana123");
        std::printf("%s: sign-in page %s in %.0f ms, signed in %s in %.0f ms\n", label,
                    opened ? "shown" : "REFUSED", Ms(t1 - t0), signed_in ? "yes" : "NO",
                    Ms(Clock::now() - t1));
        b.Close();
    } catch (const std::exception& e) {
        std::printf("%s: FAILED after %.0f ms: %s\n", label, Ms(Clock::now() - t0), e.what());
    }
}

// Floods GET / without a cookie while a signed-in user keeps clicking. It measures those clicks,
// two fresh visitors, and the server's memory and threads before, during and after. It returns 1
// when the user can't sign in first.
int Flood(int requests, double seconds, int connections, int addresses) {
    Io io(4);
    // The signed-in user, clicking "Clientes" and "Inicio" in turn every 200 ms.
    Browser user(io.io);
    if (!user.Open() || !user.SignIn("DIEGO", "diego1")) {
        std::puts("user: could not sign in before the flood");
        return 1;
    }
    std::atomic<bool> flooding{true};
    std::vector<double> clicks;
    int click_failures = 0;
    // Alternates two menu clicks until flooding is cleared. clicks and click_failures are touched
    // only by this thread until it is joined. An exception ends the thread, so no later click is
    // tried.
    std::thread clicker([&] {
        bool clientes = true;
        while (flooding) {
            const auto t0 = Clock::now();
            try {
                if (user.Click(clientes ? "frmMain-AppModule21" : "frmMain-Module11"))
                    clicks.push_back(Ms(Clock::now() - t0));
                else
                    ++click_failures;
            } catch (const std::exception&) {
                ++click_failures;
                return;
            }
            clientes = !clientes;
            // Paces from the start of each click: a 150 ms click is followed 50 ms later, and one
            // longer than 200 ms is followed at once.
            std::this_thread::sleep_until(t0 + 200ms);
        }
    });
    const long rss0 = RssMb(), threads0 = Threads();
    std::atomic<int> sent{0};
    std::mutex mu;
    std::map<int, int> statuses;
    int errors = 0;
    const auto start = Clock::now();
    // A hard stop at three times the planned duration, so 5 s gives 15 s. Requests not yet taken
    // by then are never sent.
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds * 3));
    std::vector<std::thread> floods;
    for (int c = 0; c < connections; ++c) {
        floods.emplace_back([&, c] {
            std::map<int, int> mine;
            int my_errors = 0;
            // Keep-alive connection, requests one after the other, never a cookie; paced so
            // that the whole runs over `seconds`.
            std::unique_ptr<beast::tcp_stream> s;
            beast::flat_buffer buf;
            for (;;) {
                // sent works as a ticket counter shared by all threads. Each thread's final failed
                // check still increments it, so the count can pass requests by up to the number of
                // connections; the report prints it through std::min.
                const int n = sent++;
                if (n >= requests || Clock::now() > deadline) break;
                // Request n is due at start + seconds·n/requests. With 20000 requests over 5 s,
                // request 10000 is due at 2.5 s, and a thread that is behind schedule sends at
                // once.
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(seconds * n / requests)));
                try {
                    // Connects lazily, so a connection reset after an error or a server close is
                    // reopened on the next request.
                    if (!s) {
                        s = std::make_unique<beast::tcp_stream>(io.io);
                        if (addresses > 1) {
                            // Each connection from its own loopback address, 127.0.0.2 on.
                            s->socket().open(net::ip::tcp::v4());
                            // c % addresses chooses the source address: with 4 addresses,
                            // connection 5 binds to 127.0.0.3. Port 0 lets the system choose the
                            // source port.
                            s->socket().bind(net::ip::tcp::endpoint(
                                net::ip::address_v4(0x7F000002u +
                                                    static_cast<unsigned>(c % addresses)),
                                0));
                        }
                        s->expires_after(10s);
                        s->async_connect(
                             net::ip::tcp::endpoint(net::ip::address_v4::loopback(), gPort),
                             net::use_future)
                            .get();
                    }
                    // A fresh 10 s deadline for each request, covering its write and its read.
                    s->expires_after(10s);
                    http::request<http::empty_body> req(http::verb::get, "/", 11);
                    req.set(http::field::host, "127.0.0.1");
                    http::async_write(*s, req, net::use_future).get();
                    http::response<http::string_body> res;
                    http::async_read(*s, buf, res, net::use_future).get();
                    // Status codes are counted per thread and merged under mu only at the end, so
                    // the threads don't contend on every request.
                    ++mine[res.result_int()];
                    // When the server won't keep the connection alive, the next request opens a
                    // new one.
                    if (!res.keep_alive()) s.reset();
                } catch (const std::exception&) {
                    ++my_errors;
                    s.reset();
                }
            }
            std::lock_guard lock(mu);
            for (auto [k, v] : mine) statuses[k] += v;
            errors += my_errors;
        });
    }
    // A visitor in the middle of the flood, and the server's figures meanwhile.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    const long rss_mid = RssMb(), threads_mid = Threads();
    NewVisitor(io.io, "visitor during the flood");
    for (auto& t : floods) t.join();
    const double took = Ms(Clock::now() - start) / 1000;
    const long rss_end = RssMb(), threads_end = Threads();
    // The second visitor comes after the flood threads have ended but before the clicker stops.
    NewVisitor(io.io, "visitor after the flood");
    flooding = false;
    clicker.join();
    // Sorted for the percentile lookup: p50 takes element size/2, so 25 clicks use index 12.
    std::sort(clicks.begin(), clicks.end());
    std::printf("flood: %d requests in %.1f s on %d connections from %d addresses:",
                std::min<int>(sent, requests), took, connections, addresses);
    for (auto [k, v] : statuses) std::printf(" %d x %d", v, k);
    std::printf(", %d failed\n", errors);
    std::printf(
        "user's clicks during the flood: %zu answered with a page, %d failed, p50 %.1f ms, "
        "max %.1f ms\n",
        clicks.size(), click_failures, clicks.empty() ? 0 : clicks[clicks.size() / 2],
        clicks.empty() ? 0 : clicks.back());
    std::printf(
        "server resident: %ld MB before, %ld MB mid-flood, %ld MB after; threads %ld / "
        "%ld / %ld\n",
        rss0, rss_mid, rss_end, threads0, threads_mid, threads_end);
    user.Close();
    return 0;
}

// Opens sessions whose sign-in leaves them waiting in a password-change popup. Worker threads draw
// session indexes from a shared counter; the browsers then stay open while the server's threads
// and memory are read and a new visitor is tried.
int Dialogs(int sessions, int threads) {
    Io io(4);
    const long threads0 = Threads(), rss0 = RssMb();
    std::atomic<int> next{0}, waiting{0}, other{0}, failed{0};
    // Indexed by session number. Each slot is written only by the thread that drew that index, so
    // no lock is needed, and sessions that failed stay null.
    std::vector<std::unique_ptr<Browser>> browsers(sessions);
    std::string sample;
    std::mutex mu;
    const auto start = Clock::now();
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([&] {
            // next++ hands each index to exactly one thread, and a thread stops once its drawn
            // index reaches sessions.
            for (int i; (i = next++) < sessions;) {
                try {
                    auto b = std::make_unique<Browser>(io.io);
                    if (!b->Open()) {
                        ++failed;
                        continue;
                    }
                    // BRUNO must change his password: the sign-in opens the password-change
                    // popup and waits in it for the user.
                    const uint64_t seq = b->NextSeq();
                    nlohmann::json ev = {{"t", "ev"},
                                         {"seq", seq},
                                         {"k", "click"},
                                         {"id", "Form_Login-Button_Login"},
                                         {"a", ""},
                                         {"v",
                                          {{"Form_Login-Edit_UserName", "BRUNO"},
                                           {"Form_Login-Edit_Password", "bruno1"}}}};
                    const std::string reply = b->SendRaw(ev.dump(), seq);
                    // The reply is JSON text, so the quotes of the HTML attribute appear escaped
                    // as \", and the search looks for that escaped form.
                    if (reply.find(R"(data-wf-popup=\"frmTrocaSenha\")") != std::string::npos) {
                        ++waiting;
                    } else {
                        ++other;
                        // Only the first reply without the popup is kept, cut to 300 characters,
                        // as a sample for the report.
                        std::lock_guard lock(mu);
                        if (sample.empty()) sample = reply.substr(0, 300);
                    }
                    browsers[i] = std::move(b);
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    }
    for (auto& t : ts) t.join();
    const double took = Ms(Clock::now() - start) / 1000;
    // The thread and memory figures are read one second after the last session has been set up.
    std::this_thread::sleep_for(1s);
    const long threads_waiting = Threads(), rss_waiting = RssMb();
    std::printf(
        "dialogs: %d sessions in %.1f s: %d showing the password-change popup, %d other reply, %d "
        "failed\n",
        sessions, took, waiting.load(), other.load(), failed.load());
    if (!sample.empty()) std::printf("other reply (first): %s\n", sample.c_str());
    std::printf("server threads: %ld before, %ld while they wait; resident %ld -> %ld MB\n",
                threads0, threads_waiting, rss0, rss_waiting);
    NewVisitor(io.io, "another visitor while they wait");
    std::printf("server threads after it: %ld\n", Threads());
    // Closing happens only after every figure has been printed, so the sessions wait in the popup
    // for the whole measurement.
    for (auto& b : browsers)
        if (b) b->Close();
    return 0;
}

// Runs complete sessions (sign-in, two clicks, close) at a fixed concurrency. It follows the
// server's resident memory through a single warm-up session, a concurrent warm-up, the measured
// run and the expiry of all sessions. The server's session count is read from the log file named
// by --log.
int Cycle(int sessions, int threads, int wait_s, int later_s, const std::string& log) {
    Io io(4);
    // Returns the number after the last "Active sessions: " in the log; 17 is that label's length.
    // It returns -1 when the file can't be opened or has no such line.
    auto sessions_in_log = [&]() -> long {
        std::ifstream in(log);
        std::string line;
        long n = -1;
        while (std::getline(in, line)) {
            auto p = line.find("Active sessions: ");
            if (p != std::string::npos) n = std::atol(line.c_str() + p + 17);
        }
        return n;
    };
    const long rss_start = RssMb();
    {
        // A single full session, closed before the two-second pause, gives the memory figure after
        // one warm-up.
        Browser b(io.io);
        if (!b.Open() || !b.SignIn("ANA", "ana123") || !b.Click("frmMain-AppModule21") ||
            !b.Click("frmMain-Module11")) {
            std::printf("warm-up session failed: %s\n", b.Problem().c_str());
            return 1;
        }
        b.Close();
    }
    std::this_thread::sleep_for(2s);
    const long rss_warm = RssMb();
    // `count` sessions, `threads` at a time: sign-in, "Clientes", "Inicio", page closed.
    std::atomic<int> done{0}, failed{0};
    // What the first failed sessions had received.
    std::mutex problems_mu;
    std::vector<std::string> problems;
    // Keeps the first 10 problems reported by any thread; later ones are dropped.
    auto note = [&](std::string problem) {
        std::lock_guard lock(problems_mu);
        if (problems.size() < 10) problems.push_back(std::move(problem));
    };
    // Starts threads that draw indexes 0..count-1 from a local counter, and each drawn index makes
    // one full session that is closed whatever its outcome. done and failed add up across calls
    // and are reset between the warm-up and the measured run.
    auto run = [&](int count) {
        std::atomic<int> next{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t) {
            ts.emplace_back([&] {
                for (int i; (i = next++) < count;) {
                    Browser b(io.io);
                    try {
                        const auto* u = kUsers[i % 3];
                        if (b.Open() && b.SignIn(u[0], u[1]) && b.Click("frmMain-AppModule21") &&
                            b.Click("frmMain-Module11")) {
                            ++done;
                        } else {
                            ++failed;
                            note("session " + std::to_string(i) + ": " + b.Problem());
                        }
                    } catch (const std::exception& e) {
                        ++failed;
                        note("session " + std::to_string(i) + ": " + b.Problem(e.what()));
                    }
                    b.Close();
                }
            });
        }
        for (auto& t : ts) t.join();
    };
    // The same concurrency once briefly, so that the database's attachments and caches are
    // at their working size, and until those sessions have expired too.
    run(threads * 4);
    while (sessions_in_log() != 0) std::this_thread::sleep_for(500ms);
    std::this_thread::sleep_for(5s);
    const long rss_working = RssMb();
    // Warm-up problems are printed and cleared so that the measured run lists only its own.
    for (const auto& p : problems) std::printf("warm-up failed: %s\n", p.c_str());
    problems.clear();
    done = 0;
    failed = 0;
    const auto start = Clock::now();
    run(sessions);
    const long rss_peak = RssMb();
    std::printf(
        "cycle: %d sessions signed in, opened \"Clientes\" and went back in %.1f s (%d "
        "failed); sessions in the server %ld\n",
        done.load(), Ms(Clock::now() - start) / 1000, failed.load(), sessions_in_log());
    for (const auto& p : problems) std::printf("failed: %s\n", p.c_str());
    // Waits up to wait_s for the log to report no session left. left keeps the last count read,
    // and that is printed even when the wait timed out.
    const auto ends = Clock::now() + std::chrono::seconds(wait_s);
    long left = sessions_in_log();
    while (Clock::now() < ends && (left = sessions_in_log()) != 0)
        std::this_thread::sleep_for(500ms);
    // ends minus wait_s is when the wait began, so this prints the seconds actually waited.
    std::printf("sessions left %ld after %.0f s\n", left,
                Ms(Clock::now() - (ends - std::chrono::seconds(wait_s))) / 1000);
    std::this_thread::sleep_for(5s);  // the sweep after the last expiry, and its trim
    const long rss_after = RssMb();
    // Each percentage is relative to its baseline: 100 MB at start and 120 MB after expiry prints
    // +20 %.
    std::printf(
        "resident: start %ld MB, after one warm-up session %ld MB, after %d warm-up "
        "sessions (%d at a time) had expired %ld MB, after the sessions %ld MB, after "
        "expiry %ld MB (%+.0f %% of start, %+.0f %% of one warm-up, %+.0f %% of "
        "warm-up at concurrency)\n",
        rss_start, rss_warm, threads * 4, threads, rss_working, rss_peak, rss_after,
        100.0 * (rss_after - rss_start) / rss_start, 100.0 * (rss_after - rss_warm) / rss_warm,
        100.0 * (rss_after - rss_working) / rss_working);
    // With --later, the memory and the thread count are read once more after a further idle pause.
    if (later_s > 0) {
        // Idle worker threads end after a while, and with them their allocator caches.
        const long threads_after = Threads();
        std::this_thread::sleep_for(std::chrono::seconds(later_s));
        const long rss_later = RssMb();
        std::printf(
            "%d s later: resident %ld MB (%+.0f %% of warm-up at concurrency); server threads "
            "%ld -> %ld\n",
            later_s, rss_later, 100.0 * (rss_later - rss_working) / rss_working, threads_after,
            Threads());
    }
    return 0;
}

}  // namespace

// Checks in files of their own (check_*.cpp).
int CheckSlots(const std::string& mode, std::map<std::string, std::string>& opt, uint16_t port,
               pid_t server);

// Arguments after the mode are read as --name value pairs, two at a time, so every option needs a
// value, and an unpaired last argument is ignored.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: limits_driver flood|dialogs|cycle --port P --server-pid PID ...\n",
                   stderr);
        return 2;
    }
    const std::string mode = argv[1];
    std::map<std::string, std::string> opt;
    for (int i = 2; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
    // atof reads the value, so text that isn't numeric gives 0; an absent option gives the default
    // d.
    auto num = [&](const char* k, double d) {
        return opt.count(k) ? std::atof(opt[k].c_str()) : d;
    };
    // Both globals must be set before any check runs, because every connection and every /proc
    // read uses them. Without the options they are 0.
    gPort = static_cast<uint16_t>(num("--port", 0));
    gServer = static_cast<pid_t>(num("--server-pid", 0));
    // The open-file limit is raised before any check opens sockets.
    bench::load::RaiseOpenFileLimit();
    std::printf("load average: %s\n", bench::load::LoadAverage().c_str());
    if (mode == "queue") return bench::limits::CheckQueue(gPort, gServer, opt);
    if (mode == "inflate") return bench::limits::CheckInflate(gPort, gServer, opt);
    if (mode == "flood")
        return Flood(static_cast<int>(num("--requests", 20000)), num("--seconds", 5),
                     static_cast<int>(num("--connections", 64)),
                     static_cast<int>(num("--addresses", 1)));
    if (mode == "dialogs")
        return Dialogs(static_cast<int>(num("--sessions", 1000)),
                       static_cast<int>(num("--threads", 8)));
    if (mode == "cycle")
        return Cycle(static_cast<int>(num("--sessions", 2000)),
                     static_cast<int>(num("--threads", 8)), static_cast<int>(num("--wait", 60)),
                     static_cast<int>(num("--later", 0)), opt["--log"]);
    if (mode == "inputs")
        return CheckInputs(gPort, gServer, static_cast<int>(num("--visitors", 250)),
                           static_cast<int>(num("--kib", 250)),
                           static_cast<int>(num("--threads", 8)));
    if (mode == "slots" || mode == "pages" || mode == "honest")
        return CheckSlots(mode, opt, gPort, gServer);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
