// Sessions under a flood of page requests: a session stays cheap until its page connects,
// sessions nobody signed in to have caps of their own (in all and per client address) and short
// lives, an open page without user events still ends, and accepting pauses at the open-file limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "tests/support/double_process.h"
#include "tests/web/test_forms.h"
#include "tests/web/test_support.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace platform::web;
using namespace std::chrono_literals;

namespace {

struct Reply {
    unsigned status = 0;
    std::string cookie;  // "wfsid=..." of a new session, empty otherwise
};

class SessionLimitsTest : public ::testing::Test {
  protected:
    void Start(const std::function<void(ServerConfig&)>& configure,
               std::function<void()> on_sweep = {}) {
        root = std::filesystem::temp_directory_path() / ("wf-limits-" + RandomHex(4));
        std::filesystem::create_directories(root / "www");
        ServerConfig c = webtest::LoopbackConfig(root);
        c.session_sweep_interval = 20ms;
        configure(c);
        app = std::make_unique<Application>(c);
        app->OnNewSession = [this](Session&) { ++new_sessions; };
        app->SetPrimaryFormClass<testforms::TestForm>();
        app->OnSweep = std::move(on_sweep);
        app->Start();
        port = app->Port();
    }
    ~SessionLimitsTest() override {
        app.reset();
        if (!root.empty()) std::filesystem::remove_all(root);
    }

    // A request from a loopback address of its own (127.0.0.0/8 is all local on Linux).
    Reply Get(const std::string& target, const std::string& cookie = "",
              const std::string& from = "127.0.0.1") {
        net::io_context io;
        tcp::socket s(io);
        s.open(tcp::v4());
        s.bind(tcp::endpoint(net::ip::make_address(from), 0));
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        req.keep_alive(false);
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
        http::write(s, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        Reply r;
        r.status = res.result_int();
        std::string set = std::string(res[http::field::set_cookie]);
        r.cookie = set.substr(0, set.find(';'));
        return r;
    }
    bool Alive(const std::string& cookie) { return Get("/session", cookie).status == 204; }
    std::shared_ptr<Session> SessionOf(const std::string& cookie) {
        return app->FindSession(cookie.substr(cookie.find('=') + 1));
    }

    std::filesystem::path root;
    std::unique_ptr<Application> app;
    uint16_t port = 0;
    std::atomic<int> new_sessions{0};
};

// A browser page: the WebSocket of a session, its hello, and clicks.
struct Page {
    net::io_context io;
    websocket::stream<tcp::socket> ws{io};
    uint64_t seq = 0;

