/*
 * Serves the site over HTTP with Boost.Beast and hands WebSocket upgrades to RunWebSocket.
 * HttpServer::Start builds one StaticFiles and a Listener, whose accept loop gives each connection
 * its own strand and HttpSession. A session cycles through Read and OnRead, then Handle or
 * UpgradeToWebSocket, then Send, which reads the next request unless the reply closes the
 * connection. Handle sends the shell page and the session endpoints through Application, download
 * names through the cookie's Session, and every other path to StaticFiles. Each pending operation
 * holds a shared_ptr to its session, so a session lives until its last handler returns.
 */
#include "platform/web/http_server.h"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>

#include "platform/web/application.h"
#include "platform/web/client_address.h"
#include "platform/web/html.h"
#include "platform/web/session_cookie.h"
#include "platform/web/static_files.h"
#include "platform/web/websocket_session.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// ---------------------------------------------------------------- helpers

std::string ContentTypeFor(const std::string& path) {
    // Lower-cases the extension, so "LOGO.PNG" maps to image/png; a path with no extension or an
    // unknown one gets application/octet-stream.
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
    // Decoding happens before splitting, so %2F acts as a slash and an encoded dot or control byte
    // is checked like a literal one; a '%' without two hex digits after it rejects the whole path.
    std::string decoded;
    for (size_t i = 0; i < url_path.size(); ++i) {
        char c = url_path[i];
        if (c == '%') {
            if (i + 2 >= url_path.size() ||
                !std::isxdigit(static_cast<unsigned char>(url_path[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(url_path[i + 2])))
                return "";
            decoded +=
                static_cast<char>(std::stoi(std::string(url_path.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += c;
        }
    }
    // Rebuilds the path from its non-empty segments: "/css//a%20b.css" gives "css/a b.css". A
    // segment starting with a dot ("..", ".env") or holding a control byte, backslash, DEL or
    // colon makes the result empty, which callers answer as not found; "/" alone also yields
    // empty.
    std::string out;
    size_t pos = 0;
    // The bound is inclusive so the text after the last slash is taken too; pos ends at size + 1.
    while (pos <= decoded.size()) {
        size_t end = decoded.find('/', pos);
        if (end == std::string::npos) end = decoded.size();
        std::string seg = decoded.substr(pos, end - pos);
        pos = end + 1;
        if (seg.empty()) continue;
        if (seg[0] == '.') return "";
        for (unsigned char c : seg)
            if (c < 0x20 || c == '\\' || c == 0x7f || c == ':') return "";
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

namespace {

// The body is an empty wf-root plus a hidden busy spinner; only the language and the asset tags
// vary, and nothing of the session goes into it.
std::string ShellPage(const Application& app, const StaticFiles& files, const std::string& lang) {
    (void)app;
    return "<!DOCTYPE html>\n<html lang=\"" + EscapeHtml(lang) +
           "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
           "initial-scale=1\"><title></title>" +
           ShellAssets(files) +
           "</head><body><div id=\"wf-root\"></div><div id=\"wf-busy\" class=\"wf-busy\" "
           "hidden><div class=\"spinner-border text-primary\" role=\"status\"></div></div>"
           "<noscript>Este sistema precisa de JavaScript.</noscript></body></html>";
}

// Set on the responses built in this file other than OnRead's error reply.
void CommonHeaders(http::response_header<>& h) {
    h.set(http::field::server, "portal");
    h.set("X-Content-Type-Options", "nosniff");
    h.set("Referrer-Policy", "same-origin");
    h.set("X-Frame-Options", "SAMEORIGIN");
}

// ---------------------------------------------------------------- HTTP

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    // A failed remote_endpoint lookup leaves peer_ empty, and Client and ClientKey then return
    // empty values.
    HttpSession(tcp::socket&& socket, Application& app) : stream_(std::move(socket)), app_(app) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) peer_ = remote.address();
    }

    void Run(std::shared_ptr<const StaticFiles> files) {
        files_ = std::move(files);
        // The socket was given its own strand in Listener::Accept, so dispatching onto its
        // executor starts the read loop there; the bound shared_from_this keeps the session alive
        // while the handler waits.
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::Read, shared_from_this()));
    }

  private:
    void Read() {
        // A Beast parser serves one message, so a fresh one is made per request; the size limits
        // and the read timeout come from the application's config.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(app_.Config().max_header_bytes));
        parser_->body_limit(app_.Config().max_body_bytes);
        stream_.expires_after(app_.Config().http_timeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t) {
        if (ec) {
            // End of stream and timeout close without a reply. Otherwise the reply is HTTP/1.1
            // (the 11) whatever the request said, and header_limit or body_limit picks 413 over
            // 400.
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
        if (websocket::is_upgrade(req)) {
            UpgradeToWebSocket(std::move(req));
            return;
        }
        Handle(std::move(req));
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
        // Passing needs a target beginning with "/ws", a cookie naming a live session, and, when
        // the browser sends Origin, an origin equal to the Host header under http or https; a
        // request without Origin passes that test. Any failure gets 403 and a closed connection.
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
        // Clears the HTTP timeout before the socket is handed over; no read is queued afterwards,
        // so this HttpSession is freed when the current handler returns.
        stream_.expires_never();
        // The client key is read from the headers before req is moved into RunWebSocket; no Hold
        // is passed, so its default nullptr applies.
        std::string client_key = ClientKey(Client(req));
        RunWebSocket(stream_.release_socket(), app_, std::move(session), std::move(client_key), sid,
                     std::move(req));
    }

    template <class Res>
    void Send(std::shared_ptr<Res> res, bool close) {
        // The timeout is re-armed for the write. The lambda captures res so the response outlives
        // the asynchronous write; on success without close it reads the next request on the same
        // connection.
        stream_.expires_after(app_.Config().http_timeout);
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, close](beast::error_code ec, std::size_t) {
                if (ec || close) {
                    self->Close();
                    return;
                }
                self->Read();
            });
    }

    std::shared_ptr<http::response<http::string_body>> Text(
        http::status status, unsigned version, bool keep_alive, std::string body,
        std::string type = "text/plain; charset=utf-8") {
        auto res = std::make_shared<http::response<http::string_body>>(status, version);
        CommonHeaders(res->base());
        res->set(http::field::content_type, type);
        res->keep_alive(keep_alive);
        res->body() = std::move(body);
        res->prepare_payload();
        if (head_request_) res->body().clear();  // HEAD: the length of the body, without it
        return res;
    }

    void SendFileResponse(const std::filesystem::path& path,
                          const http::request<http::string_body>& req, const std::string& cache,
                          bool attachment_name_inline) {
        beast::error_code ec;
        http::file_body::value_type body;
        // Scan mode opens the file for sequential reading; any open failure, a missing file
        // included, becomes 404.
        body.open(path.c_str(), beast::file_mode::scan, ec);
        if (ec) {
            Send(Text(http::status::not_found, req.version(), req.keep_alive(), "not found"),
                 !req.keep_alive());
            return;
        }
        auto size = body.size();
        // HEAD builds an empty text reply and then sets Content-Length to the file's size, so the
        // client learns the length without the file being sent.
        if (req.method() == http::verb::head) {
            auto res = Text(http::status::ok, req.version(), req.keep_alive(), "",
                            ContentTypeFor(path.string()));
            res->content_length(size);
            Send(res, !req.keep_alive());
            return;
        }
        auto res = std::make_shared<http::response<http::file_body>>(
            std::piecewise_construct, std::make_tuple(std::move(body)),
            std::make_tuple(http::status::ok, req.version()));
        CommonHeaders(res->base());
        res->set(http::field::content_type, ContentTypeFor(path.string()));
        res->set(http::field::cache_control, cache);
        // Content-Disposition inline lets the browser show the file while naming it for a save,
        // e.g. report.pdf.
        if (attachment_name_inline)
            res->set(http::field::content_disposition,
                     "inline; filename=\"" + path.filename().string() + "\"");
        res->content_length(size);
        res->keep_alive(req.keep_alive());
        Send(res, !req.keep_alive());
    }

    void Handle(http::request<http::string_body> req) {
        // head_request_ is set before any Text call, since Text and SendStaticFile read it for
        // this request.
        bool keep = req.keep_alive();
        head_request_ = req.method() == http::verb::head;
        // Other methods get 405 with Allow and a closed connection, whatever keep-alive the
        // request asked for.
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            auto res =
                Text(http::status::method_not_allowed, req.version(), false, "method not allowed");
            res->set(http::field::allow, "GET, HEAD");
            Send(res, true);
            return;
        }
        std::string target(req.target());
        // The query is cut off here; routes that need it read target again.
        std::string path = target.substr(0, target.find('?'));
        if (path.empty() || path[0] != '/') {
            Send(Text(http::status::bad_request, req.version(), false, "bad request"), true);
            return;
        }
        std::string sid = SessionIdFromCookie(req[http::field::cookie]);
        const ClientOrigin client = Client(req);
        // The shell page also starts sessions: with no cookie or an unknown id a visitor session
        // is made under the client's address key, and only then is a cookie set. A null result
        // from NewVisitorSession becomes 503.
        if (path == "/" || path == "/index.html") {
            auto session = sid.empty() ? nullptr : app_.FindSession(sid);
            bool created = false;
            if (!session) {
                session = app_.NewVisitorSession(ClientKey(client));
                created = true;
            }
            if (!session) {
                Send(Text(http::status::service_unavailable, req.version(), false, "busy"), true);
                return;
            }
            session->Touch();
            auto res =
                Text(http::status::ok, req.version(), keep,
                     ShellPage(app_, *files_, app_.Config().language), "text/html; charset=utf-8");
            res->set(http::field::cache_control, "no-store");
            if (created)
                res->set(http::field::set_cookie, SessionCookie(session->Id(), client.https));
            Send(res, !keep);
            return;
        }
        if (path == "/session/renew") {  // hands the page the cookie of its renewed session id
            // The query is everything after '?'. Only "k=" plus 32 characters (34 in all) reaches
            // TakeRenewal; any other shape, or a key for which it returns no id, gives 404, and an
            // id gives 204 with a cookie for it.
            const std::string query =
                target.size() > path.size() ? target.substr(path.size() + 1) : std::string();
            const std::string id = query.rfind("k=", 0) == 0 && query.size() == 34
                                       ? app_.TakeRenewal(query.substr(2))
                                       : std::string();
            auto res = Text(id.empty() ? http::status::not_found : http::status::no_content,
                            req.version(), keep, "");
            res->set(http::field::cache_control, "no-store");
            if (!id.empty())
                res->set(http::field::set_cookie, SessionCookie(id, client.https));
            Send(res, !keep);
            return;
        }
        if (path == "/session") {  // lets a page that cannot reconnect find out its session ended
            auto session = sid.empty() ? nullptr : app_.FindSession(sid);
            auto res = Text(session ? http::status::no_content : http::status::not_found,
                            req.version(), keep, "");
            res->set(http::field::cache_control, "no-store");
            Send(res, !keep);
            return;
        }
        std::string rel = SafeRelativePath(path);
        if (rel.empty()) {
            Send(Text(http::status::not_found, req.version(), keep, "not found"), !keep);
            return;
        }
        // "downloads/report.pdf" gives the name report.pdf (the prefix is 10 characters) and
        // "downloads" an empty name. Without a live session, or when DownloadFile returns an empty
        // path, the reply is 404.
        if (rel.rfind("downloads/", 0) == 0 || rel == "downloads") {
            auto session = sid.empty() ? nullptr : app_.FindSession(sid);
            std::string name = rel.size() > 10 ? rel.substr(10) : "";
            auto file = session ? session->DownloadFile(name) : std::filesystem::path();
            if (file.empty()) {
                Send(Text(http::status::not_found, req.version(), keep, "not found"), !keep);
                return;
            }
            session->Touch();
            SendFileResponse(file, req, "no-store", true);
            return;
        }
        SendStaticFile(rel, target, req);
    }

    void SendStaticFile(const std::string& rel, const std::string& target,
                        const http::request<http::string_body>& req) {
        const bool keep = req.keep_alive();
        // StaticFiles gets the query along with the encoding and conditional headers, and decides
        // between 200, 304 and 404 and whether a Content-Encoding applies.
        const size_t question = target.find('?');
        auto reply = files_->Answer(
            {rel,
             question == std::string::npos ? std::string_view()
                                           : std::string_view(target).substr(question + 1),
             req[http::field::accept_encoding], req[http::field::if_none_match],
             req[http::field::if_modified_since]});
        if (reply.status == 404) {
            Send(Text(http::status::not_found, req.version(), keep, "not found"), !keep);
            return;
        }
        // The body points into files_, which this connection keeps alive.
        auto res = std::make_shared<http::response<http::span_body<const char>>>(
            reply.status == 304 ? http::status::not_modified : http::status::ok, req.version());
        CommonHeaders(res->base());
        res->set(http::field::etag, reply.etag);
        res->set(http::field::last_modified, reply.last_modified);
        res->set(http::field::cache_control, reply.cache_control);
        if (reply.vary) res->set(http::field::vary, "Accept-Encoding");
        res->keep_alive(keep);
        // A 304 carries only the validators and cache headers, with no type, length or body. For
        // HEAD the length is set but the span stays empty.
        if (reply.status == 200) {
            res->set(http::field::content_type, reply.type);
            if (!reply.content_encoding.empty())
                res->set(http::field::content_encoding, reply.content_encoding);
            res->content_length(reply.body.size());
            if (!head_request_) res->body() = {reply.body.data(), reply.body.size()};
        }
        Send(res, !keep);
    }

    // The client behind a trusted proxy, else the connection's peer.
    ClientOrigin Client(const http::request<http::string_body>& req) const {
        // With no peer address there is nothing to resolve, and a default ClientOrigin is
        // returned.
        if (!peer_) return {};
        return ResolveClient(*peer_, req.base(), app_.Config().trusted_proxies);
    }
    std::string ClientKey(const ClientOrigin& client) const {
        return peer_ ? AddressKey(client.address) : std::string();
    }

    void Close() {
        beast::error_code ec;
        // Shutting down the send side first lets the peer see the end of the stream; the error is
        // ignored because the socket is closed right after.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    // The constructor argument is the buffer's maximum size, 16 KiB.
    beast::flat_buffer buffer_{16 * 1024};
    Application& app_;
    std::shared_ptr<const StaticFiles> files_;
    // Re-created for each request by Read.
    std::optional<http::request_parser<http::string_body>> parser_;
    bool head_request_ = false;
    // Set only in the constructor; empty when the remote endpoint could not be read.
    std::optional<net::ip::address> peer_;
};

}  // namespace

// ---------------------------------------------------------------- listener

class HttpServer::Listener : public std::enable_shared_from_this<Listener> {
  public:
    // The acceptor runs on a strand and backoff_ shares its executor, so OnAccept, the backoff
    // handler and the posted Close run one at a time.
    Listener(Application& app, std::shared_ptr<const StaticFiles> files)
        : app_(app),
          files_(std::move(files)),
          acceptor_(net::make_strand(app.Io())),
          backoff_(acceptor_.get_executor()) {}

    void Open(const tcp::endpoint& ep) {
        acceptor_.open(ep.protocol());
        // reuse_address lets a restarted server bind the port while old connections to it linger.
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(ep);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }
    // The port actually bound, which is one the system chose when the configured port is 0.
    uint16_t Port() const { return acceptor_.local_endpoint().port(); }
    void Accept() {
        // Each accepted socket gets a new strand of its own, so connections run in parallel on the
        // io context while each one's handlers run one at a time.
        acceptor_.async_accept(net::make_strand(app_.Io()),
                               beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
    }
    void Close() {
        // Posted to the acceptor's strand so closing does not overlap a running OnAccept; the
        // captured pointer keeps the listener alive until then, even after HttpServer drops it.
        // Closing makes the pending accept complete with operation_aborted, ending the loop.
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->acceptor_.close(ec);
            self->backoff_.cancel();
        });
    }
    // Atomic, so it can be read from other threads while the strand counts.
    uint64_t Backoffs() const { return backoffs_; }

  private:
    void OnAccept(beast::error_code ec, tcp::socket socket) {
        // Aborted or closed means Close ran: returning without Accept ends the loop.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        namespace errc = boost::system::errc;
        if (ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
            ec == errc::no_buffer_space || ec == errc::not_enough_memory) {
            // Out of file descriptors (or kernel memory): the connection stays in the backlog.
            // Trying again at once would only spin; wait for connections to close.
            ++backoffs_;
            // Each resource error counts once and waits accept_backoff before the next accept; a
            // timer cancelled by Close, or a closed acceptor, stops the loop.
            backoff_.expires_after(app_.Config().accept_backoff);
            backoff_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
                if (wait_ec || !self->acceptor_.is_open()) return;
                self->Accept();
            });
            return;
        }
        // Any other error drops that one attempt and the loop accepts again.
        if (!ec) {
            // Replies are small and interactive: without this, a reply written in more than
            // one piece can wait for the browser's delayed acknowledgement (tens of ms).
            beast::error_code option_ec;
            socket.set_option(tcp::no_delay(true), option_ec);
            std::make_shared<HttpSession>(std::move(socket), app_)->Run(files_);
        }
        Accept();
    }

    Application& app_;
    std::shared_ptr<const StaticFiles> files_;
    tcp::acceptor acceptor_;
    net::steady_timer backoff_;
    std::atomic<uint64_t> backoffs_{0};
};

HttpServer::HttpServer(Application& app) : app_(app) {}

HttpServer::~HttpServer() {
    // Close only posts its work, so the destructor does not wait for the acceptor to close.
    Stop();
}

void HttpServer::Start() {
    // Throws when bind_address does not parse or the endpoint cannot be opened, bound or listened
    // on, since these calls take no error_code.
    auto address = net::ip::make_address(app_.Config().bind_address);
    auto files =
        std::make_shared<const StaticFiles>(app_.Config().wwwroot, app_.Config().downloads_root);
    listener_ = std::make_shared<Listener>(app_, std::move(files));
    listener_->Open(tcp::endpoint(address, app_.Config().port));
    port_ = listener_->Port();
    listener_->Accept();
}

uint64_t HttpServer::AcceptBackoffs() const {
    // 0 before Start and after Stop.
    return listener_ ? listener_->Backoffs() : 0;
}

void HttpServer::Stop() {
    // A second call finds listener_ null and does nothing.
    if (listener_) listener_->Close();
    listener_.reset();
}

}  // namespace platform::web
