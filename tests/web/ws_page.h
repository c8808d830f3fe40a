#pragma once
// A browser page over a real WebSocket on loopback, without a browser: it greets the session,
// sends events as the page script does, and reads the renders the server sends back.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webtest {

class WsPage {
  public:
    // Opens the page's WebSocket with the session cookie ("wfsid=..."); false when refused.
    bool Connect(uint16_t port, const std::string& cookie) {
        namespace http = boost::beast::http;
        namespace websocket = boost::beast::websocket;
        using tcp = boost::asio::ip::tcp;
        boost::system::error_code ec;
        ws_.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
                                 ec);
        if (ec) return false;
        ws_.set_option(websocket::stream_base::decorator(
            [cookie](websocket::request_type& req) { req.set(http::field::cookie, cookie); }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        return !ec;
    }
    // Sends the page's greeting: the server answers with the whole page.
    bool Hello() { return Write(nlohmann::json{{"t", "hello"}, {"seq", seq_}}.dump()); }
    // Sends an event; false when the connection is closed.
    bool Send(const std::string& kind, const std::string& id,
              std::vector<std::pair<std::string, std::string>> values = {}) {
        nlohmann::json v = nlohmann::json::object();
        for (auto& [k, value] : values) v[k] = value;
        return Write(
            nlohmann::json{{"t", "ev"}, {"seq", ++seq_}, {"k", kind}, {"id", id}, {"v", v}}.dump());
    }
    bool Click(const std::string& id,
               std::vector<std::pair<std::string, std::string>> values = {}) {
        return Send("click", id, std::move(values));
    }
    // Reads renders until the page holds text (true), the connection closes or `limit` passes.
    bool ReadUntil(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
        return ReadWhile([&] { return html_.find(text) == std::string::npos; }, limit);
    }
    // Reads until the server has taken up the last event sent (it runs, or waits in it).
    bool ReadUntilAcked(std::chrono::seconds limit = std::chrono::seconds(20)) {
        return ReadWhile([&] { return acked_ < seq_; }, limit);
    }
    // Reads (and drops) whatever comes until the server closes the connection; false when it is
    // still open after `limit`.
    bool ClosedWithin(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (!Read(end)) return !timed_out_;
        return false;
    }
    // The page as last rendered.
    const std::string& Html() const { return html_; }
    // The value of the first `attr="..."` in the page (a dialog's id, say).
    std::string Attr(const std::string& attr) const {
        auto p = html_.find(attr + "=\"");
        if (p == std::string::npos) return "";
        p += attr.size() + 2;
        return html_.substr(p, html_.find('"', p) - p);
    }

  private:
    template <class F>
    bool ReadWhile(F pending, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pending()) {
            std::optional<std::string> msg = Read(end);
            if (!msg) return false;
            auto j = nlohmann::json::parse(*msg);
            if (j.contains("html")) html_ = j["html"].get<std::string>();
            if (j.contains("ack")) acked_ = std::max(acked_, j["ack"].get<uint64_t>());
        }
        return true;
    }
    bool Write(const std::string& text) {
        boost::system::error_code ec;
        ws_.write(boost::asio::buffer(text), ec);
        return !ec;
    }
    // One message, or nothing when the connection closed or the time is up (timed_out_).
    std::optional<std::string> Read(std::chrono::steady_clock::time_point end) {
        boost::beast::flat_buffer buf;
        bool done = false;
        boost::system::error_code result;
        ws_.async_read(buf, [&](boost::system::error_code ec, std::size_t) {
            done = true;
            result = ec;
        });
        io_.restart();
        io_.run_until(end);
        timed_out_ = !done;
        if (!done) {
            boost::system::error_code ignored;
            ws_.next_layer().cancel(ignored);
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        if (result) return std::nullopt;
        return boost::beast::buffers_to_string(buf.data());
    }

    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
    uint64_t seq_ = 0;
    uint64_t acked_ = 0;
    std::string html_;
    bool timed_out_ = false;
};

}  // namespace webtest