    bool Connect(uint16_t port, const std::string& cookie, const std::string& target = "/ws") {
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        ws.set_option(websocket::stream_base::decorator(
            [cookie](websocket::request_type& req) { req.set(http::field::cookie, cookie); }));
        boost::system::error_code ec;
        ws.handshake("127.0.0.1:" + std::to_string(port), target, ec);
        if (ec) return false;
        ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
        return ReadUntil("frmTest-btnGo");
    }
    // Signs in on the test form: the page greets the name.
    bool Greet(const std::string& name) {
        nlohmann::json ev{{"t", "ev"},
                          {"seq", ++seq},
                          {"k", "click"},
                          {"id", "frmTest-btnGo"},
                          {"v", {{"frmTest-edName", name}, {"frmTest-edPass", "ok"}}}};
        ws.write(net::buffer(ev.dump()));
        return ReadUntil("Olá, " + name);
    }
    // Reads messages until one carries html containing text; false when the socket closes.
    bool ReadUntil(const std::string& text) {
        for (int i = 0; i < 50; ++i) {
            beast::flat_buffer buf;
            boost::system::error_code ec;
            ws.read(buf, ec);
            if (ec) return false;
            auto j = nlohmann::json::parse(beast::buffers_to_string(buf.data()));
            if (j.contains("html") && j["html"].get<std::string>().find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    // Reads what is left until the server closes the socket: the code of its close frame, 0 when
    // it closed without one.
    uint16_t CloseCode() {
        for (int i = 0; i < 100; ++i) {
            beast::flat_buffer buf;
            boost::system::error_code ec;
            ws.read(buf, ec);
            if (ec == websocket::error::closed) return ws.reason().code;
            if (ec) return 0;
        }
        return 0;
    }
    // Reads what is left until the socket is closed (call once the server has closed it).
    bool ClosedByServer() {
        for (int i = 0; i < 100; ++i) {
            beast::flat_buffer buf;
            boost::system::error_code ec;
            ws.read(buf, ec);
            if (ec) return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(SessionLimitsTest, ASessionGetsItsDataAndFirstPageOnlyWhenItsPageConnects) {
    Start([](ServerConfig&) {});
    auto visitor = Get("/");
    ASSERT_EQ(visitor.status, 200u);
    ASSERT_EQ(app->SessionCount(), 1u);
    EXPECT_FALSE(SessionOf(visitor.cookie)->Started());
    EXPECT_EQ(new_sessions, 0);
    // Asking again with the cookie makes nothing either.
    EXPECT_EQ(Get("/", visitor.cookie).status, 200u);
    EXPECT_EQ(new_sessions, 0);

    Page page;
    ASSERT_TRUE(page.Connect(port, visitor.cookie));
    EXPECT_TRUE(SessionOf(visitor.cookie)->Started());
    EXPECT_EQ(new_sessions, 1);
    EXPECT_TRUE(page.Greet("Ana1"));
    // A second page of the same session (a reload) finds it made: no second data object.
    Page again;
    ASSERT_TRUE(again.Connect(port, visitor.cookie));
    EXPECT_EQ(new_sessions, 1);
}

TEST_F(SessionLimitsTest, AtTheVisitorCapTheOldestVisitorWithoutAPageMakesRoom) {
    Start([](ServerConfig& c) { c.max_visitor_sessions = 4; });
    std::vector<std::string> cookies;
    for (int i = 0; i < 4; ++i) cookies.push_back(Get("/").cookie);
    Page first;  // the oldest has its page open: it is in use and stays
    ASSERT_TRUE(first.Connect(port, cookies[0]));

    auto newcomer = Get("/");
    EXPECT_EQ(newcomer.status, 200u);
    EXPECT_FALSE(newcomer.cookie.empty());
    EXPECT_EQ(app->VisitorCount(), 4u);
    EXPECT_TRUE(Alive(cookies[0]));
    EXPECT_FALSE(Alive(cookies[1]));  // the oldest without a page
    EXPECT_TRUE(Alive(cookies[2]));
    EXPECT_TRUE(Alive(newcomer.cookie));
    EXPECT_TRUE(first.Greet("Ana2"));

    // A signed-in session leaves the visitors: it is never ended to make room.
    SessionOf(cookies[2])->MarkSignedIn();
    EXPECT_EQ(app->VisitorCount(), 3u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Get("/").status, 200u);
    EXPECT_TRUE(Alive(cookies[2]));
    EXPECT_TRUE(Alive(cookies[0]));
    EXPECT_EQ(app->VisitorCount(), 4u);
}

TEST_F(SessionLimitsTest, EachClientAddressHasItsOwnVisitorCap) {
    Start([](ServerConfig& c) { c.max_visitor_sessions_per_address = 3; });
    auto neighbour = Get("/", "", "127.0.0.1");
    std::vector<std::string> flood;
    for (int i = 0; i < 10; ++i) flood.push_back(Get("/", "", "127.0.0.2").cookie);
    EXPECT_EQ(app->VisitorCount(), 4u);  // 3 of the flooding address, 1 of its neighbour
    EXPECT_TRUE(Alive(neighbour.cookie));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Alive(flood[i]), i >= 7) << i;

    // When every visitor of an address has its page open, its next one still makes room: the
    // oldest is ended and its page closed, and the address stays at its cap.
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 7; i < 10; ++i) {
        pages.push_back(std::make_unique<Page>());
        ASSERT_TRUE(pages.back()->Connect(port, flood[i]));
    }
    auto behind = Get("/", "", "127.0.0.2");
    EXPECT_EQ(behind.status, 200u);
    EXPECT_EQ(app->VisitorCount(), 4u);
    EXPECT_FALSE(Alive(flood[7]));
    EXPECT_TRUE(pages[0]->ClosedByServer());
    for (int i = 8; i < 10; ++i) EXPECT_TRUE(Alive(flood[i])) << i;
    EXPECT_TRUE(pages[1]->Greet("Ana6"));
    // Its next one ends the oldest without a page first.
    EXPECT_EQ(Get("/", "", "127.0.0.2").status, 200u);
    EXPECT_FALSE(Alive(behind.cookie));
    EXPECT_TRUE(Alive(flood[8]));
    EXPECT_TRUE(Alive(neighbour.cookie));
}

// Visitors of one address, all with their page open, hold every visitor slot beyond their
// fair share: a newcomer from another address is let in at their expense, whatever the caps.
TEST_F(SessionLimitsTest, ANewcomerGetsInWhileOthersHoldTheVisitorCapWithOpenPages) {
    struct Case {
        size_t in_all, per_address;
    };
    for (const Case c : {Case{6, 3}, Case{6, 6}, Case{6, 100}}) {
        SCOPED_TRACE(testing::Message()
                     << c.in_all << " in all, " << c.per_address << " per address");
        Start([&](ServerConfig& config) {
            config.max_visitor_sessions = c.in_all;
            config.max_visitor_sessions_per_address = c.per_address;
        });
        std::vector<std::unique_ptr<Page>> pages;
        for (size_t i = 0; i < c.in_all; ++i) {
            // Two holders when one address cannot fill the cap alone.
            const std::string from = i < c.per_address ? "127.0.0.2" : "127.0.0.3";
            auto held = Get("/", "", from);
            ASSERT_EQ(held.status, 200u);
            pages.push_back(std::make_unique<Page>());
            ASSERT_TRUE(pages.back()->Connect(port, held.cookie));
        }
        ASSERT_EQ(app->VisitorCount(), c.in_all);
        for (const char* from : {"127.0.0.4", "127.0.0.5"}) {
            auto newcomer = Get("/", "", from);
            EXPECT_EQ(newcomer.status, 200u) << from;
            Page page;
            EXPECT_TRUE(page.Connect(port, newcomer.cookie)) << from;
        }
        EXPECT_EQ(app->VisitorCount(), c.in_all);
        // The closed pages were the holders' oldest.
        EXPECT_TRUE(pages[0]->ClosedByServer());
        app.reset();
        std::filesystem::remove_all(root);
    }
}

// An address at its cap, kept there by pages that stay open, never holds more however many it
// makes: its oldest visitors give way, the cap in all stays open to others.
TEST_F(SessionLimitsTest, AnAddressWithOpenPagesNeverHoldsMoreThanItsCap) {
    Start([](ServerConfig& c) {
        c.max_visitor_sessions = 10;
        c.max_visitor_sessions_per_address = 4;
    });
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < 12; ++i) {
        auto held = Get("/", "", "127.0.0.2");
        ASSERT_EQ(held.status, 200u);
        pages.push_back(std::make_unique<Page>());
        ASSERT_TRUE(pages.back()->Connect(port, held.cookie));
        EXPECT_LE(app->VisitorCount(), 4u) << i;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Get("/", "", "127.0.0." + std::to_string(3 + i % 2)).status, 200u) << i;
    EXPECT_EQ(app->VisitorCount(), 10u);
}

TEST_F(SessionLimitsTest, AFloodOfPageRequestsLeavesUsersAndNewVisitorsWorking) {
    Start([](ServerConfig& c) {
        c.max_sessions = 60;
        c.max_visitor_sessions = 40;
        c.max_visitor_sessions_per_address = 20;
    });
    // A user signed in, with the page open, and one signed in between two pages.
    auto user = Get("/");
    Page page;
    ASSERT_TRUE(page.Connect(port, user.cookie));
    SessionOf(user.cookie)->MarkSignedIn();
    auto away = Get("/");
    {
        Page p;
        ASSERT_TRUE(p.Connect(port, away.cookie));
        SessionOf(away.cookie)->MarkSignedIn();
    }

    std::atomic<int> refused{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back([&, t] {
            std::string from = "127.0.0." + std::to_string(2 + t % 2);
            for (int i = 0; i < 100; ++i)
                if (Get("/", "", from).status != 200) ++refused;
        });
    for (auto& f : flooders) f.join();
    EXPECT_EQ(refused, 0);
    EXPECT_LE(app->VisitorCount(), 40u);
    EXPECT_LE(app->SessionCount(), 60u);

    EXPECT_TRUE(page.Greet("Ana3"));
    EXPECT_TRUE(Alive(away.cookie));
    auto visitor = Get("/", "", "127.0.0.9");
    ASSERT_EQ(visitor.status, 200u);
    Page fresh;
    EXPECT_TRUE(fresh.Connect(port, visitor.cookie));
}

TEST_F(SessionLimitsTest, VisitorsWithoutAPageEndSoonSignedInSessionsStay) {
    Start([](ServerConfig& c) {
        c.visitor_idle_timeout = 100ms;
        c.session_idle_timeout = std::chrono::hours(1);
    });
    auto user = Get("/");
    {
        Page p;
        ASSERT_TRUE(p.Connect(port, user.cookie));
        SessionOf(user.cookie)->MarkSignedIn();
    }
    auto visitor = Get("/");
    ASSERT_TRUE(webtest::WaitUntilTrue([&] { return !SessionOf(visitor.cookie); }));
    EXPECT_TRUE(SessionOf(user.cookie));
    EXPECT_EQ(app->VisitorCount(), 0u);
}

TEST_F(SessionLimitsTest, TheSweepHookRunsAfterSweepsOffTheTimerAndNeverTwiceAtOnce) {
    // Shared with the hook, which may still run after this body (the server outlives it).
    struct Hook {
        std::atomic<int> runs{0}, running{0}, overlaps{0};
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        void Release() {
            try {
                gate.set_value();
            } catch (const std::future_error&) {  // released already
            }
        }
    };
    auto hook = std::make_shared<Hook>();
    // Whatever fails below, the held hook is let go before the server stops.
    std::unique_ptr<Hook, void (*)(Hook*)> release(hook.get(), [](Hook* h) { h->Release(); });
    Start([](ServerConfig& c) { c.visitor_idle_timeout = 50ms; },
          [hook] {
              if (++hook->running > 1) ++hook->overlaps;
              const int run = ++hook->runs;
              if (run == 1) hook->open.wait();  // holds its worker while the sweeps go on
              --hook->running;
              if (run == 1) throw std::runtime_error("the hook failed once");
          });
    ASSERT_TRUE(webtest::WaitUntilTrue([&] { return hook->runs == 1; }));
    // Sessions still expire while the hook is held (it is not on the sweep's thread), and
    // the sweeps that end them queue no second run meanwhile: the second visitor is let in
    // after a sweep that ended the first had finished.
    for (int i = 0; i < 2; ++i) {
        auto visitor = Get("/");
        ASSERT_TRUE(webtest::WaitUntilTrue([&] { return !SessionOf(visitor.cookie); })) << i;
    }
    EXPECT_EQ(hook->runs.load(), 1);
    hook->Release();
    // Later sweeps run it again, also after it failed.
    EXPECT_TRUE(webtest::WaitUntilTrue([&] { return hook->runs >= 3; }));
    EXPECT_EQ(hook->overlaps.load(), 0);
}

TEST_F(SessionLimitsTest, AVisitorsOpenPageWithoutUserEventsStillEnds) {
    Start([](ServerConfig& c) {
        c.visitor_unattended_timeout = 200ms;
        c.session_unattended_timeout = std::chrono::hours(1);
    });
    auto user = Get("/");
    Page user_page;
    ASSERT_TRUE(user_page.Connect(port, user.cookie));
    SessionOf(user.cookie)->MarkSignedIn();

    auto visitor = Get("/");
    Page page;
    ASSERT_TRUE(page.Connect(port, visitor.cookie));
    ASSERT_TRUE(webtest::WaitUntilTrue([&] { return !SessionOf(visitor.cookie); }));
    EXPECT_TRUE(page.ClosedByServer());
    // The signed-in user's page, open just as long, still works.
    EXPECT_TRUE(user_page.Greet("Ana4"));
}

TEST_F(SessionLimitsTest, ASignedInOpenPageWithoutUserEventsStillEnds) {
    Start([](ServerConfig& c) {
        c.session_unattended_timeout = 300ms;
        c.session_idle_timeout = std::chrono::hours(1);
    });
    // A signed-in session whose page was closed keeps its (long) idle life.
    auto away = Get("/");
    {
        Page p;
        ASSERT_TRUE(p.Connect(port, away.cookie));
        SessionOf(away.cookie)->MarkSignedIn();
    }
    auto user = Get("/");
    Page page;
    ASSERT_TRUE(page.Connect(port, user.cookie));
    SessionOf(user.cookie)->MarkSignedIn();
    EXPECT_TRUE(page.Greet("Ana5"));  // a user event; then nothing more
    ASSERT_TRUE(webtest::WaitUntilTrue([&] { return !SessionOf(user.cookie); }));
    EXPECT_TRUE(page.ClosedByServer());
    EXPECT_TRUE(SessionOf(away.cookie));
}

TEST_F(SessionLimitsTest, AcceptingPausesAtTheOpenFileLimitAndResumes) {
    Start([](ServerConfig& c) { c.accept_backoff = 50ms; });
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    net::io_context io;
    tcp::socket client(io);
    client.open(tcp::v4());  // its descriptor before the table fills up

    // Lower the soft limit near the descriptors in use and take the rest.
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(e.path().filename().string()));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    auto release = [&] {
        for (int fd : fillers) close(fd);
        fillers.clear();
        setrlimit(RLIMIT_NOFILE, &saved);
    };

    client.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    bool hit = webtest::WaitUntilTrue([&] { return app->AcceptBackoffs() > 0; });
    uint64_t before = app->AcceptBackoffs();
    // Over half a second a loop that retried at once would count many thousands.
    std::this_thread::sleep_for(500ms);
    uint64_t during = app->AcceptBackoffs() - before;
    release();
    EXPECT_TRUE(hit);
    EXPECT_LE(during, 20u);

    // With descriptors free again, the waiting connection is served.
    std::string request = "GET /session HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    net::write(client, net::buffer(request));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    boost::system::error_code ec;
    http::read(client, buf, res, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(res.result_int(), 404u);
}

// A session's pages are bounded: a further page closes the session's oldest, with the code that
// tells its script to wait for its user, and a page that reconnects (the same key) replaces its
// own earlier socket, leaving the other tabs open.
TEST_F(SessionLimitsTest, PagesOfASessionAreBoundedTheOldestClosedAReconnectReplacesItsOwn) {
    Start([](ServerConfig& c) { c.max_pages_per_session = 3; });
    auto visitor = Get("/");
    std::vector<std::unique_ptr<Page>> tabs;
    for (const char* key : {"tab1", "tab2", "tab3"}) {
        tabs.push_back(std::make_unique<Page>());
        ASSERT_TRUE(tabs.back()->Connect(port, visitor.cookie, std::string("/ws?p=") + key));
    }
    ASSERT_EQ(SessionOf(visitor.cookie)->ConnectionCount(), 3u);

    // tab2 reconnects before its old socket was seen to drop: only that socket goes.
    Page again;
    ASSERT_TRUE(again.Connect(port, visitor.cookie, "/ws?p=tab2"));
    EXPECT_TRUE(tabs[1]->ClosedByServer());
    EXPECT_EQ(SessionOf(visitor.cookie)->ConnectionCount(), 3u);
    EXPECT_TRUE(tabs[0]->Greet("Ana7"));
    EXPECT_TRUE(tabs[2]->Greet("Ana8"));

    // A fourth tab (and pages without a key) close the oldest.
    Page fourth;
    ASSERT_TRUE(fourth.Connect(port, visitor.cookie, "/ws?p=tab4"));
    EXPECT_EQ(tabs[0]->CloseCode(), kClosedForNewerPages);
    std::vector<std::unique_ptr<Page>> more;
    for (int i = 0; i < 20; ++i) {
        more.push_back(std::make_unique<Page>());
        ASSERT_TRUE(more.back()->Connect(port, visitor.cookie)) << i;
        EXPECT_EQ(SessionOf(visitor.cookie)->ConnectionCount(), 3u) << i;
    }
    EXPECT_EQ(fourth.CloseCode(), kClosedForNewerPages);
    EXPECT_EQ(more[16]->CloseCode(), kClosedForNewerPages);
    EXPECT_TRUE(more[19]->Greet("Ana9"));
}

namespace {

// The status of GET / from a loopback address, 0 when the connection is refused, closed or not
// answered within a bound (a fault must fail, not hang).
unsigned StatusWithin(uint16_t port, const std::string& from, std::chrono::seconds bound) {
    net::io_context io;
    beast::tcp_stream stream(io);
    unsigned status = 0;
    boost::system::error_code ec;
    stream.socket().open(tcp::v4(), ec);
    stream.socket().bind(tcp::endpoint(net::ip::make_address(from), 0), ec);
    if (ec) return 0;
    http::request<http::empty_body> req(http::verb::get, "/", 11);
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(false);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    stream.expires_after(bound);
    stream.async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code e) {
            if (e) return;
            http::async_write(stream, req, [&](beast::error_code e2, std::size_t) {
                if (e2) return;
                http::async_read(stream, buf, res, [&](beast::error_code e3, std::size_t) {
                    if (!e3) status = res.result_int();
                });
            });
        });
    io.run();
    return status;
}

// Idle connections from one loopback address (each holds a place, never sends).
std::vector<std::unique_ptr<tcp::socket>> OpenIdle(net::io_context& io, uint16_t port,
                                                   const std::string& from, int count) {
    std::vector<std::unique_ptr<tcp::socket>> out;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<tcp::socket>(io);
        s->open(tcp::v4());
        s->bind(tcp::endpoint(net::ip::make_address(from), 0));
        boost::system::error_code ec;
        s->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) out.push_back(std::move(s));
    }
    return out;
}

// Whether the server shut the connection down: its read ends within 10 s (well before the idle
// time of 30 s would end it).
bool ShutDownByTheServer(net::io_context& io, tcp::socket& socket) {
    char byte;
    boost::system::error_code ec = net::error::would_block;
    socket.async_read_some(net::buffer(&byte, 1),
                           [&](boost::system::error_code e, std::size_t) { ec = e; });
    io.restart();
    io.run_for(10s);
    if (ec == net::error::would_block) {
        socket.cancel();
        io.restart();
        io.run();
        return false;
    }
    return ec == net::error::eof || ec == net::error::connection_reset;
}

}  // namespace

TEST_F(SessionLimitsTest, ConnectionsPerAddressAreBoundedOthersStillServed) {
    Start([](ServerConfig& c) { c.max_connections_per_address = 5; });
    net::io_context io;
    auto held = OpenIdle(io, port, "127.0.0.2", 5);
    ASSERT_EQ(held.size(), 5u);
    ASSERT_TRUE(webtest::WaitUntilTrue([&] { return app->OpenConnections() == 5; }));
    // The sixth from that address is closed at once; a neighbour is served.
    EXPECT_EQ(StatusWithin(port, "127.0.0.2", 20s), 0u);
    EXPECT_EQ(app->RefusedConnections(), 1u);
    EXPECT_EQ(StatusWithin(port, "127.0.0.3", 20s), 200u);
    // Its place comes back when one of its connections closes.
    held.pop_back();
    ASSERT_TRUE(webtest::WaitUntilTrue([&] { return app->OpenConnections() == 4; }));
    EXPECT_EQ(StatusWithin(port, "127.0.0.2", 20s), 200u);
}

// A server whose open-file limit is small (256, as set for a child process) keeps answering
// newcomers while one client holds as many connections as it can open: connections stop short
// of the limit, and at that budget another address's newcomer takes the place of the holder's
// oldest.
TEST(ConnectionBudgetTest, TheServerStillAnswersWhenOneClientHoldsConnectionsUpToItsFileLimit) {
    test_support::DoubleProcess server({"prlimit", "--nofile=256:256", WEB_TEST_FORMS_SERVER_EXE,
                                        "--connections-per-address", "1000"});
    const auto port = static_cast<uint16_t>(server.Port());
    net::io_context io;
    auto held = OpenIdle(io, port, "127.0.0.2", 400);
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.3"})
        EXPECT_EQ(StatusWithin(port, from, 20s), 200u) << from;
    // The holder's oldest connection was shut down for them.
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(ShutDownByTheServer(io, *held.front()));
}
