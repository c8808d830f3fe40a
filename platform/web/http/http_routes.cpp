/*
 * Turns one parsed HTTP request into a reply. Only GET and HEAD are served, and the path, with its
 * query cut off, is matched in a fixed order: the page shell at / or /index.html, the renewal
 * endpoint, the session probe, the session's downloads, and finally the static files. Route holds
 * references to the request, the peer and the shared StaticFiles for the length of one Answer
 * call, and builds each response with the common headers. Each reply also says whether the
 * connection must close. That is true when the client did not ask for keep-alive, and always for a
 * wrong method, a malformed path or a refused new session.
 */
#include "platform/web/http/http_routes.h"

#include <filesystem>

#include "platform/web/application.h"
#include "platform/web/page/html.h"
#include "platform/web/http/http_server.h"
#include "platform/web/http/session_cookie.h"
#include "platform/web/http/static_files.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;

void CommonHeaders(http::response_header<>& h) {
    h.set(http::field::server, "portal");
    h.set("X-Content-Type-Options", "nosniff");
    h.set("Referrer-Policy", "same-origin");
    h.set("X-Frame-Options", "SAMEORIGIN");
}

ClientOrigin RequestClient(Application& app, const HttpRequest& req,
                           const std::optional<boost::asio::ip::address>& peer) {
    // Without a peer address no proxy rule can be applied, so a default-constructed ClientOrigin
    // is returned.
    if (!peer) return {};
    return ResolveClient(*peer, req.base(), app.Config().trusted_proxies);
}

std::string RequestClientKey(const ClientOrigin& client,
                             const std::optional<boost::asio::ip::address>& peer) {
    // The key is built from client.address, not from peer itself; peer only decides whether there
    // is a key at all.
    return peer ? AddressKey(client.address) : std::string();
}

namespace {

std::string ShellPage(const Application& app, const StaticFiles& files, const std::string& lang) {
    (void)app;
    // The language is HTML-escaped because it is placed inside an attribute. The body holds only
    // the empty wf-root element, a hidden busy indicator and a noscript notice; everything else
    // comes from ShellAssets.
    return "<!DOCTYPE html>\n<html lang=\"" + EscapeHtml(lang) +
           "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
           "initial-scale=1\"><title></title>" +
           ShellAssets(files) +
           "</head><body><div id=\"wf-root\"></div><div id=\"wf-busy\" class=\"wf-busy\" "
           "hidden><div class=\"spinner-border text-primary\" role=\"status\"></div></div>"
           "<noscript>Este sistema precisa de JavaScript.</noscript></body></html>";
}

// The answer to one request.
class Route {
  public:
    Route(Application& app, const StaticFiles& files, const HttpRequest& req,
          const std::optional<boost::asio::ip::address>& peer)
        : app_(app),
          files_(files),
          req_(req),
          peer_(peer),
          head_request_(req.method() == http::verb::head) {}

