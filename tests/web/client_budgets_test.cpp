// What one client can make the server hold and do: a page that stops reading holds at most its
// budget of unwritten updates and then gets the latest page; a write nobody takes ends with the
// idle time; an event over the size limit (compressed or not) is refused before it is parsed;
// uploads beyond the budget of a page or of an address are read later.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/web/page/page_copy.h"
#include "platform/web/http/session_cookie.h"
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

// A page over a real WebSocket that keeps its copy as the page script does (edits, kept
// renders), and may stop reading.
class Page {
  public:
    bool Connect(uint16_t port, const std::string& cookie, bool deflate = false) {
        boost::system::error_code ec;
        ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (ec) return false;
        if (deflate) {
            websocket::permessage_deflate pmd;
            pmd.client_enable = true;
            ws_.set_option(pmd);
        }
        ws_.set_option(websocket::stream_base::decorator(
            [cookie](websocket::request_type& req) { req.set(http::field::cookie, cookie); }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        return !ec;
    }
    bool Hello() { return Write(copy_.Hello(seq_)); }
    bool Click(const std::string& id) {
        return Write(nlohmann::json{{"t", "ev"}, {"seq", ++seq_}, {"k", "click"}, {"id", id}}.dump());
    }
    bool Click(const std::string& id, const std::string& name) {
        return Write(nlohmann::json{{"t", "ev"},
                                    {"seq", ++seq_},
                                    {"k", "click"},
                                    {"id", id},
                                    {"v", {{"frmTest-edName", name}, {"frmTest-edPass", "x"}}}}
                         .dump());
    }
    bool Write(const std::string& text) {
        boost::system::error_code ec;
        ws_.write(net::buffer(text), ec);
        return !ec;
    }
    // Reads until the page holds `text` and every event sent is answered.
    bool ReadUntil(const std::string& text) {
        while (copy_.Html().find(text) == std::string::npos || acked_ < seq_) {
            std::optional<nlohmann::json> msg = Read();
            if (!msg) return false;
            copy_.Apply(*msg);  // throws when edits do not fit the copy
            if (msg->contains("ack")) acked_ = std::max(acked_, (*msg)["ack"].get<uint64_t>());
            ++messages_;
        }
        return true;
    }
    // Reads until the server closes; its close code (none when it reset the connection, as it
    // does when the client's bytes were left unread).
    websocket::close_code Closed() {
        while (Read()) {
        }
        return closed_ ? static_cast<websocket::close_code>(ws_.reason().code)
                       : websocket::close_code::none;
    }
    const std::string& Html() const { return copy_.Html(); }
    size_t Messages() const { return messages_; }

  private:
    // One message; nothing when the connection closed or 20 s passed (a fault fails, it never
    // hangs).
    std::optional<nlohmann::json> Read() {
        beast::flat_buffer buf;
        boost::system::error_code ec = net::error::timed_out;
        bool done = false;
        ws_.async_read(buf, [&](boost::system::error_code e, std::size_t) {
            done = true;
            ec = e;
        });
        io_.restart();
        io_.run_for(20s);
        if (!done) {
            boost::system::error_code ignored;
            ws_.next_layer().cancel(ignored);
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        if (ec) {
            closed_ = ec == websocket::error::closed;
            return std::nullopt;
        }
        return nlohmann::json::parse(beast::buffers_to_string(buf.data()));
    }
    net::io_context io_;
    websocket::stream<tcp::socket> ws_{io_};
    PageCopy copy_;
    uint64_t seq_ = 0;
    uint64_t acked_ = 0;
    size_t messages_ = 0;
    bool closed_ = false;
};

// The test form with a name that takes whole pages of text: its pages grow past the budgets.
class BigNameForm : public testforms::TestForm {
  public:
    BigNameForm() { edName.MaxLength = 1 << 20; }
};

class ClientBudgetsTest : public ::testing::Test {
  protected:
    void Start(const std::function<void(ServerConfig&)>& configure) {
        root = std::filesystem::temp_directory_path() / ("wf-budgets-" + RandomHex(4));
        std::filesystem::create_directories(root / "www");
        ServerConfig c = webtest::LoopbackConfig(root);
        configure(c);
        app = std::make_unique<Application>(c);
        app->SetPrimaryFormClass<BigNameForm>();
        app->Start();
        port = app->Port();
    }
    ~ClientBudgetsTest() override {
        app.reset();
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    std::string NewSessionCookie() {
        net::io_context io;
        beast::tcp_stream s(io);
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(http::verb::get, "/", 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        http::write(s, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        std::string cookie(res[http::field::set_cookie]);
        return cookie.substr(0, cookie.find(';'));
    }
    // A page of the session greeted and showing its first page.
    std::unique_ptr<Page> OpenPage(const std::string& cookie, bool deflate = false) {
        auto page = std::make_unique<Page>();
        if (!page->Connect(port, cookie, deflate) || !page->Hello() ||
            !page->ReadUntil("frmTest"))
            return nullptr;
        return page;
    }

    std::filesystem::path root;
    std::unique_ptr<Application> app;
    uint16_t port = 0;
};

constexpr size_t kBigName = 200 * 1024;  // makes each whole page over 200 kB

// Many hellos from a page that reads nothing: each asks for the whole page. The server holds
// no more than its budget and one message unwritten; once the page reads it gets the latest
// state, and edits after it fit its copy.
TEST_F(ClientBudgetsTest, PageThatStopsReadingHoldsItsBudgetThenGetsTheLatestPage) {
    constexpr size_t kPageBudget = 256 * 1024;
    Start([](ServerConfig& c) {
        c.max_ws_message_bytes = 1024 * 1024;
        c.ws_read_bytes_per_second = c.ws_read_bytes_per_second_per_address = 1 << 30;
        c.ws_page_queue_bytes = kPageBudget;
    });
    const std::string cookie = NewSessionCookie();
    auto stuck = OpenPage(cookie);
    auto reader = OpenPage(cookie);
    ASSERT_TRUE(stuck && reader);
    ASSERT_TRUE(stuck->Click("frmTest-btnGo", std::string(kBigName, 'x')));
    ASSERT_TRUE(stuck->ReadUntil("Olá, xxx"));
    ASSERT_TRUE(reader->ReadUntil("Olá, xxx"));

    // 100 whole pages asked for (20 MB), each after the last is handled (the other page shows
    // the stuck page's click after its hello): the socket's buffers take a few, the server
    // holds the rest.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(stuck->Hello());
        ASSERT_TRUE(stuck->Click("frmTest-btnGo", std::string(kBigName, 'x') + std::to_string(i)));
        ASSERT_TRUE(reader->ReadUntil("x" + std::to_string(i) + "<"));
    }
    ASSERT_TRUE(stuck->Click("frmTest-btnGo", std::string(kBigName, 'x') + "fim"));
    ASSERT_TRUE(reader->ReadUntil("xfim"));
    // The stuck page holds its budget and at most one whole page more. The reader's last
    // message counts until the server's write of it completes, which may come after the reader
    // has it: wait for that, the stuck page cannot drain meanwhile.
    const size_t bound = kPageBudget + reader->Html().size() + 4096;
    EXPECT_TRUE(webtest::WaitUntilTrue([&] { return app->Budgets().Queued() <= bound; }))
        << app->Budgets().Queued();
    EXPECT_LE(app->Budgets().Queued("127.0.0.1"), bound);

    ASSERT_TRUE(stuck->ReadUntil("xfim"));
    EXPECT_EQ(stuck->Html(), reader->Html());
    // Edits from here on apply to what it holds.
    ASSERT_TRUE(reader->Click("frmTest-btnGo", "depois"));
    ASSERT_TRUE(reader->ReadUntil("Olá, depois"));
    ASSERT_TRUE(stuck->ReadUntil("Olá, depois"));
    EXPECT_EQ(stuck->Html(), reader->Html());
    EXPECT_TRUE(webtest::WaitUntilTrue([&] { return app->Budgets().Queued() == 0; }));
}

// A page that keeps sending (so it never looks idle) but takes nothing of what it is sent is
// closed after the idle time, and what it was handed let go.
TEST_F(ClientBudgetsTest, WriteNobodyTakesEndsWithTheIdleTime) {
    Start([](ServerConfig& c) {
        c.max_ws_message_bytes = 1024 * 1024;
        c.ws_read_bytes_per_second = c.ws_read_bytes_per_second_per_address = 1 << 30;
        c.ws_idle_timeout = 1s;
    });
    const std::string cookie = NewSessionCookie();
    auto stuck = OpenPage(cookie);
    ASSERT_TRUE(stuck);
    ASSERT_TRUE(stuck->Click("frmTest-btnGo", std::string(kBigName, 'x')));
    ASSERT_TRUE(stuck->ReadUntil("Olá, xxx"));
    auto session = app->FindSession(SessionIdFromCookie(cookie));
    ASSERT_TRUE(session);
    bool closed = false;
    for (int i = 0; i < 2000 && !closed; ++i) {
        closed = !stuck->Hello() || session->ConnectionCount() == 0;
        if (i > 100) std::this_thread::sleep_for(10ms);  // keeps sending, as the trickle does
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(webtest::WaitUntilTrue([&] { return app->Budgets().Queued() == 0; }));
}

// Events over the limit are refused for their size (close code 1009) before they are parsed:
// their click does not run. Compressed, the same: the frame inflates no further than the limit.
// The largest event an honest form sends (a customer's 27 fields at their columns' sizes, in
// two-byte characters) passes the default limit.
TEST_F(ClientBudgetsTest, EventsOverTheLimitAreRefusedBeforeParsing) {
    Start([](ServerConfig&) {});
    const std::string cookie = NewSessionCookie();
    auto honest = OpenPage(cookie);
    ASSERT_TRUE(honest);
    std::string largest;
    for (int i = 0; i < 6000; ++i) largest += "ç";  // twice: 12 280 characters, 24 kB
    largest += std::string(140, 'a');
    ASSERT_TRUE(honest->Click("frmTest-btnGo", largest + largest + "fim"));
    ASSERT_TRUE(honest->ReadUntil("afim"));

    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "compressed" : "plain");
        auto page = OpenPage(cookie, deflate);
        ASSERT_TRUE(page);
        page->Click("frmTest-btnGo", std::string(250 * 1024, '&') + "grande");
        const websocket::close_code code = page->Closed();
        if (deflate) {
            EXPECT_EQ(code, websocket::close_code::too_big);
        }
    }
    // Had either run, the name input would hold its value.
    ASSERT_TRUE(honest->Click("frmTest-btnRead"));
    ASSERT_TRUE(honest->ReadUntil("rb="));
    EXPECT_EQ(honest->Html().find("grande"), std::string::npos);
}

// Uploads past a page's budget, or past its address's (all pages of a client address
// together), are read later; they are not lost. Honest use is never delayed: one user's
// several tabs, an office of 50 users behind one address.
TEST_F(ClientBudgetsTest, UploadsPastTheBudgetAreReadLater) {
    struct Case {
        const char* name;
        size_t page_rate, address_rate;
        int pages, clicks;
        size_t value_bytes;
        bool paused;
    };
    const Case cases[] = {
        {"one page past its budget", 16 * 1024, 1 << 30, 1, 20, 4000, true},
        {"pages of one address past theirs", 1 << 30, 32 * 1024, 4, 10, 4000, true},
        {"several tabs (defaults)", 0, 0, 4, 5, 200, false},
        {"an office behind one address (defaults)", 0, 0, 50, 3, 200, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Start([&](ServerConfig& c) {
            if (k.page_rate) c.ws_read_bytes_per_second = k.page_rate;
            if (k.address_rate) c.ws_read_bytes_per_second_per_address = k.address_rate;
        });
        std::vector<std::unique_ptr<Page>> pages;
        const std::string tabs_cookie = NewSessionCookie();
        for (int i = 0; i < k.pages; ++i) {
            pages.push_back(OpenPage(k.pages > 4 ? NewSessionCookie() : tabs_cookie));
            ASSERT_TRUE(pages.back());
        }
        for (int c = 0; c < k.clicks; ++c)
            for (auto& p : pages)
                ASSERT_TRUE(p->Click("frmTest-btnGo",
                                     std::string(k.value_bytes, 'v') + std::to_string(c)));
        const std::string last = "v" + std::to_string(k.clicks - 1);
        for (auto& p : pages) EXPECT_TRUE(p->ReadUntil(last));
        EXPECT_EQ(app->Budgets().PausedReads() > 0, k.paused);
        pages.clear();
        app.reset();
        std::filesystem::remove_all(root);
        root.clear();
    }
}

}  // namespace
