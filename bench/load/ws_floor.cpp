// The floor for the portal's load figures: a bare Boost.Beast HTTP + WebSocket server with the
// portal's shape and none of its work. GET / answers with a session cookie; /ws answers every
// message with a reply of the size the portal gives the same message (its "hello", its sign-in
// click, each menu entry's page), so the driver's round trips against it are the transport's
// cost alone: loopback, Beast, one JSON parse each way.
//
//   ws_floor [--threads 8] [--bytes 4096] [--reply ID=BYTES ...]
// ID is "hello" or the control id of a click; --bytes is the size for any other message.
// Prints "listening on port N" once it accepts connections.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Reply size per message id; an id absent from by_id gets fallback. The transparent std::less<>
// lets For look up a string_view without building a std::string.
struct Sizes {
    size_t fallback = 4096;
    std::map<std::string, size_t, std::less<>> by_id;
    size_t For(std::string_view id) const {
        auto it = by_id.find(id);
        return it == by_id.end() ? fallback : it->second;
    }
};

// Shared by all I/O threads, so concurrent page requests still get distinct sid values, starting
// at 1.
std::atomic<uint64_t> next_session{1};

// {"t":"r","ack":N,"title":"","html":"xxx…"} padded to `size` bytes.
std::string MakeReply(uint64_t ack, size_t size) {
    std::string head = R"({"t":"r","ack":)" + std::to_string(ack) + R"(,"title":"","html":")";
    std::string tail = "\"}";
    // When size is below head plus tail, pad is 0 and the reply comes out longer than size: ack 7
    // with size 10 still gives the 36-byte head plus the 2-byte tail, 38 bytes.
    size_t pad = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
    return head + std::string(pad, 'x') + tail;
}

// One WebSocket connection taken over from HttpSession. It strictly alternates one read and one
// write, so in_ and out_ are never used by two operations at once. It lives while a pending
// handler holds shared_from_this, and any error ends the chain.
class WsSession : public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(beast::tcp_stream&& stream, const Sizes& sizes)
        : ws_(std::move(stream)), sizes_(sizes) {}

    void Accept(http::request<http::string_body> req) {
        // Beast's suggested server timeouts replace the tcp_stream deadline, which HttpSession
        // clears before the hand-over.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Read();
        });
    }

  private:
    void Read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec) self->Answer();
        });
    }

    void Answer() {
        // Parses without exceptions: text that is not JSON yields a non-object, and the message is
        // then sized as "hello" with ack 0.
        auto msg = nlohmann::json::parse(beast::buffers_to_string(in_.data()), nullptr, false);
        // Empties the buffer so the next read does not append to this message.
        in_.consume(in_.size());
        uint64_t seq = 0;
        std::string id = "hello";
        if (msg.is_object()) {
            seq = msg.value("seq", uint64_t{0});
            // Only "ev" messages are sized by their control id; any other object, the hello
            // included, gets the "hello" size.
            if (msg.value("t", std::string()) == "ev") id = msg.value("id", std::string());
        }
        // out_ must outlive the write, which holds only a view of it; the next read starts only
        // once the write has ended.
        out_ = MakeReply(seq, sizes_.For(id));
        ws_.text(true);
        ws_.async_write(net::buffer(out_),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (!ec) self->Read();
                        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    const Sizes& sizes_;
    beast::flat_buffer in_;
    std::string out_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket&& socket, const Sizes& sizes)
        : stream_(std::move(socket)), sizes_(sizes) {}

    void Read() {
        req_ = {};
        // The 30 s deadline covers this read and the response write that follows it.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, req_,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (!ec) self->Handle();
                         });
    }

  private:
    void Handle() {
        if (websocket::is_upgrade(req_)) {
            // Cleared before the move, so the WebSocket is not closed when this request's deadline
            // passes.
            stream_.expires_never();
            std::make_shared<WsSession>(std::move(stream_), sizes_)->Accept(std::move(req_));
            return;
        }
        res_ = {http::status::ok, req_.version()};
        res_.set(http::field::content_type, "text/html; charset=utf-8");
        // Each page request gets a new sid from the shared counter, such as "sid=42; Path=/; ...".
        res_.set(http::field::set_cookie,
                 "sid=" + std::to_string(next_session++) + "; Path=/; HttpOnly; SameSite=Strict");
        res_.body() = "<!doctype html><title>floor</title>";
        // Mirrors the request: a kept-alive connection reads its next request, any other shuts
        // down its sending side after the write.
        res_.keep_alive(req_.keep_alive());
        res_.prepare_payload();
        http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;
            if (self->res_.keep_alive()) return self->Read();
            beast::error_code ignore;
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignore);
        });
    }

    beast::tcp_stream stream_;
    const Sizes& sizes_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
};

class Listener {
  public:
    // The acceptor runs on its own strand and the retry timer shares that executor, so accept
    // handlers and retries never run at the same time.
    Listener(net::io_context& io, const Sizes& sizes)
        : io_(io),
          acceptor_(net::make_strand(io)),
          timer_(acceptor_.get_executor()),
          sizes_(sizes) {
        // Port 0 on loopback: the system picks a free port, which Port() reads back for the
        // startup line.
        tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(ep.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(ep);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }
    uint16_t Port() const { return acceptor_.local_endpoint().port(); }

    void Accept() {
        // Each accepted socket gets a new strand, so one connection's handlers run one at a time
        // while different connections spread over all threads.
        acceptor_.async_accept(
            net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
                if (!ec) {
                    socket.set_option(tcp::no_delay(true), ec);
                    std::make_shared<HttpSession>(std::move(socket), sizes_)->Read();
                    return Accept();
                }
                // Out of files or similar: try again shortly instead of spinning.
                timer_.expires_after(std::chrono::milliseconds(50));
                timer_.async_wait([this](beast::error_code) { Accept(); });
            });
    }

  private:
    net::io_context& io_;
    tcp::acceptor acceptor_;
    net::steady_timer timer_;
    const Sizes& sizes_;
};

}  // namespace

int main(int argc, char** argv) {
    rlimit limit{};
    // Raises the soft open-file limit to the hard one; on failure the limit stays as it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    Sizes sizes;
    unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    // Arguments come in key-value pairs: a trailing key with no value is ignored, and an unknown
    // key prints usage and exits with 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--threads") {
            threads = static_cast<unsigned>(std::stoul(value));
        } else if (key == "--bytes") {
            sizes.fallback = std::stoul(value);
        } else if (key == "--reply" && value.find('=') != std::string::npos) {
            // The last '=' splits, so --reply a=b=100 sizes id "a=b" at 100 bytes.
            auto eq = value.rfind('=');
            sizes.by_id[value.substr(0, eq)] = std::stoul(value.substr(eq + 1));
        } else {
            std::cerr << "usage: ws_floor [--threads N] [--bytes N] [--reply ID=BYTES ...]\n";
            return 2;
        }
    }
    // The concurrency hint matches the threads that call run: threads - 1 in the pool plus the
    // main thread.
    net::io_context io(static_cast<int>(threads));
    Listener listener(io, sizes);
    listener.Accept();
    std::cout << "listening on port " << listener.Port() << std::endl;
    net::signal_set signals(io, SIGINT, SIGTERM);
    // SIGINT or SIGTERM stops the context; every run call then returns and main joins the pool.
    signals.async_wait([&](beast::error_code, int) { io.stop(); });
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
    return 0;
}
