/*
 * Runs one browser WebSocket connection for a session. RunWebSocket creates a shared WsSession,
 * which applies the message size limit, timeouts and optional compression, then answers the
 * upgrade request. Once accepted, it attaches a Sink to the Session and reads text messages in a
 * loop; each is parsed into a ClientEvent, tagged with the socket id and posted to the session.
 * Outgoing text from the session reaches it through the Sink, which posts it onto the stream's
 * executor, where it is queued and written one message at a time. A failed read or write, a bad
 * message, a refused event or an overlong queue ends the connection and detaches it from the
 * session once.
 */
#include "platform/web/websocket_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "platform/web/application.h"
#include "platform/web/protocol.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// The page's own key from its address (/ws?p=KEY): up to 64 letters, digits, '-' or '_'; empty
// when there is none or it is not one.
std::string PageKey(std::string_view target) {
    // Only the first "?p=" counts, and the key runs to the end of the target. "/ws?p=ab-1" gives
    // "ab-1"; "/ws?p=ab&x=1" is refused because '&' is not allowed; "/ws?x=1&p=ab" has no "?p="
    // and gives an empty key.
    const auto at = target.find("?p=");
    if (at == std::string_view::npos) return {};
    const std::string_view key = target.substr(at + 3);
    if (key.empty() || key.size() > 64) return {};
    for (unsigned char c : key)
        if (!std::isalnum(c) && c != '-' && c != '_') return {};
    return std::string(key);
}

