#pragma once
// HTTP + WebSocket server over Boost.Beast: the page shell, static files of wwwroot, the
// session's downloads and the WebSocket of each page.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/web/http/session_cookie.h"

namespace platform::web {

class Application;

class HttpServer {
  public:
    explicit HttpServer(Application& app);
    ~HttpServer();
    // Binds and starts accepting; throws on a bind failure (e.g. port in use).
    void Start();
    void Stop();
    uint16_t Port() const { return port_; }
    // How often accepting paused for want of file descriptors.
    uint64_t AcceptBackoffs() const;
    // Connections open now, and those refused over the caps per address or in all.
    size_t OpenConnections() const;
    size_t RefusedConnections() const;

  private:
    class Listener;
    Application& app_;
    std::shared_ptr<Listener> listener_;
    uint16_t port_ = 0;
};

// Content type by file extension.
std::string ContentTypeFor(const std::string& path);
// A URL path mapped below a root: percent-decoded, every segment a plain name (no "..", no
// hidden names); empty when refused.
std::string SafeRelativePath(std::string_view url_path);

}  // namespace platform::web
