// The HTTP + WebSocket server over loopback: cookies, static files, downloads, refusals, and
// malformed or oversized input.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/web/test_forms.h"
#include "tests/web/test_support.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace platform::web;

namespace {

// The response fields the tests look at; a header the response lacks is left as an empty string.
struct Reply {
    unsigned status = 0;
    std::string body;
    std::string cookie;
    std::string type;
    std::string cache;
};

class ServerTest : public ::testing::Test {
  protected:
    // The served folder is www under the root, with secret.txt placed beside it and not inside, so
    // that a path that escapes www could reach it.
    ServerTest() : root(std::filesystem::temp_directory_path() / ("wf-root-" + RandomHex(4))) {
        std::filesystem::create_directories(root / "www/js");
        std::ofstream(root / "www/js/app.js") << "var x = 1;";
        std::ofstream(root / "secret.txt") << "do not serve";
        ServerConfig c = webtest::LoopbackConfig(root);
        // Both limits are 4096 bytes, below the 8000-byte header and the 6000-character id used by
        // the malformed-input tests.
        c.max_header_bytes = 4096;
        c.max_ws_message_bytes = 4096;
        app = std::make_unique<Application>(c);
        app->SetPrimaryFormClass<testforms::TestForm>();
        app->Start();
        port = app->Port();
    }
    ~ServerTest() override {
        app.reset();
        std::filesystem::remove_all(root);
    }