// Always owned by a shared_ptr: each pending read, write, accept and posted lambda holds
// shared_from_this(), so the object lives until the last of them has run. out_, writing_ and
// closed_ are changed only in code running on the stream's executor, which is why Send and
// CloseSoon post instead of acting directly.
class WsSession : public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(tcp::socket&& socket, Application& app, std::shared_ptr<Session> session,
              std::string client_key, std::string session_id,
              std::unique_ptr<ConnectionLimits::Hold> hold)
        : ws_(std::move(socket)),
          app_(app),
          session_(std::move(session)),
          client_key_(std::move(client_key)),
          session_id_(std::move(session_id)),
          hold_(std::move(hold)) {}

    // Called once, right after make_shared, since shared_from_this() needs an owning shared_ptr.
    // The page key is taken from the request before the handshake because the request is moved
    // into async_accept.
    void Run(http::request<http::string_body> req) {
        page_key_ = PageKey(req.target());
        // A message above this size makes the read fail, and OnRead then ends the connection.
        ws_.read_message_max(app_.Config().max_ws_message_bytes);
        websocket::stream_base::timeout opt =
            websocket::stream_base::timeout::suggested(beast::role_type::server);
        // With keep_alive_pings on, the server pings a quiet browser and closes only when no reply
        // arrives within the idle timeout.
        opt.idle_timeout = app_.Config().ws_idle_timeout;
        opt.keep_alive_pings = true;
        ws_.set_option(opt);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "portal"); }));
        const ServerConfig& config = app_.Config();
        // The same window bits are used in both directions; messages shorter than
        // msg_size_threshold are sent uncompressed.
        if (config.ws_deflate) {
            websocket::permessage_deflate deflate;
            deflate.server_enable = true;
            deflate.server_max_window_bits = config.ws_deflate_window_bits;
            deflate.client_max_window_bits = config.ws_deflate_window_bits;
            deflate.memLevel = config.ws_deflate_mem_level;
            deflate.compLevel = config.ws_deflate_level;
            deflate.msg_size_threshold = config.ws_deflate_min_bytes;
            ws_.set_option(deflate);
        }
        // Accepting with the request already parsed answers that upgrade instead of reading a new
        // one from the socket.
        ws_.async_accept(req, beast::bind_front_handler(&WsSession::OnAccept, shared_from_this()));
    }

    // Callable from any thread. Example: with an empty queue the first message makes size 1 and
    // starts a write; a second one arriving during that write makes size 2 and waits for OnWrite
    // to continue the chain. The 257th pending message closes the connection instead of being
    // queued.
    void Send(std::string text) {
        net::post(ws_.get_executor(), [self = shared_from_this(), t = std::move(text)]() mutable {
            if (self->closed_) return;
            if (self->out_.size() >= 256) {  // the browser does not read: give up on it
                self->CloseNow();
                return;
            }
            self->out_.push_back(std::move(t));
            if (self->out_.size() == 1) self->WriteNext();
        });
    }

    void CloseSoon() {
        net::post(ws_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
    }

  private:
    // Holds only a weak_ptr, so the session's reference to the sink does not keep the connection
    // alive; once WsSession is gone, Send and Close do nothing.
    struct Sink : ClientSink {
        std::weak_ptr<WsSession> ws;
        void Send(std::string text) override {
            if (auto s = ws.lock()) s->Send(std::move(text));
        }
        void Close() override {
            if (auto s = ws.lock()) s->CloseSoon();
        }
    };

    // On a failed handshake nothing is attached, and the object is freed when this handler's
    // reference goes.
    void OnAccept(beast::error_code ec) {
        if (ec) return;
        auto sink = std::make_shared<Sink>();
        sink->ws = weak_from_this();
        socket_id_ = session_->Attach(sink, client_key_, session_id_, page_key_);
        if (socket_id_ == 0) {  // the session ended or renewed its id meanwhile
            CloseNow();
            return;
        }
        // Set only after a successful Attach, so Done detaches exactly once and only a real socket
        // id.
        attached_ = true;
        Read();
    }

    void Read() {
        ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::OnRead, shared_from_this()));
    }

    // Any read error, including a closed socket, a timeout or an oversized message, detaches
    // without a new read.
    void OnRead(beast::error_code ec, std::size_t) {
        if (ec) {
            Done();
            return;
        }
        if (!ws_.got_text()) {
            CloseNow();
            return;
        }
        std::string text = beast::buffers_to_string(buffer_.data());
        // The whole buffer is consumed so the next message does not start after this one's bytes.
        buffer_.consume(buffer_.size());
        ClientEvent ev;
        std::string error;
        if (!ParseClientMessage(text, ev, error)) {
            CloseNow();
            return;
        }
        ev.socket = socket_id_;
        if (!session_->PostClientEvent(std::move(ev))) {
            CloseNow();
            return;
        }
        // The next read starts only after this event was posted, so events reach the session in
        // the order they arrived.
        Read();
    }

    // The message stays at the front of out_ until OnWrite runs, since the write's buffer points
    // into it.
    void WriteNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(out_.front()),
                        beast::bind_front_handler(&WsSession::OnWrite, shared_from_this()));
    }

    // After a close or an error the pending messages are dropped; otherwise the next one is
    // written.
    void OnWrite(beast::error_code ec, std::size_t) {
        writing_ = false;
        if (ec || closed_) {
            out_.clear();
            Done();
            return;
        }
        out_.pop_front();
        if (!out_.empty()) WriteNext();
    }

    // Closing the socket makes a pending read or write finish with an error, and their handlers
    // then find the session already detached.
    void CloseNow() {
        if (closed_) return;
        closed_ = true;
        // A write in flight still reads the first message: it goes when the write's handler runs.
        out_.erase(writing_ ? out_.begin() + 1 : out_.begin(), out_.end());
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close();
        Done();
    }

    // Also sets closed_, so Sends posted after a read or write error are dropped.
    void Done() {
        closed_ = true;
        if (attached_) {
            attached_ = false;
            session_->Detach(socket_id_);
        }
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    Application& app_;
    std::shared_ptr<Session> session_;
    std::string client_key_;        // AddressKey of the client (empty when unknown)
    const std::string session_id_;  // the id the upgrade was looked up by
    std::deque<std::string> out_;
    std::string page_key_;
    // After ws_: let go of before the socket closes.
    std::unique_ptr<ConnectionLimits::Hold> hold_;
    // 0 until Attach returns an id; Attach returns 0 to refuse the socket.
    uint64_t socket_id_ = 0;
    bool attached_ = false;
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace

void RunWebSocket(tcp::socket&& socket, Application& app, std::shared_ptr<Session> session,
                  std::string client_key, std::string session_id,
                  http::request<http::string_body> req,
                  std::unique_ptr<ConnectionLimits::Hold> hold) {
    // No reference is kept here: the pending accept's handler keeps the new WsSession alive.
    std::make_shared<WsSession>(std::move(socket), app, std::move(session), std::move(client_key),
                                std::move(session_id), std::move(hold))
        ->Run(std::move(req));
}

}  // namespace platform::web
