#pragma once
// The server controller: the one object through which the console host configures and starts
// the web server, and which answers the web server's session events.
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/web/application.h"
#include "platform/web/session.h"
#include "server/server_config.h"
#include "server/web_server_engine.h"

struct Settings;

// The web server's configuration from the deployment settings (worker threads, session lives
// and caps); what the settings leave at 0 keeps the web server's default.
// Static files come from the installation's wwwroot/ and downloads go to the working
// directory's downloads/.
platform::web::ServerConfig ServerConfigFromSettings(const Settings& settings);

// The warning to print at start when the server believes forwarding headers and yet listens
// beyond this machine: a client that reaches the port directly skips the proxy (plain HTTP,
// cookies without Secure). Empty when there is nothing to say.
std::string ExposureWarning(const platform::web::ServerConfig& config);

enum class TD2BridgeLang { Portuguese, English, Spanish };

struct TPrismOptions {
    bool IncludeJQuery = false;  // the pages' own script needs no jQuery; kept as a setting
    bool CoInitialize = false;   // nothing to initialise per thread here; kept as a setting
    std::string PathJS;
    std::string PathCSS;
};

class TlistaWebAppGlobal {
  public:
    // Serves through its own web-form application, or through `engine` when one is given.
    explicit TlistaWebAppGlobal(TServerINIConfig ini_config = TServerINIConfig(),
                                std::unique_ptr<WebServerEngine> engine = nullptr);

    std::string APPName;
    std::string APPDescription;
    std::string PrimaryFormClass;  // name of the first page of every session
    std::set<TD2BridgeLang> Languages;
    int32_t Port = 0;
    std::string ServerName;
    TPrismOptions Options;

    platform::web::Application& Prism() { return *prism_; }
    const TServerINIConfig& INIConfig() const { return ini_config_; }

    // Listens on Port and writes Port and ServerName back into Config.ini. Throws
    // std::runtime_error when Port is outside 0..65535 or cannot be listened on.
    void StartServer();
    bool Started() const;
    uint16_t ListeningPort() const;

    // The console banner followed by an empty line.
    std::vector<std::string> ServerInfoConsoleHeader() const;
    // The banner, then server name, start time, port, active sessions, an empty line and
    // a running notice.
    std::vector<std::string> ServerInfoConsole() const;

    // Session events of the web server.
    void PrismNewSession(platform::web::Session& Session);
    void PrismCloseSession(platform::web::Session& Session);
    void PrismException(platform::web::Session& Session, const platform::web::HandlerError& E);

  private:
    std::unique_ptr<platform::web::Application> prism_;
    std::unique_ptr<WebServerEngine> engine_;
    TServerINIConfig ini_config_;
    std::time_t started_at_ = 0;
};
