/*
 * Runs the listening side of the server on Boost.Asio. Listener accepts sockets on its own strand,
 * asks ConnectionLimits to admit each one by peer key, and hands each admitted socket to an
 * HttpSession on a fresh strand. HttpSession loops through read, AnswerRequest and write until it
 * meets an error, a timeout, a reply marked close, or an upgrade; an upgrade moves the socket and
 * the limit hold to the WebSocket code. Accept errors caused by running out of descriptors or
 * memory pause accepting on a timer. ContentTypeFor and SafeRelativePath serve the routes.
 */
#include "platform/web/http/http_server.h"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <variant>

#include "platform/web/application.h"
#include "platform/web/http/client_address.h"
#include "platform/web/http/connection_limits.h"
#include "platform/web/http/http_routes.h"
#include "platform/web/http/session_cookie.h"
#include "platform/web/http/static_files.h"
#include "platform/web/http/websocket_session.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// ---------------------------------------------------------------- helpers

std::string ContentTypeFor(const std::string& path) {
    // The extension is lowercased, so "LOGO.PNG" is served as image/png. Only the last extension
    // counts, so "a.tar.gz" falls to application/octet-stream.
    auto ext = std::filesystem::path(path).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".json" || ext == ".map") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".woff") return "font/woff";
    if (ext == ".ttf") return "font/ttf";
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::string SafeRelativePath(std::string_view url_path) {
    std::string decoded;
    for (size_t i = 0; i < url_path.size(); ++i) {
        char c = url_path[i];
        if (c == '%') {
            // A '%' needs two hex digits after it; "%4" at the end of the path, or "%zz", refuses
            // the whole path.
            if (i + 2 >= url_path.size() ||
                !std::isxdigit(static_cast<unsigned char>(url_path[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(url_path[i + 2])))
                return "";
            // Decoding happens before splitting. So "%2F" becomes a separator, and "%2E%2E"
            // becomes ".." and is caught by the segment checks below. For example,
            // "/docs/a%20b.pdf" yields "docs/a b.pdf".
            decoded +=
                static_cast<char>(std::stoi(std::string(url_path.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += c;
        }
    }
    std::string out;
    size_t pos = 0;
    // The <= comparison lets the segment after the last '/' be read. Empty segments from leading,
    // doubled or trailing slashes are dropped, so "/a//b/" gives "a/b".
    while (pos <= decoded.size()) {
        size_t end = decoded.find('/', pos);
        if (end == std::string::npos) end = decoded.size();
        std::string seg = decoded.substr(pos, end - pos);
        pos = end + 1;
        if (seg.empty()) continue;
        // A leading dot refuses ".", ".." and hidden names such as ".env".
        if (seg[0] == '.') return "";
        for (unsigned char c : seg)
            if (c < 0x20 || c == '\\' || c == 0x7f || c == ':') return "";
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

namespace {

// ---------------------------------------------------------------- HTTP

// One HTTP connection: reads requests, writes what http_routes.h answers, and hands a WebSocket
// upgrade to websocket_session.h.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket&& socket, Application& app,
                std::unique_ptr<ConnectionLimits::Hold> hold)
        : stream_(std::move(socket)), app_(app), hold_(std::move(hold)) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        // If the endpoint cannot be read, peer_ stays empty, and the routes then give this client
        // no origin and no limit key.
        if (!ec) peer_ = remote.address();
    }

    void Run(std::shared_ptr<const StaticFiles> files) {
        files_ = std::move(files);
        // Evicted for a newcomer: the read under way ends as though the client had closed.
        hold_->OnEvicted([weak = weak_from_this(), strand = stream_.get_executor()] {
            net::post(strand, [weak] {
                beast::error_code ec;
                if (auto self = weak.lock())
                    self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            });
        });
        // The first read starts on the connection's strand. shared_from_this in each bound handler
        // keeps the session alive while an operation is pending.
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::Read, shared_from_this()));
    }

  private:
    void Read() {
        // A new parser is made for each request because release() moved the previous message out.
        // The limits and the read timeout are applied again each time.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(app_.Config().max_header_bytes));
        parser_->body_limit(app_.Config().max_body_bytes);
        stream_.expires_after(app_.Config().http_timeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t) {
        if (ec) {
            // End of stream and timeout close silently. Any other error, such as bad syntax or a
            // header or body over its limit, gets a bare 413 or 400 as HTTP/1.1 (version 11) and
            // then closes.
            if (ec != http::error::end_of_stream && ec != beast::error::timeout) {
                // Malformed or oversized: a short answer, then the connection ends.
                auto res = std::make_shared<http::response<http::string_body>>(
                    ec == http::error::header_limit || ec == http::error::body_limit
                        ? http::status::payload_too_large
                        : http::status::bad_request,
                    11);
                res->keep_alive(false);
                res->prepare_payload();
                Send(res, true);
                return;
            }
            Close();
            return;
        }
        auto req = parser_->release();
        // Upgrade requests are handed off before AnswerRequest, so they never reach the routes.
        if (websocket::is_upgrade(req)) {
            UpgradeToWebSocket(std::move(req));
            return;
        }
        HttpReply reply = AnswerRequest(app_, *files_, req, peer_);
        // std::visit unwraps whichever of the three response types the routes built, and the
        // templated Send keeps each one's body type.
        std::visit([&](auto& res) { Send(std::move(res), reply.close); }, reply.response);
    }

    void UpgradeToWebSocket(http::request<http::string_body> req) {
        std::string target(req.target());
        auto sid = SessionIdFromCookie(req[http::field::cookie]);
        auto session = sid.empty() ? nullptr : app_.FindSession(sid);
        bool same_origin = true;
        if (auto origin = req[http::field::origin]; !origin.empty()) {
            std::string expected_http = "http://" + std::string(req[http::field::host]);
            std::string expected_https = "https://" + std::string(req[http::field::host]);
            same_origin = origin == expected_http || origin == expected_https;
        }
        // The target must begin with "/ws" and the cookie must name a live session; otherwise the
        // reply is 403 and the connection closes.
        if (target.substr(0, 3) != "/ws" || !session || !same_origin) {
            auto res = std::make_shared<http::response<http::string_body>>(http::status::forbidden,
                                                                           req.version());
            CommonHeaders(res->base());
            res->keep_alive(false);
            res->body() = "forbidden";
            res->prepare_payload();
            Send(res, true);
            return;
        }
        // The read timeout and the eviction callback are cleared before the socket is released,
        // because this HttpSession no longer drives the connection.
        stream_.expires_never();
        hold_->OnEvicted({});  // the WebSocket session sets its own
        std::string client_key = RequestClientKey(RequestClient(app_, req, peer_), peer_);
        // The hold moves along with the socket, so the connection still counts against its limits
        // while the WebSocket runs.
        RunWebSocket(stream_.release_socket(), app_, std::move(session), std::move(client_key), sid,
                     std::move(req), std::move(hold_));
    }

    template <class Res>
    void Send(std::shared_ptr<Res> res, bool close) {
        // The same timeout covers the write. The lambda holds res and self so that both the
        // response and the session live until the write completes.
        stream_.expires_after(app_.Config().http_timeout);
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, close](beast::error_code ec, std::size_t) {
                // After a failed write or a reply marked close, the connection ends; otherwise the
                // next request is read on the same connection.
                if (ec || close) {
                    self->Close();
                    return;
                }
                self->Read();
            });
    }

    void Close() {
        beast::error_code ec;
        // Shutting down the sending side first lets the peer see the end of the stream before the
        // socket closes. Errors are ignored because the connection is ending anyway.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{16 * 1024};
    Application& app_;
    std::shared_ptr<const StaticFiles> files_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<net::ip::address> peer_;
    // After stream_: let go of before the socket closes.
    std::unique_ptr<ConnectionLimits::Hold> hold_;
};

}  // namespace

// ---------------------------------------------------------------- listener

class HttpServer::Listener : public std::enable_shared_from_this<Listener> {
  public:
    // The backoff timer shares the acceptor's strand, so OnAccept, the timer handler and the work
    // Close posts never run at the same time.
    Listener(Application& app, std::shared_ptr<const StaticFiles> files)
        : app_(app),
          files_(std::move(files)),
          acceptor_(net::make_strand(app.Io())),
          backoff_(acceptor_.get_executor()),
          limits_(
              app.Config().max_connections_per_address,
              ConnectionBudget(app.Config().connection_fd_reserve, app.Config().max_connections)) {}

    void Open(const tcp::endpoint& ep) {
        acceptor_.open(ep.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(ep);
        // Open, bind and listen errors throw from here, out of HttpServer::Start.
        acceptor_.listen(net::socket_base::max_listen_connections);
    }
    uint16_t Port() const { return acceptor_.local_endpoint().port(); }
    void Accept() {
        // Each accepted socket gets a new strand on the application's io context, so connections
        // run independently of the acceptor and of each other.
        acceptor_.async_accept(net::make_strand(app_.Io()),
                               beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
    }
    void Close() {
        // The captured self keeps the Listener alive after HttpServer drops it. Closing the
        // acceptor ends a pending accept with operation_aborted, and cancelling the timer ends a
        // pending backoff with an error.
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->acceptor_.close(ec);
            self->backoff_.cancel();
        });
    }
    uint64_t Backoffs() const { return backoffs_; }
    const ConnectionLimits& Limits() const { return limits_; }

  private:
    // The key connections count by: the peer's address, none for a trusted proxy.
    std::string PeerKey(const tcp::socket& socket) const {
        beast::error_code ec;
        auto remote = socket.remote_endpoint(ec);
        // Every socket whose endpoint cannot be read shares the key "?", and a trusted proxy
        // address gets the empty key.
        if (ec) return "?";
        auto address = Unmapped(remote.address());
        if (app_.Config().trusted_proxies.Contains(address)) return "";
        return AddressKey(address);
    }

    void OnAccept(beast::error_code ec, tcp::socket socket) {
        // An aborted accept or a closed acceptor ends the accept loop here without starting
        // another accept.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        namespace errc = boost::system::errc;
        if (ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
            ec == errc::no_buffer_space || ec == errc::not_enough_memory) {
            // Out of file descriptors (or kernel memory): the connection stays in the backlog.
            // Trying again at once would only spin; wait for connections to close.
            ++backoffs_;
            // Each pause is counted in backoffs_ and lasts accept_backoff. The wait ends early
            // only through Close's cancel, which the handler sees as an error, so it stops.
            backoff_.expires_after(app_.Config().accept_backoff);
            backoff_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
                if (wait_ec || !self->acceptor_.is_open()) return;
                self->Accept();
            });
            return;
        }
        if (!ec) {
            // When Admit returns null, the socket is closed at once without any reply.
            if (auto hold = limits_.Admit(PeerKey(socket))) {
                // Replies are small and interactive: without this, a reply written in more than
                // one piece can wait for the browser's delayed acknowledgement (tens of ms).
                beast::error_code option_ec;
                socket.set_option(tcp::no_delay(true), option_ec);
                std::make_shared<HttpSession>(std::move(socket), app_, std::move(hold))
                    ->Run(files_);
            } else {
                beast::error_code close_ec;
                socket.close(close_ec);  // over its address's cap, or the server's
            }
        }
        // Other accept errors are skipped, and accepting continues at once.
        Accept();
    }

    Application& app_;
    std::shared_ptr<const StaticFiles> files_;
    tcp::acceptor acceptor_;
    net::steady_timer backoff_;
    // This counter is atomic because OnAccept increments it on the acceptor's strand, while
    // AcceptBackoffs reads it without posting to that strand.
    std::atomic<uint64_t> backoffs_{0};
    ConnectionLimits limits_;
};

