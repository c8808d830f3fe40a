#pragma once
// The WebSocket of one browser page: its messages become the session's events, the session's
// updates its messages, written in order; a page that floods the session or stops reading is
// closed.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <string>

#include "platform/web/http/connection_limits.h"

namespace platform::web {

class Application;
class Session;

// Accepts the upgrade request on the socket and attaches the page to the session (looked up by
// `session_id`); `client_key` is the client's address key, `hold` the connection's place
// (kept until the socket closes). A page names itself in its address (/ws?p=KEY): when it
// reconnects, it replaces its own earlier socket.
void RunWebSocket(boost::asio::ip::tcp::socket&& socket, Application& app,
                  std::shared_ptr<Session> session, std::string client_key, std::string session_id,
                  boost::beast::http::request<boost::beast::http::string_body> req,
                  std::unique_ptr<ConnectionLimits::Hold> hold = nullptr);

}  // namespace platform::web
