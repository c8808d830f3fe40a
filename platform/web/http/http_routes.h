#pragma once
// What the server answers to an HTTP request that does not open a WebSocket: the page shell (with
// a new visitor's session), the cookie of a renewed session id, the session probe, the session's
// downloads and the static files. The connection (http_server.cpp) reads the request and writes
// the reply.
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/web/http/client_address.h"

namespace platform::web {

class Application;
class StaticFiles;

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// A reply and whether the connection closes after it. A static file's body points into the
// StaticFiles it came from, which must outlive the write.
struct HttpReply {
    std::variant<
        std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>>,
        std::shared_ptr<boost::beast::http::response<boost::beast::http::file_body>>,
        std::shared_ptr<boost::beast::http::response<boost::beast::http::span_body<const char>>>>
        response;
    bool close = false;
};

// `peer` is the connection's remote address (none when unknown).
HttpReply AnswerRequest(Application& app, const StaticFiles& files, const HttpRequest& req,
                        const std::optional<boost::asio::ip::address>& peer);

// The client behind a trusted proxy, else the connection's peer.
ClientOrigin RequestClient(Application& app, const HttpRequest& req,
                           const std::optional<boost::asio::ip::address>& peer);
// The key per-address limits count the client by; empty when the peer is unknown.
std::string RequestClientKey(const ClientOrigin& client,
                             const std::optional<boost::asio::ip::address>& peer);

// The headers every answer carries.
void CommonHeaders(boost::beast::http::response_header<>& h);

}  // namespace platform::web