    // One request on a fresh connection; the Beast calls here take no error_code, so a network
    // failure throws and fails the test.
    Reply Get(const std::string& target, const std::string& cookie = "") {
        net::io_context io;
        beast::tcp_stream s(io);
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
        http::write(s, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        Reply r;
        r.status = res.result_int();
        r.body = res.body();
        r.cookie = std::string(res[http::field::set_cookie]);
        r.type = std::string(res[http::field::content_type]);
        r.cache = std::string(res[http::field::cache_control]);
        return r;
    }

    // Sends raw bytes and reads until the server closes (or 10 s pass).
    std::string Raw(const std::string& bytes) {
        net::io_context io;
        tcp::socket s(io);
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        // A 10-second receive timeout ends the read loop with a timeout error when the server
        // never closes, and that error is neither eof nor reset, so closed_by_server stays false.
        timeval tv{10, 0};
        setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        boost::system::error_code ec;
        net::write(s, net::buffer(bytes), ec);
        std::string out;
        char buf[4096];
        for (;;) {
            size_t n = s.read_some(net::buffer(buf), ec);
            if (ec) break;
            out.append(buf, n);
        }
        closed_by_server = ec == net::error::eof || ec == net::error::connection_reset;
        return out;
    }

    // Keeps only "wfsid=<id>" from the Set-Cookie header, dropping the attributes after the first
    // ';'.
    std::string NewSessionCookie() {
        auto r = Get("/");
        return r.cookie.substr(0, r.cookie.find(';'));
    }

    std::filesystem::path root;
    std::unique_ptr<Application> app;
    uint16_t port = 0;
    bool closed_by_server = false;
};

struct WsClient {
    net::io_context io;
    websocket::stream<tcp::socket> ws{io};
    // The decorator adds the cookie to the upgrade request; a refused handshake returns false and
    // does not throw.
    bool Connect(uint16_t port, const std::string& cookie) {
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        ws.set_option(websocket::stream_base::decorator([cookie](websocket::request_type& req) {
            if (!cookie.empty()) req.set(http::field::cookie, cookie);
        }));
        boost::system::error_code ec;
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        return !ec;
    }
    // Reads whatever comes until the server closes the connection; false when it is still
    // open after `limite`.
    bool ClosedWithin(std::chrono::seconds limite) {
        // Each completed read discards its data and starts the next one; the first read error
        // marks the connection closed, and run_for caps the wait at `limite`.
        bool fechado = false;
        beast::flat_buffer buf;
        std::function<void()> ler = [&] {
            ws.async_read(buf, [&](boost::system::error_code ec, std::size_t) {
                if (ec) {
                    fechado = true;
                    return;
                }
                buf.consume(buf.size());
                ler();
            });
        };
        ler();
        io.run_for(limite);
        return fechado;
    }
    // Reads messages until one carries html containing text.
    bool ReadUntil(const std::string& text) {
        // At most 50 messages are read; a message that is not JSON makes parse throw.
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
};

}  // namespace

TEST_F(ServerTest, FirstRequestGetsASecureSessionCookie) {
    auto r = Get("/");
    EXPECT_EQ(r.status, 200u);
    EXPECT_NE(r.body.find("/js/webform.js"), std::string::npos);
    EXPECT_EQ(r.cookie.substr(0, 6), "wfsid=");
    // "wfsid=" takes 6 characters and the id 32 more, so the first ';' is at index 38.
    EXPECT_EQ(r.cookie.find(';'), 38u);
    EXPECT_NE(r.cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(r.cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(app->SessionCount(), 1u);
    // The same cookie keeps the session; a forged one gets a new session.
    auto again = Get("/", r.cookie.substr(0, 38));
    EXPECT_TRUE(again.cookie.empty());
    // A well-formed id of 32 characters that names no session starts a new one, bringing the count
    // to 2.
    auto forged = Get("/", "wfsid=" + std::string(32, 'a'));
    EXPECT_FALSE(forged.cookie.empty());
    EXPECT_EQ(app->SessionCount(), 2u);
}

TEST_F(ServerTest, StaticFilesComeOnlyFromTheRoot) {
    auto ok = Get("/js/app.js");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, "var x = 1;");
    EXPECT_EQ(ok.type, "text/javascript; charset=utf-8");
    // Plain and percent-encoded dot segments, both as a single segment and across segments, all
    // give 404, as a missing file does.
    for (const char* path : {"/../secret.txt", "/js/../../secret.txt", "/%2e%2e/secret.txt",
                             "/js/%2e%2e%2f%2e%2e%2fsecret.txt", "/missing.js"})
        EXPECT_EQ(Get(path).status, 404u) << path;
    // A raw request line with dot segments is refused as well.
    std::string raw = Raw("GET /../secret.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw.find("do not serve"), std::string::npos);
}

TEST_F(ServerTest, DownloadsAreServedToTheirOwnSessionOnly) {
    // Two sessions, but only the page of `a` clicks the button that makes the download, so only
    // `a` may fetch it.
    std::string a = NewSessionCookie();
    std::string b = NewSessionCookie();
    WsClient wa;
    ASSERT_TRUE(wa.Connect(port, a));
    wa.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
    ASSERT_TRUE(wa.ReadUntil("frmTest-btnFile"));
    // Sequence numbers go up by one per message, starting at 0 with the greeting.
    wa.ws.write(
        net::buffer(std::string(R"({"t":"ev","seq":1,"k":"click","id":"frmTest-btnFile"})")));
    ASSERT_TRUE(wa.ReadUntil("file sent"));
    auto mine = Get("/downloads/relatorio.txt", a);
    EXPECT_EQ(mine.status, 200u);
    EXPECT_EQ(mine.body, "conteudo do relatorio\n");
    EXPECT_EQ(mine.cache, "no-store");
    EXPECT_EQ(Get("/downloads/relatorio.txt", b).status, 404u);
    EXPECT_EQ(Get("/downloads/relatorio.txt").status, 404u);
    // An encoded "../" under /downloads is refused even for the owning session.
    EXPECT_EQ(Get("/downloads/..%2fsecret.txt", a).status, 404u);
}

TEST_F(ServerTest, WebSocketNeedsAValidSessionCookie) {
    WsClient none, forged, good;
    // Without a cookie, or with an id the server never issued, the WebSocket handshake is refused.
    EXPECT_FALSE(none.Connect(port, ""));
    EXPECT_FALSE(forged.Connect(port, "wfsid=" + std::string(32, 'b')));
    ASSERT_TRUE(good.Connect(port, NewSessionCookie()));
    good.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
    EXPECT_TRUE(good.ReadUntil("frmTest-btnGo"));
}

// A renewed session id: the old cookie finds nothing (nor do pages connected with it), the
// page that asked gets a one-time address that sets the new cookie, and the new cookie works
// for requests and reconnects.
TEST_F(ServerTest, RenewedSessionIdLeavesTheOldCookieWorthless) {
    const std::string antigo = NewSessionCookie();
    WsClient plantado, pagina;
    ASSERT_TRUE(plantado.Connect(port, antigo));
    plantado.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
    ASSERT_TRUE(plantado.ReadUntil("frmTest-btnRenew"));
    ASSERT_TRUE(pagina.Connect(port, antigo));
    pagina.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
    ASSERT_TRUE(pagina.ReadUntil("frmTest-btnRenew"));
    pagina.ws.write(
        net::buffer(std::string(R"({"t":"ev","seq":1,"k":"click","id":"frmTest-btnRenew"})")));
    std::string endereco;
    bool mostrou = false;
    // The address and the new render can come in either order and in separate messages, so reading
    // goes on until both are seen or 50 messages have passed.
    for (int i = 0; i < 50 && (endereco.empty() || !mostrou); ++i) {
        beast::flat_buffer buf;
        boost::system::error_code ec;
        pagina.ws.read(buf, ec);
        ASSERT_FALSE(ec) << ec.message();
        auto j = nlohmann::json::parse(beast::buffers_to_string(buf.data()));
        // Effects are read from the "fx" array, which defaults to empty; the last entry that
        // carries "cookie" gives the address.
        for (const auto& fx : j.value("fx", nlohmann::json::array()))
            if (fx.contains("cookie")) endereco = fx["cookie"].get<std::string>();
        if (j.contains("html") &&
            j["html"].get<std::string>().find("renovada para 127.0.0.1") != std::string::npos)
            mostrou = true;
    }
    // rfind with a start position of 0 only matches at the beginning, so this checks that the
    // address starts with the renewal path.
    ASSERT_EQ(endereco.rfind("/session/renew?k=", 0), 0u) << endereco;
    EXPECT_TRUE(mostrou) << "the session knows the page's address";

    // The other page (connected with the id known before) was closed.
    EXPECT_TRUE(plantado.ClosedWithin(std::chrono::seconds(10)));
    EXPECT_EQ(Get("/session", antigo).status, 404u);
    WsClient deNovo;
    EXPECT_FALSE(deNovo.Connect(port, antigo));
    // A guessed or forged token sets nothing.
    EXPECT_EQ(Get("/session/renew?k=" + std::string(32, 'c')).status, 404u);
    // "../" plus 29 characters gives 32, the length of a real token, so only its content is wrong.
    EXPECT_EQ(Get("/session/renew?k=../" + std::string(29, 'c')).status, 404u);

    // The request carries no cookie at all: the one-time token alone selects the session and sets
    // the new cookie.
    const Reply renovado = Get(endereco);
    EXPECT_EQ(renovado.status, 204u);
    EXPECT_EQ(renovado.cache, "no-store");
    const std::string novo = renovado.cookie.substr(0, renovado.cookie.find(';'));
    // A renewed cookie has the same form and length as the old one, but a different id.
    ASSERT_EQ(novo.size(), antigo.size());
    EXPECT_NE(novo, antigo);
    EXPECT_NE(renovado.cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(renovado.cookie.find("SameSite=Strict"), std::string::npos);
    // Once only.
    EXPECT_EQ(Get(endereco).status, 404u);
    EXPECT_EQ(Get("/session", novo).status, 204u);
    // No Set-Cookie on "/" means the new cookie already names a live session.
    EXPECT_TRUE(Get("/", novo).cookie.empty()) << "the new cookie names the same session";
    EXPECT_EQ(app->SessionCount(), 1u);
    WsClient reconectada;
    ASSERT_TRUE(reconectada.Connect(port, novo));
    reconectada.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
    EXPECT_TRUE(reconectada.ReadUntil("renovada para 127.0.0.1"));
}

TEST_F(ServerTest, MalformedOrOversizedRequestsCloseTheConnection) {
    // A line that is not a request, a header over the 4096-byte limit, a body length far too
    // large, and a chunked body whose chunk size "zz" is not hexadecimal.
    for (std::string bad :
         {std::string("GARBAGE\r\n\r\n"),
          "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n",
          std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n"),
          std::string("GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")}) {
        Raw(bad);
        EXPECT_TRUE(closed_by_server) << bad.substr(0, 40);
    }
    // The server still answers after every refused connection.
    EXPECT_EQ(Get("/js/app.js").status, 200u);
}

TEST_F(ServerTest, MalformedOrOversizedMessagesCloseTheWebSocket) {
    std::string cookie = NewSessionCookie();
    // Text that is not JSON, an event with an unknown kind and no id, and a click whose id makes
    // the message larger than the 4096-byte limit.
    for (std::string bad :
         {std::string("not json"), std::string(R"({"t":"ev","k":"exec"})"),
          std::string(R"({"t":"ev","k":"click","id":")") + std::string(6000, 'x') + "\"}"}) {
        WsClient c;
        ASSERT_TRUE(c.Connect(port, cookie));
        c.ws.write(net::buffer(bad));
        beast::flat_buffer buf;
        boost::system::error_code ec;
        // Up to 20 reads while no error has come; a server that keeps the connection open after a
        // bad message leaves `ec` clear and fails the check.
        for (int i = 0; i < 20 && !ec; ++i) c.ws.read(buf, ec);
        EXPECT_TRUE(ec) << bad.substr(0, 30);
    }
    WsClient ok;
    // The same cookie still connects, so a bad message closes only its own connection and leaves
    // the session alive.
    ASSERT_TRUE(ok.Connect(port, cookie));
    ok.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
    EXPECT_TRUE(ok.ReadUntil("frmTest-btnGo"));
}

TEST_F(ServerTest, IdleSessionsExpireAndTheirPagesMustStartAgain) {
    // A timeout of zero makes the session expire at the next check; the loop below polls for up to
    // 400 × 50 ms = 20 s.
    app->Config().session_idle_timeout = std::chrono::seconds(0);
    std::string cookie = NewSessionCookie();
    // The session exists before it expires, so the 404 below comes from the expiry and not from a
    // cookie that never worked.
    EXPECT_EQ(Get("/session", cookie).status, 204u);
    for (int i = 0; i < 400 && app->SessionCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(app->SessionCount(), 0u);
    EXPECT_EQ(Get("/session", cookie).status, 404u);
    WsClient c;
    EXPECT_FALSE(c.Connect(port, cookie));
}

// A session that ends while its page is still being written to the browser: the write in flight
// keeps its buffer and its completion finds the connection closed, whatever the order.
TEST_F(ServerTest, ASessionEndedWhileItsPageIsBeingWrittenClosesCleanly) {
    // A thousand rounds give the end of the session and the write of the greeting's page many
    // chances to meet in different orders.
    for (int i = 0; i < 1000; ++i) {
        std::string cookie = NewSessionCookie();
        WsClient c;
        ASSERT_TRUE(c.Connect(port, cookie));
        c.ws.write(net::buffer(std::string(R"({"t":"hello","seq":0})")));
        // EndSession takes the bare id, which is the part of the cookie after the '='.
        app->EndSession(cookie.substr(cookie.find('=') + 1));
        beast::flat_buffer buf;
        boost::system::error_code ec;
        while (!ec) c.ws.read(buf, ec);
    }
    // After all the rounds the server still serves new requests.
    EXPECT_EQ(Get("/").status, 200u);
}