    HttpReply Answer() {
        const HttpRequest& req = req_;
        bool keep = req.keep_alive();
        // Anything other than GET or HEAD gets 405 with an Allow header, and the connection is
        // closed regardless of keep-alive.
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            auto res =
                Text(http::status::method_not_allowed, req.version(), false, "method not allowed");
            res->set(http::field::allow, "GET, HEAD");
            return {res, true};
        }
        std::string target(req.target());
        // The query is cut off for matching: "/app.js?v=3" gives path "/app.js", while target
        // keeps the query for StaticFile.
        std::string path = target.substr(0, target.find('?'));
        // Targets that do not start with '/' are refused with 400, and the connection closes.
        if (path.empty() || path[0] != '/')
            return {Text(http::status::bad_request, req.version(), false, "bad request"), true};
        std::string sid = SessionIdFromCookie(req[http::field::cookie]);
        const ClientOrigin client = RequestClient(app_, req, peer_);
        if (path == "/" || path == "/index.html") {
            // A cookie that names no session FindSession knows is treated like no cookie, and a
            // fresh visitor session is made.
            auto session = sid.empty() ? nullptr : app_.FindSession(sid);
            bool created = false;
            if (!session) {
                session = app_.NewVisitorSession(RequestClientKey(client, peer_));
                created = true;
            }
            // When NewVisitorSession returns null, the reply is 503 "busy" and the connection
            // closes.
            if (!session)
                return {Text(http::status::service_unavailable, req.version(), false, "busy"),
                        true};
            session->Touch();
            auto res =
                Text(http::status::ok, req.version(), keep,
                     ShellPage(app_, files_, app_.Config().language), "text/html; charset=utf-8");
            // The shell is never cached, so every load of / reaches this code and touches the
            // session.
            res->set(http::field::cache_control, "no-store");
            // The cookie is set only for a newly created session; an existing session keeps the
            // cookie the browser already sent.
            if (created)
                res->set(http::field::set_cookie, SessionCookie(session->Id(), client.https));
            return {res, !keep};
        }
        if (path == "/session/renew") {  // hands the page the cookie of its renewed session id
            const std::string query =
                target.size() > path.size() ? target.substr(path.size() + 1) : std::string();
            // Only a query of exactly "k=" plus 32 characters (34 in all) is passed to
            // TakeRenewal. For example, "/session/renew?k=abc" has a 5-character query and gets
            // 404 without asking the application.
            const std::string id = query.rfind("k=", 0) == 0 && query.size() == 34
                                       ? app_.TakeRenewal(query.substr(2))
                                       : std::string();
            // The reply is 204 carrying the new cookie on success and 404 otherwise; neither is
            // cached.
            auto res = Text(id.empty() ? http::status::not_found : http::status::no_content,
                            req.version(), keep, "");
            res->set(http::field::cache_control, "no-store");
            if (!id.empty()) res->set(http::field::set_cookie, SessionCookie(id, client.https));
            return {res, !keep};
        }
        if (path == "/session") {  // lets a page that cannot reconnect find out its session ended
            auto session = sid.empty() ? nullptr : app_.FindSession(sid);
            // The reply is 204 when the cookie names a live session and 404 when it does not; no
            // session is created here.
            auto res = Text(session ? http::status::no_content : http::status::not_found,
                            req.version(), keep, "");
            res->set(http::field::cache_control, "no-store");
            return {res, !keep};
        }
        // From here on, the path must map below a root. A refused path (a bad escape, "..", or a
        // hidden segment) gets 404 and keeps the connection.
        std::string rel = SafeRelativePath(path);
        if (rel.empty())
            return {Text(http::status::not_found, req.version(), keep, "not found"), !keep};
        if (rel.rfind("downloads/", 0) == 0 || rel == "downloads") {
            auto session = sid.empty() ? nullptr : app_.FindSession(sid);
            // "downloads/" is 10 characters, so "/downloads/report.pdf" gives the name
            // "report.pdf", and "/downloads" alone gives an empty name.
            std::string name = rel.size() > 10 ? rel.substr(10) : "";
            auto file = session ? session->DownloadFile(name) : std::filesystem::path();
            if (file.empty())
                return {Text(http::status::not_found, req.version(), keep, "not found"), !keep};
            // Reaching this line means session is non-null, because file is left empty when there
            // is no session.
            session->Touch();
            // Downloads are sent uncached, with an inline Content-Disposition that names the file.
            return FileResponse(file, "no-store", true);
        }
        return StaticFile(rel, target);
    }

  private:
    std::shared_ptr<http::response<http::string_body>> Text(
        http::status status, unsigned version, bool keep_alive, std::string body,
        std::string type = "text/plain; charset=utf-8") {
        auto res = std::make_shared<http::response<http::string_body>>(status, version);
        CommonHeaders(res->base());
        res->set(http::field::content_type, type);
        res->keep_alive(keep_alive);
        res->body() = std::move(body);
        res->prepare_payload();
        // prepare_payload has already set Content-Length from the body. Clearing the body
        // afterwards leaves a HEAD reply that announces the GET length but sends nothing.
        if (head_request_) res->body().clear();  // HEAD: the length of the body, without it
        return res;
    }

