#pragma once
// A browser page on the portal's page protocol, for the drivers: GET / (the session cookie),
// WebSocket /ws with the cookie and Origin, "hello", then clicks, each until the reply that
// acknowledges it. Optionally from a given loopback address (127.0.0.2, ...), as browsers
// behind different addresses. Each page offers permessage-deflate and takes updates as edits
// of its page, keeping the last render of its 3 most recent forms, as a browser does;
// SIGNIN_LOAD_WHOLE_PAGES=1 takes whole pages only and offers no compression, SIGNIN_LOAD_KEEP=N
// keeps N renders (0: edits of the last render only).
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/web/page/page_copy.h"

namespace bench::signin {

struct PaginaWs {
    explicit PaginaWs(boost::asio::any_io_executor ex);
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    boost::beast::flat_buffer buf;
    uint64_t seq = 0;
    bool ok = false;
    platform::web::PageCopy copia;  // the page as the updates left it
    size_t message_bytes = 0;  // of the messages that answered the last click (uncompressed)
};

// Opens the page: a new session, its WebSocket and hello. `origem`: the local address to
// connect from (empty: any).
boost::asio::awaitable<void> Abrir(PaginaWs& p, uint16_t porta, const std::string& origem = {});
// Sends a click with the inputs' values (a JSON object) and returns the reply that
// acknowledges it.
boost::asio::awaitable<nlohmann::json> Clicar(PaginaWs& p, const std::string& id,
                                              const std::string& valores);
// The sign-in click with a user and password, until its answer: the main page, the inputs
// marked invalid or a dialog (a page that acknowledges the click before its answer, while the
// attempt waits, is read on). The reply's "html" is the page then.
boost::asio::awaitable<nlohmann::json> Entrar(PaginaWs& p, const std::string& usuario,
                                              const std::string& senha);

}  // namespace bench::signin