HttpServer::HttpServer(Application& app) : app_(app) {}

HttpServer::~HttpServer() {
    Stop();
}

void HttpServer::Start() {
    auto address = net::ip::make_address(app_.Config().bind_address);
    // One StaticFiles is built per Start and shared by every connection, which keeps it alive
    // while any static reply body points into it.
    auto files =
        std::make_shared<const StaticFiles>(app_.Config().wwwroot, app_.Config().downloads_root);
    listener_ = std::make_shared<Listener>(app_, std::move(files));
    listener_->Open(tcp::endpoint(address, app_.Config().port));
    // The port is read back from the bound socket, so a configured port 0 reports the port the
    // system chose.
    port_ = listener_->Port();
    listener_->Accept();
}

uint64_t HttpServer::AcceptBackoffs() const {
    return listener_ ? listener_->Backoffs() : 0;
}

size_t HttpServer::OpenConnections() const {
    return listener_ ? listener_->Limits().Count() : 0;
}

size_t HttpServer::RefusedConnections() const {
    return listener_ ? listener_->Limits().Refused() : 0;
}

void HttpServer::Stop() {
    if (listener_) listener_->Close();
    // Once listener_ is null, a second Stop (for instance from the destructor) does nothing, and
    // the counters report 0.
    listener_.reset();
}

}  // namespace platform::web