    HttpReply FileResponse(const std::filesystem::path& path, const std::string& cache,
                           bool attachment_name_inline) {
        const HttpRequest& req = req_;
        beast::error_code ec;
        http::file_body::value_type body;
        // Scan mode opens the file for sequential reading. Any failure to open it, such as a file
        // removed since lookup, becomes 404.
        body.open(path.c_str(), beast::file_mode::scan, ec);
        if (ec)
            return {Text(http::status::not_found, req.version(), req.keep_alive(), "not found"),
                    !req.keep_alive()};
        auto size = body.size();
        // A HEAD reply is an empty Text response carrying the file's type, with Content-Length set
        // to the file size. The file body is never attached.
        if (req.method() == http::verb::head) {
            auto res = Text(http::status::ok, req.version(), req.keep_alive(), "",
                            ContentTypeFor(path.string()));
            res->content_length(size);
            return {res, !req.keep_alive()};
        }
        // file_body streams the open file during the write instead of reading it into memory
        // first.
        auto res = std::make_shared<http::response<http::file_body>>(
            std::piecewise_construct, std::make_tuple(std::move(body)),
            std::make_tuple(http::status::ok, req.version()));
        CommonHeaders(res->base());
        res->set(http::field::content_type, ContentTypeFor(path.string()));
        res->set(http::field::cache_control, cache);
        if (attachment_name_inline)
            res->set(http::field::content_disposition,
                     "inline; filename=\"" + path.filename().string() + "\"");
        res->content_length(size);
        res->keep_alive(req.keep_alive());
        return {res, !req.keep_alive()};
    }

    HttpReply StaticFile(const std::string& rel, const std::string& target) {
        const HttpRequest& req = req_;
        const bool keep = req.keep_alive();
        const size_t question = target.find('?');
        // StaticFiles receives the relative path, the raw query (an empty view when there is
        // none), Accept-Encoding, and the two conditional headers it may answer 304 from.
        auto reply = files_.Answer(
            {rel,
             question == std::string::npos ? std::string_view()
                                           : std::string_view(target).substr(question + 1),
             req[http::field::accept_encoding], req[http::field::if_none_match],
             req[http::field::if_modified_since]});
        if (reply.status == 404)
            return {Text(http::status::not_found, req.version(), keep, "not found"), !keep};
        // The body points into files_, which the connection keeps alive.
        auto res = std::make_shared<http::response<http::span_body<const char>>>(
            reply.status == 304 ? http::status::not_modified : http::status::ok, req.version());
        CommonHeaders(res->base());
        res->set(http::field::etag, reply.etag);
        res->set(http::field::last_modified, reply.last_modified);
        res->set(http::field::cache_control, reply.cache_control);
        if (reply.vary) res->set(http::field::vary, "Accept-Encoding");
        res->keep_alive(keep);
        // A 304 carries only the validators and caching headers, with no type or body. A 200 for
        // HEAD gets the length but an empty span.
        if (reply.status == 200) {
            res->set(http::field::content_type, reply.type);
            if (!reply.content_encoding.empty())
                res->set(http::field::content_encoding, reply.content_encoding);
            res->content_length(reply.body.size());
            if (!head_request_) res->body() = {reply.body.data(), reply.body.size()};
        }
        return {res, !keep};
    }

    Application& app_;
    const StaticFiles& files_;
    const HttpRequest& req_;
    const std::optional<boost::asio::ip::address>& peer_;
    const bool head_request_;
};

}  // namespace

// A Route lives only for this call, so its reference members never outlive the request and peer
// passed in.
HttpReply AnswerRequest(Application& app, const StaticFiles& files, const HttpRequest& req,
                        const std::optional<boost::asio::ip::address>& peer) {
    return Route(app, files, req, peer).Answer();
}

}  // namespace platform::web
