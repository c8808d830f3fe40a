#include "platform/web/http/websocket_session.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <utility>

#include "platform/web/application.h"
#include "platform/web/page/protocol.h"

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
    const auto at = target.find("?p=");
    if (at == std::string_view::npos) return {};
    const std::string_view key = target.substr(at + 3);
    if (key.empty() || key.size() > 64) return {};
    for (unsigned char c : key)
        if (!std::isalnum(c) && c != '-' && c != '_') return {};
    return std::string(key);
}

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
          account_(app.Budgets().Open(client_key_)),
          read_rate_(app.Config().ws_read_bytes_per_second,
                     2 * app.Config().ws_read_bytes_per_second),
          read_timer_(ws_.get_executor()),
          write_timer_(ws_.get_executor()),
          hold_(std::move(hold)) {}
    ~WsSession() {
        for (const std::string& m : out_) Uncount(m.size());
    }

    void Run(http::request<http::string_body> req) {
        if (hold_)
            hold_->OnEvicted([weak = weak_from_this(), strand = ws_.get_executor()] {
                net::post(strand, [weak] {
                    if (auto self = weak.lock()) self->CloseNow();
                });
            });
        page_key_ = PageKey(req.target());
        ws_.read_message_max(app_.Config().max_ws_message_bytes);
        websocket::stream_base::timeout opt =
            websocket::stream_base::timeout::suggested(beast::role_type::server);
        opt.idle_timeout = app_.Config().ws_idle_timeout;
        opt.keep_alive_pings = true;
        ws_.set_option(opt);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "portal"); }));
        const ServerConfig& config = app_.Config();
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
        ws_.async_accept(req, beast::bind_front_handler(&WsSession::OnAccept, shared_from_this()));
    }

    // Counted at once, so that the session sees it before the next update (page_sender.h).
    void Send(std::string text) {
        Count(text.size());
        net::post(ws_.get_executor(), [self = shared_from_this(), t = std::move(text)]() mutable {
            if (self->closed_) {
                self->Uncount(t.size());
                return;
            }
            self->out_.push_back(std::move(t));
            if (self->out_.size() == 1) self->WriteNext();
        });
    }

    Backlog Queued() const {
        return Backlog{queued_messages_.load(std::memory_order_relaxed),
                       queued_bytes_.load(std::memory_order_relaxed), account_->Queued()};
    }

    void CloseSoon() {
        net::post(ws_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
    }

    // Closes with a close frame that carries `code`, for the page script to read: after the
    // write in flight, if any (a write nobody takes still ends with the idle time).
    void CloseSoonWith(uint16_t code) {
        net::post(ws_.get_executor(), [self = shared_from_this(), code] {
            if (self->closed_) return;
            self->close_code_ = code;
            self->DropQueued(self->writing_ ? self->out_.begin() + 1 : self->out_.begin());
            self->Done();
            if (!self->writing_) self->SendCloseFrame();
        });
    }

  private:
    struct Sink : ClientSink {
        std::weak_ptr<WsSession> ws;
        void Send(std::string text) override {
            if (auto s = ws.lock()) s->Send(std::move(text));
        }
        void Close() override {
            if (auto s = ws.lock()) s->CloseSoon();
        }
        void CloseForNewerPages() override {
            if (auto s = ws.lock()) s->CloseSoonWith(kClosedForNewerPages);
        }
        Backlog Queued() const override {
            auto s = ws.lock();
            return s ? s->Queued() : Backlog{};
        }
    };

    void Count(size_t bytes) {
        queued_messages_.fetch_add(1, std::memory_order_relaxed);
        queued_bytes_.fetch_add(bytes, std::memory_order_relaxed);
        account_->AddQueued(static_cast<int64_t>(bytes));
    }
    void Uncount(size_t bytes) {
        queued_messages_.fetch_sub(1, std::memory_order_relaxed);
        queued_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
        account_->AddQueued(-static_cast<int64_t>(bytes));
    }

    void OnAccept(beast::error_code ec) {
        if (ec) return;
        auto sink = std::make_shared<Sink>();
        sink->ws = weak_from_this();
        socket_id_ = session_->Attach(sink, client_key_, session_id_, page_key_);
        if (socket_id_ == 0) {  // the session ended or renewed its id meanwhile
            CloseNow();
            return;
        }
        attached_ = true;
        // An address that spent its budget on a connection just closed waits here too.
        ReadAfter(account_->ReadWait());
    }

    // Reads the next message once `wait` has passed (the page's or its address's upload
    // budget was spent: the client waits in its socket's buffers meanwhile).
    void ReadAfter(std::chrono::steady_clock::duration wait) {
        if (wait <= std::chrono::steady_clock::duration::zero()) {
            Read();
            return;
        }
        app_.Budgets().CountPausedRead();
        read_timer_.expires_after(wait);
        read_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && !self->closed_) self->Read();
        });
    }

    void Read() {
        ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t) {
        const ServerConfig& config = app_.Config();
        if (ec == websocket::error::message_too_big) {
            // Refused before it was inflated further or parsed; what was inflated counts.
            account_->TakeRead(config.max_ws_message_bytes + config.ws_read_message_cost);
            CloseNow();
            return;
        }
        if (ec) {
            Done();
            return;
        }
        const size_t cost = buffer_.size() + config.ws_read_message_cost;
        const auto wait = std::max(read_rate_.Take(cost), account_->TakeRead(cost));
        if (!ws_.got_text()) {
            CloseNow();
            return;
        }
        std::string text = beast::buffers_to_string(buffer_.data());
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
        ReadAfter(wait);
    }

    void WriteNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(out_.front()),
                        beast::bind_front_handler(&WsSession::OnWrite, shared_from_this()));
        // A page that takes nothing of a message for the idle time (it stopped reading, or
        // trickles bytes to look alive) is closed, and what it was handed let go.
        const uint64_t write = ++writes_;
        write_timer_.expires_after(app_.Config().ws_idle_timeout);
        write_timer_.async_wait([self = shared_from_this(), write](beast::error_code ec) {
            if (!ec && self->writing_ && self->writes_ == write) self->CloseNow();
        });
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        writing_ = false;
        write_timer_.cancel();
        if (ec || closed_) {
            DropQueued(out_.begin());
            if (!ec && close_code_ != 0) SendCloseFrame();
            Done();
            return;
        }
        Uncount(out_.front().size());
        out_.pop_front();
        if (!out_.empty())
            WriteNext();
        else if (attached_)
            session_->Drained(socket_id_);
    }

    void DropQueued(std::deque<std::string>::iterator from) {
        for (auto it = from; it != out_.end(); ++it) Uncount(it->size());
        out_.erase(from, out_.end());
    }

    // The close handshake is bounded by the stream's handshake timeout.
    void SendCloseFrame() {
        const auto code = static_cast<websocket::close_code>(std::exchange(close_code_, 0));
        ws_.async_close(websocket::close_reason(code),
                        [self = shared_from_this()](beast::error_code) {
                            beast::error_code ignored;
                            beast::get_lowest_layer(self->ws_).socket().close(ignored);
                        });
    }

    // Also ends a page closing with a close frame whose write nobody takes.
    void CloseNow() {
        close_code_ = 0;
        if (!closed_) {
            closed_ = true;
            // A write in flight still reads the first message: it goes when the write's handler
            // runs.
            DropQueued(writing_ ? out_.begin() + 1 : out_.begin());
        }
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close();
        Done();
    }

    void Done() {
        closed_ = true;
        read_timer_.cancel();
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
    std::shared_ptr<AddressAccount> account_;
    ByteRate read_rate_;  // this page's upload budget
    net::steady_timer read_timer_;
    net::steady_timer write_timer_;
    uint64_t writes_ = 0;
    std::deque<std::string> out_;
    std::string page_key_;
    // After ws_: let go of before the socket closes.
    std::unique_ptr<ConnectionLimits::Hold> hold_;
    // Handed to the page and not yet written (out_ and the posts on their way to it).
    std::atomic<size_t> queued_messages_{0};
    std::atomic<size_t> queued_bytes_{0};
    uint64_t socket_id_ = 0;
    bool attached_ = false;
    bool writing_ = false;
    bool closed_ = false;
    uint16_t close_code_ = 0;  // a close frame to send once the write in flight is done
};

}  // namespace

void RunWebSocket(tcp::socket&& socket, Application& app, std::shared_ptr<Session> session,
                  std::string client_key, std::string session_id,
                  http::request<http::string_body> req,
                  std::unique_ptr<ConnectionLimits::Hold> hold) {
    std::make_shared<WsSession>(std::move(socket), app, std::move(session), std::move(client_key),
                                std::move(session_id), std::move(hold))
        ->Run(std::move(req));
}

}  // namespace platform::web
