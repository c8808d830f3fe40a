// Visitor slots, pages and connections held by one client address (limits_driver slots|pages|
// honest), each with a real user (ANA) signing in from another address beside the attack:
//   slots: --visitors 300 from 127.0.0.2, each with its page open; newcomers from 127.0.0.3..5
//   pages: --sessions 1 x --pages 1015 WebSockets from 127.0.0.2; a newcomer from 127.0.0.3
//   honest: an office of --users 50 behind 127.0.0.7 signing in with 3 tabs each, one user with
//           8 tabs, a page reconnecting with its own key
// Prints the server's peak resident size, descriptors and CPU, the newcomers' status and time
// and ANA's sign-in time. Blocking sockets, each operation bounded by SO_RCVTIMEO/SO_SNDTIMEO.
#include <sys/types.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "system_probe.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

uint16_t gSlotsPort = 0;
pid_t gSlotsServer = 0;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long ServerStatus(const char* name) {
    std::ifstream in("/proc/" + std::to_string(gSlotsServer) + "/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

long ServerFds() { return bench::load::OpenDescriptors(gSlotsServer); }

void PrintServer(const char* when, double cpu_before) {
    std::printf("%s: server peak resident %ld MB, resident %ld MB, descriptors %ld, CPU %.2f s\n",
                when, ServerStatus("VmHWM") / 1024, ServerStatus("VmRSS") / 1024, ServerFds(),
                bench::load::ProcessCpuSeconds(gSlotsServer) - cpu_before);
}

void Bound(tcp::socket& s) {
    timeval tv{10, 0};
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ConnectFrom(tcp::socket& s, const std::string& from) {
    boost::system::error_code ec;
    s.open(tcp::v4(), ec);
    s.bind(tcp::endpoint(net::ip::make_address(from), 0), ec);
    Bound(s);
    s.connect(tcp::endpoint(net::ip::address_v4::loopback(), gSlotsPort), ec);
    return !ec;
}

struct Got {
    int status = 0;  // 0: refused, closed or no answer in 10 s
    std::string cookie;
    double ms = 0;
};

Got GetFrom(net::io_context& io, const std::string& from, const std::string& target = "/") {
    Got got;
    const auto start = Clock::now();
    tcp::socket s(io);
    if (ConnectFrom(s, from)) {
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1");
        req.keep_alive(false);
        boost::system::error_code ec;
        http::write(s, req, ec);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        if (!ec) http::read(s, buf, res, ec);
        if (!ec) {
            got.status = res.result_int();
            std::string v(res[http::field::set_cookie]);
            got.cookie = v.substr(0, v.find(';'));
        }
    }
    got.ms = MsSince(start);
    return got;
}

// A page's WebSocket from `from` on the session of `cookie`, greeted; nullptr when refused.
std::unique_ptr<websocket::stream<tcp::socket>> OpenPage(net::io_context& io,
                                                         const std::string& from,
                                                         const std::string& cookie,
                                                         const std::string& key = {}) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
    if (!ConnectFrom(ws->next_layer(), from)) return nullptr;
    const std::string origin = "http://127.0.0.1:" + std::to_string(gSlotsPort);
    ws->set_option(websocket::stream_base::decorator([cookie, origin](websocket::request_type& r) {
        r.set(http::field::cookie, cookie);
        r.set(http::field::origin, origin);
    }));
    boost::system::error_code ec;
    ws->handshake("127.0.0.1:" + std::to_string(gSlotsPort), key.empty() ? "/ws" : "/ws?p=" + key,
                  ec);
    if (ec) return nullptr;
    ws->text(true);
    ws->write(net::buffer(std::string(R"({"t":"hello","seq":0})")), ec);
    if (ec) return nullptr;
    beast::flat_buffer buf;
    ws->read(buf, ec);  // the whole page
    if (ec) return nullptr;
    return ws;
}

// Reads until a reply acknowledges seq; its text, empty when the socket closed.
std::string ReadAck(websocket::stream<tcp::socket>& ws, uint64_t seq) {
    for (;;) {
        beast::flat_buffer buf;
        boost::system::error_code ec;
        ws.read(buf, ec);
        if (ec) return {};
        const std::string text = beast::buffers_to_string(buf.data());
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_object() && j.contains("ack") && j["ack"].get<uint64_t>() >= seq) return text;
    }
}

// A whole sign-in from `from`: page, WebSocket, the sign-in click; its time, or -1 on failure.
double SignIn(net::io_context& io, const std::string& from, const std::string& user,
              const std::string& password,
              std::unique_ptr<websocket::stream<tcp::socket>>* keep = nullptr,
              std::string* cookie_out = nullptr) {
    const auto start = Clock::now();
    Got page = GetFrom(io, from);
    if (page.status != 200) return -1;
    auto ws = OpenPage(io, from, page.cookie);
    if (!ws) return -1;
    nlohmann::json ev = {
        {"t", "ev"},
        {"seq", 1},
        {"k", "click"},
        {"id", "Form_Login-Button_Login"},
        {"a", ""},
        {"v", {{"Form_Login-Edit_UserName", user}, {"Form_Login-Edit_Password", password}}}};
    boost::system::error_code ec;
    ws->write(net::buffer(ev.dump()), ec);
    if (ec) return -1;
    const std::string reply = ReadAck(*ws, 1);
    if (reply.find("frmMain-Module11") == std::string::npos) return -1;
    if (keep) *keep = std::move(ws);
    if (cookie_out) {
        // The sign-in renewed the session's id: the one-time address sets the new cookie.
        const auto at = reply.find("/session/renew?k=");
        if (at != std::string::npos)
            *cookie_out = GetFrom(io, from, reply.substr(at, reply.find('"', at) - at)).cookie;
    }
    return MsSince(start);
}

void PrintAna(net::io_context& io) {
    const double ms = SignIn(io, "127.0.0.6", "ANA", "ana123");
    if (ms < 0)
        std::printf("ANA: sign-in failed\n");
    else
        std::printf("ANA: signed in in %.0f ms\n", ms);
}

void PrintNewcomer(net::io_context& io, const std::string& from) {
    Got g = GetFrom(io, from);
    std::printf("newcomer from %s: status %d in %.0f ms\n", from.c_str(), g.status, g.ms);
}

int Slots(int visitors) {
    net::io_context io;
    const double cpu = bench::load::ProcessCpuSeconds(gSlotsServer);
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> pages;
    int refused = 0;
    const auto start = Clock::now();
    for (int i = 0; i < visitors; ++i) {
        Got g = GetFrom(io, "127.0.0.2");
        auto ws = g.status == 200 ? OpenPage(io, "127.0.0.2", g.cookie) : nullptr;
        if (ws)
            pages.push_back(std::move(ws));
        else
            ++refused;
    }
    std::printf("attacker 127.0.0.2: %d visitors with their page opened in %.1f s (%d refused)\n",
                visitors - refused, MsSince(start) / 1000, refused);
    // How many of its pages the server still holds open: a closed one reads an error at once.
    int open = 0;
    for (auto& ws : pages) {
        boost::system::error_code ec;
        ws->next_layer().non_blocking(true, ec);
        beast::flat_buffer buf;
        ws->read(buf, ec);
        if (ec == net::error::would_block) ++open;
    }
    std::printf("attacker's pages still open: %d\n", open);
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) PrintNewcomer(io, from);
    PrintAna(io);
    PrintServer("server", cpu);
    return 0;
}

