/*
 * Drives one browser page over the portal's page protocol. Abrir fetches the session cookie with a
 * short HTTP GET, opens the WebSocket with that cookie and Origin, and sends hello. Clicar numbers
 * each click with the page's seq. Both Abrir and Clicar read through LerAteResposta, which applies
 * every incoming message to the page copy until one acknowledges the current seq. Entrar goes on
 * reading past that acknowledgement until the sign-in shows its outcome in the page.
 */
#include "pagina_ws.h"

#include <boost/beast/http.hpp>
#include <cstdlib>

#include "platform/web/page/page_copy.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace bench::signin {

namespace {

// True only for exactly "1". The variable is read on each call, and Abrir calls this twice.
bool SoPaginasInteiras() {
    const char* v = std::getenv("SIGNIN_LOAD_WHOLE_PAGES");
    return v && std::string(v) == "1";
}

// Renders kept by form name, as the page script keeps them (SIGNIN_LOAD_KEEP, 3 by default).
size_t PaginasGuardadas() {
    const char* v = std::getenv("SIGNIN_LOAD_KEEP");
    // std::stoul throws on a value that is not a number.
    return v ? std::stoul(v) : 3;
}

// Reads messages until one answers the last click; every message's page (whole or edits) is
// kept, and the answer carries the page as "html" when any of them changed it.
net::awaitable<nlohmann::json> LerAteResposta(PaginaWs& p) {
    // The count is reset, so it covers only the messages read for this click.
    p.message_bytes = 0;
    bool mudou = false;
    for (;;) {
        // The buffer is reused, so the previous message is dropped before each read.
        p.buf.consume(p.buf.size());
        co_await p.ws.async_read(p.buf, net::use_awaitable);
        const std::string texto = beast::buffers_to_string(p.buf.data());
        p.message_bytes += texto.size();
        // Parsing with exceptions off turns malformed text into a discarded value, which fails
        // is_object and is skipped.
        auto j = nlohmann::json::parse(texto, nullptr, false);
        if (!j.is_object()) continue;
        // Apply comes first, so it runs even once mudou is true. Once any message changes the
        // page, the answer carries its html.
        mudou = p.copia.Apply(j) || mudou;
        // A missing "ack" counts as 0. For hello, seq is 0, so the first object answers. After
        // click 3, a message with ack 2 is read on, and ack 3 returns.
        if (j.value("ack", uint64_t{0}) >= p.seq) {
            if (mudou) j["html"] = p.copia.Html();
            co_return j;
        }
    }
}

// Binds the socket to the local address before it connects.
void DeOrigem(tcp::socket& s, const std::string& origem) {
    // With no address, the socket is left closed, and connect picks the local address itself.
    if (origem.empty()) return;
    s.open(tcp::v4());
    // Port 0 lets the system choose the local port.
    s.bind(tcp::endpoint(net::ip::make_address(origem), 0));
}

}  // namespace

PaginaWs::PaginaWs(boost::asio::any_io_executor ex) : ws(ex), copia(PaginasGuardadas()) {}

net::awaitable<void> Abrir(PaginaWs& p, uint16_t porta, const std::string& origem) {
    auto ex = co_await net::this_coro::executor;
    const tcp::endpoint servidor(net::ip::make_address("127.0.0.1"), porta);
    const std::string host = "127.0.0.1:" + std::to_string(porta);
    std::string cookie;
    {
        beast::tcp_stream s(ex);
        DeOrigem(s.socket(), origem);
        co_await s.async_connect(servidor, net::use_awaitable);
        http::request<http::empty_body> req(http::verb::get, "/", 11);
        req.set(http::field::host, host);
        co_await http::async_write(s, req, net::use_awaitable);
        beast::flat_buffer b;
        http::response<http::string_body> res;
        co_await http::async_read(s, b, res, net::use_awaitable);
        std::string set(res[http::field::set_cookie]);
        // Keeps the part before the first ';', so "a=b; Path=/" becomes "a=b". With no Set-Cookie
        // header, the cookie stays empty.
        cookie = set.substr(0, set.find(';'));
        beast::error_code ignore;
        s.socket().shutdown(tcp::socket::shutdown_both, ignore);
    }
    // The WebSocket is a second connection, made from the same local address as the GET.
    DeOrigem(beast::get_lowest_layer(p.ws).socket(), origem);
    co_await beast::get_lowest_layer(p.ws).async_connect(servidor, net::use_awaitable);
    beast::get_lowest_layer(p.ws).socket().set_option(tcp::no_delay(true));
    if (!SoPaginasInteiras()) {
        websocket::permessage_deflate deflate;  // what Chromium offers
        deflate.client_enable = true;
        p.ws.set_option(deflate);
    }
    // The decorator adds the cookie and Origin to the handshake request, which is sent by
    // async_handshake.
    p.ws.set_option(websocket::stream_base::decorator([cookie, host](websocket::request_type& r) {
        r.set(http::field::cookie, cookie);
        r.set(http::field::origin, "http://" + host);
    }));
    co_await p.ws.async_handshake(host, "/ws", net::use_awaitable);
    p.ws.text(true);
    const std::string hello =
        SoPaginasInteiras() ? R"({"t":"hello","seq":0})" : p.copia.Hello(0);
    co_await p.ws.async_write(net::buffer(hello), net::use_awaitable);
    // Waits for the reply that acknowledges seq 0.
    co_await LerAteResposta(p);
}

// seq is raised before the message is built, so the reply must acknowledge the new value. `id` is
// escaped through JSON, but `valores` goes in as given and must be a JSON object.
net::awaitable<nlohmann::json> Clicar(PaginaWs& p, const std::string& id,
                                      const std::string& valores) {
    ++p.seq;
    std::string msg = R"({"t":"ev","seq":)" + std::to_string(p.seq) + R"(,"k":"click","id":)" +
                      nlohmann::json(id).dump() + R"(,"a":"","v":)" + valores + "}";
    p.ws.text(true);
    co_await p.ws.async_write(net::buffer(msg), net::use_awaitable);
    co_return co_await LerAteResposta(p);
}

net::awaitable<nlohmann::json> Entrar(PaginaWs& p, const std::string& usuario,
                                      const std::string& senha) {
    nlohmann::json valores = {{"Form_Login-Edit_UserName", usuario},
                              {"Form_Login-Edit_Password", senha}};
    nlohmann::json resposta = co_await Clicar(p, "Form_Login-Button_Login", valores.dump());
    const auto respondido = [&] {
        for (const char* marca : {"frmMain-", "is-invalid", "wf-dialog"})
            if (p.copia.Html().find(marca) != std::string::npos) return true;
        return false;
    };
    while (!respondido()) resposta = co_await LerAteResposta(p);
    // Set every time, because the last batch read may not have changed the page.
    resposta["html"] = p.copia.Html();
    co_return resposta;
}

}  // namespace bench::signin
