#include "server/web_engine.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>

namespace {

namespace asio = boost::asio;

// Listens and accepts until the web-form server takes its place.
class ListeningEngine : public WebServerEngine {
  public:
    ~ListeningEngine() override {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    void Start(uint16_t port) override {
        boost::system::error_code ec;
        asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), port);
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " +
                                     ec.message());
        }
        Accept();
        running_ = true;
        thread_ = std::thread([this] { io_.run(); });
    }
    bool Running() const override { return running_; }
    uint16_t Port() const override {
        boost::system::error_code ec;
        return acceptor_.local_endpoint(ec).port();
    }
    size_t SessionCount() const override { return 0; }

  private:
    void Accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket) {
            if (!ec) Accept();
        });
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace

std::unique_ptr<WebServerEngine> CreateWebServerEngine() {
    return std::make_unique<ListeningEngine>();
}
