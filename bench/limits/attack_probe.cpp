/*
 * Observes a running server process from outside and drives one sign-in on loopback through HTTP
 * and a WebSocket. ServerProbe records resident memory and CPU time when constructed. A background
 * thread then samples peak memory and open descriptors every 100 ms until Stop joins it and takes
 * the closing CPU and time readings that Cores and Describe report. NewVisitorCookie fetches "/"
 * to get a session cookie. SignInSeconds presents that cookie on "/ws", waits for the first page,
 * sends the login click, and times everything up to the acknowledged reply that carries the main
 * page.
 */
#include "attack_probe.h"


#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "system_probe.h"

namespace bench::limits {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

ServerProbe::ServerProbe(pid_t pid) : pid_(pid) {
    start_kb_ = bench::load::ResidentKb(pid);
    peak_kb_ = start_kb_;
    cpu0_ = bench::load::ProcessCpuSeconds(pid);
    t0_ = std::chrono::steady_clock::now();
    // The thread captures this and updates the atomic peaks. Stop joins it, and the destructor
    // calls Stop, so the thread never outlives the object.
    sampler_ = std::thread([this] {
        while (!stop_) {
            peak_kb_ = std::max(peak_kb_.load(), bench::load::ResidentKb(pid_));
            peak_fds_ = std::max(peak_fds_.load(), bench::load::OpenDescriptors(pid_));
            std::this_thread::sleep_for(100ms);
        }
    });
}

ServerProbe::~ServerProbe() {
    Stop();
}

void ServerProbe::Stop() {
    // exchange makes Stop run once: a later call, such as the destructor's after an explicit Stop,
    // returns at once.
    if (stop_.exchange(true)) return;
    sampler_.join();
    cpu1_ = bench::load::ProcessCpuSeconds(pid_);
    t1_ = std::chrono::steady_clock::now();
}

// Average cores busy over the probe's life, e.g. 3 s of CPU over 2 s of wall time gives 1.5. Gives
// 0 when no time elapsed.
double ServerProbe::Cores() const {
    const double s = std::chrono::duration<double>(t1_ - t0_).count();
    return s > 0 ? (cpu1_ - cpu0_) / s : 0;
}

// Kilobytes become megabytes by integer division, so 1500 KB shows as 1 MB. snprintf truncates
// anything beyond 256 bytes.
std::string ServerProbe::Describe() const {
    char out[256];
    std::snprintf(out, sizeof out,
                  "server resident %ld MB at start, peak %ld MB (growth %ld MB); descriptors peak "
                  "%ld; CPU %.2f cores over %.1f s",
                  start_kb_ / 1024, peak_kb_.load() / 1024, GrowthMb(), peak_fds_.load(), Cores(),
                  std::chrono::duration<double>(t1_ - t0_).count());
    return out;
}

// Sends an HTTP/1.1 GET for "/" with a 10 s deadline. Failures to connect or read throw. On status
// 200 it returns the Set-Cookie value up to its first ';' (the name=value pair); otherwise it
// returns an empty string.
std::string NewVisitorCookie(uint16_t port) {
    net::io_context io;
    beast::tcp_stream s(io);
    s.expires_after(10s);
    s.connect(net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port));
    http::request<http::empty_body> req(http::verb::get, "/", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    std::string c(res[http::field::set_cookie]);
    return res.result_int() == 200 ? c.substr(0, c.find(';')) : std::string();
}

// Returns seconds measured from before the cookie fetch, or −1 with why set to the reason. Any
// thrown exception lands in why as well.
double SignInSeconds(uint16_t port, std::string& why) {
    const auto t0 = std::chrono::steady_clock::now();
    try {
        const std::string cookie = NewVisitorCookie(port);
        if (cookie.empty()) {
            why = "page refused";
            return -1;
        }
        net::io_context io;
        websocket::stream<beast::tcp_stream> ws(io);
        beast::get_lowest_layer(ws).expires_after(10s);
        beast::get_lowest_layer(ws).connect(
            net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port));
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        // The handshake request carries the visitor cookie and an Origin matching the loopback
        // address.
        ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& r) {
            r.set(http::field::cookie, cookie);
            r.set(http::field::origin, origin);
        }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
        ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
        const nlohmann::json ev = {{"t", "ev"},
                                   {"seq", 1},
                                   {"k", "click"},
                                   {"id", "Form_Login-Button_Login"},
                                   {"a", ""},
                                   {"v",
                                    {{"Form_Login-Edit_UserName", "ANA"},
                                     {"Form_Login-Edit_Password", "ana123"}}}};
        bool sent = false;
        // The first message containing "html" triggers the login event. After that, the first
        // message whose ack is at least 1 ends the loop. Every other message is read and ignored.
        for (;;) {
            beast::flat_buffer buf;
            ws.read(buf);
            const auto j = nlohmann::json::parse(beast::buffers_to_string(buf.data()));
            if (!sent && j.contains("html")) {
                ws.write(net::buffer(ev.dump()));
                sent = true;
            } else if (sent && j.value("ack", 0) >= 1) {
                // An acknowledged reply without the main page's marker counts as a failed sign-in.
                if (j.value("html", "").find("frmMain-Module11") == std::string::npos) {
                    why = "answered without the main page";
                    return -1;
                }
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                    .count();
            }
        }
    } catch (const std::exception& e) {
        why = e.what();
        return -1;
    }
}

}  // namespace bench::limits
