/*
 * Wraps platform::web::Application as a WebServerEngine. Start stores the port in the
 * application's config before starting it. It turns boost's system_error into the
 * std::runtime_error the interface promises, naming the port. The other members forward to the
 * application.
 */
#include "server/web_engine.h"

#include <stdexcept>

#include <boost/system/system_error.hpp>

namespace {

class ApplicationEngine : public WebServerEngine {
  public:
    explicit ApplicationEngine(platform::web::Application& app) : app_(app) {}

    void Start(uint16_t port) override {
        app_.Config().port = port;
        try {
            app_.Start();
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " +
                                     e.code().message());
        }
    }
    bool Running() const override { return app_.Running(); }
    uint16_t Port() const override { return app_.Port(); }
    size_t SessionCount() const override { return app_.SessionCount(); }

  private:
    platform::web::Application& app_;
};

}  // namespace

std::unique_ptr<WebServerEngine> CreateWebServerEngine(platform::web::Application& app) {
    return std::make_unique<ApplicationEngine>(app);
}