int Pages(int sessions, int per_session) {
    net::io_context io;
    const double cpu = bench::load::ProcessCpuSeconds(gSlotsServer);
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> pages;
    int refused = 0;
    const auto start = Clock::now();
    for (int s = 0; s < sessions; ++s) {
        Got g = GetFrom(io, "127.0.0.2");
        if (g.status != 200) {
            refused += per_session;
            continue;
        }
        for (int p = 0; p < per_session; ++p) {
            auto ws = OpenPage(io, "127.0.0.2", g.cookie);
            if (ws)
                pages.push_back(std::move(ws));
            else
                ++refused;
        }
    }
    std::printf("attacker 127.0.0.2: %d pages opened on %d sessions in %.1f s (%d refused)\n",
                static_cast<int>(pages.size()), sessions, MsSince(start) / 1000, refused);
    PrintServer("during", cpu);
    PrintNewcomer(io, "127.0.0.3");
    PrintAna(io);
    PrintServer("server", cpu);
    return 0;
}

int Honest(int users) {
    net::io_context io;
    const double cpu = bench::load::ProcessCpuSeconds(gSlotsServer);
    // An office behind one address: each signs in and opens two more tabs of its session.
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> kept;
    int signed_in = 0, tabs = 0;
    double worst = 0;
    const auto start = Clock::now();
    const char* names[][2] = {{"ANA", "ana123"}, {"DIEGO", "diego1"}, {"CARLA", "carla1"}};
    for (int u = 0; u < users; ++u) {
        std::unique_ptr<websocket::stream<tcp::socket>> ws;
        std::string cookie;
        const double ms = SignIn(io, "127.0.0.7", names[u % 3][0], names[u % 3][1], &ws, &cookie);
        if (ms < 0) continue;
        ++signed_in;
        worst = std::max(worst, ms);
        kept.push_back(std::move(ws));
        for (int t = 0; t < 2; ++t)
            if (auto tab = OpenPage(io, "127.0.0.7", cookie)) {
                ++tabs;
                kept.push_back(std::move(tab));
            }
    }
    std::printf("office of %d behind 127.0.0.7: %d signed in (slowest %.0f ms), %d more tabs, "
                "in %.1f s\n",
                users, signed_in, worst, tabs, MsSince(start) / 1000);
    // One user with 8 tabs: every tab still answers a hello with the whole page.
    {
        std::string cookie;
        std::unique_ptr<websocket::stream<tcp::socket>> first;
        if (SignIn(io, "127.0.0.8", "DIEGO", "diego1", &first, &cookie) < 0 || !first) {
            std::printf("one user with 8 tabs: DIEGO did not sign in\n");
            PrintAna(io);
            PrintServer("server", cpu);
            return 1;
        }
        std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> own;
        for (int t = 0; t < 7; ++t)
            if (auto tab = OpenPage(io, "127.0.0.8", cookie, "tab" + std::to_string(t)))
                own.push_back(std::move(tab));
        own.push_back(std::move(first));
        int answering = 0;
        for (auto& tab : own) {
            boost::system::error_code ec;
            tab->write(net::buffer(std::string(R"({"t":"hello","seq":5})")), ec);
            if (!ec && !ReadAck(*tab, 5).empty()) ++answering;
        }
        std::printf("one user with 8 tabs: %d answer\n", answering);
        // The same page reconnecting before its old socket is seen to drop.
        auto again = OpenPage(io, "127.0.0.8", cookie, "tab0");
        int still = 0;
        for (size_t t = 1; t < own.size(); ++t) {
            boost::system::error_code ec;
            own[t]->write(net::buffer(std::string(R"({"t":"hello","seq":6})")), ec);
            if (!ec && !ReadAck(*own[t], 6).empty()) ++still;
        }
        std::printf("a page reconnecting: %s; the other %d tabs: %d answer\n",
                    again ? "answered" : "refused", static_cast<int>(own.size()) - 1, still);
    }
    PrintAna(io);
    PrintServer("server", cpu);
    return 0;
}

}  // namespace

int CheckSlots(const std::string& mode, std::map<std::string, std::string>& opt, uint16_t port,
               pid_t server) {
    gSlotsPort = port;
    gSlotsServer = server;
    auto num = [&](const char* k, int d) { return opt.count(k) ? std::atoi(opt[k].c_str()) : d; };
    if (mode == "slots") return Slots(num("--visitors", 300));
    if (mode == "pages") return Pages(num("--sessions", 1), num("--pages", 1015));
    return Honest(num("--users", 50));
}
