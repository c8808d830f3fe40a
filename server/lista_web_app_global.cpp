/*
 * Turns the deployment settings into the web server's configuration, warns when trusted proxies
 * meet a non-loopback bind address, and holds the controller that owns the web application and its
 * serving engine. The constructor reads the settings once, setting the attachment pool's limits as
 * a side effect, then builds the application and, unless one is given, an engine on top of it. It
 * then hooks the application's session, error and sweep events to this object and the pool.
 * StartServer checks the port, starts the engine, records the start time and writes the port back
 * to the INI config; the console text reads that time and the engine's live state.
 */
#include "server/lista_web_app_global.h"

#include <chrono>
#include <stdexcept>

#include "data/consultas.h"
#include "data/helpers.h"
#include "data/install_dir.h"
#include "data/settings.h"
#include "data/tdm.h"
#include "platform/db/attachment_pool.h"
#include "server/lista_session.h"
#include "server/web_engine.h"

// Each setting left at 0 keeps the field's default from ServerConfig, so only nonzero values
// overwrite.
platform::web::ServerConfig ServerConfigFromSettings(const Settings& settings) {
    platform::web::ServerConfig config;
    config.worker_threads = settings.WorkerThreads;
    if (!settings.BindAddress.empty()) config.bind_address = settings.BindAddress;
    // Parsed even when the setting is empty; ExposureWarning treats an empty result as no reverse
    // proxy.
    config.trusted_proxies = platform::web::TrustedProxies::Parse(settings.TrustedProxies);
    config.wwwroot = ObterPastaInstalacao("wwwroot");
    config.downloads_root = ObterPastaApp("downloads");
    // A value of 0 keeps the web server's default.
    auto seconds = [](size_t value, auto& field) {
        if (value) field = std::chrono::seconds(value);
    };
    auto count = [](size_t value, size_t& field) {
        if (value) field = value;
    };
    seconds(settings.SessionIdleTimeout, config.session_idle_timeout);
    seconds(settings.SessionUnattendedTimeout, config.session_unattended_timeout);
    seconds(settings.VisitorIdleTimeout, config.visitor_idle_timeout);
    seconds(settings.VisitorUnattendedTimeout, config.visitor_unattended_timeout);
    count(settings.MaxSessions, config.max_sessions);
    count(settings.MaxVisitorSessions, config.max_visitor_sessions);
    count(settings.MaxVisitorSessionsPerAddress, config.max_visitor_sessions_per_address);
    count(settings.MaxPagesPerSession, config.max_pages_per_session);
    count(settings.MaxConnectionsPerAddress, config.max_connections_per_address);
    count(settings.MaxConnections, config.max_connections);
    count(settings.ConnectionFdReserve, config.connection_fd_reserve);
    count(settings.MaxEventBytes, config.max_ws_message_bytes);
    count(settings.UploadBytesPerSecond, config.ws_read_bytes_per_second);
    count(settings.UploadBytesPerSecondPerAddress, config.ws_read_bytes_per_second_per_address);
    count(settings.QueuedBytesPerPage, config.ws_page_queue_bytes);
    count(settings.QueuedBytesPerSession, config.ws_session_queue_bytes);
    count(settings.QueuedBytesPerAddress, config.ws_address_queue_bytes);
    // Only 9 to 15 are accepted as window bits; 0 keeps both defaults; any other value switches
    // compression off. For example, 12 sets the window to 12, while 8 or 20 sets ws_deflate to
    // false.
    if (settings.WsDeflateWindowBits >= 9 && settings.WsDeflateWindowBits <= 15)
        config.ws_deflate_window_bits = static_cast<int>(settings.WsDeflateWindowBits);
    else if (settings.WsDeflateWindowBits != 0)
        config.ws_deflate = false;
    return config;
}

std::string ExposureWarning(const platform::web::ServerConfig& config) {
    // Without trusted proxies, forwarding headers are not believed, so direct clients gain nothing
    // by skipping a proxy.
    if (config.trusted_proxies.Empty()) return "";
    boost::system::error_code ec;
    const auto address =
        platform::web::Unmapped(boost::asio::ip::make_address(config.bind_address, ec));
    // Only a bind address that parses and is loopback stays silent; one that fails to parse, such
    // as a host name, still gets the warning.
    if (!ec && address.is_loopback()) return "";
    return "warning: listening on " + config.bind_address +
           ", beyond this machine, while trusting a reverse proxy: clients that reach the "
           "port directly skip the proxy (set [server] bind_address=127.0.0.1)";
}

namespace {

// The server's settings that come from settings.ini (and the environment); the attachment
// limit and idle lifetime are the process's, set here once.
platform::web::ServerConfig ConfigFromSettings() {
    // The settings are read once here and feed both the pool and the returned configuration.
    const Settings settings = AppSettings();
    platform::db::AttachmentPool& pool = platform::db::AttachmentPool::Instance();
    pool.SetLimit(settings.MaxAttachments);
    if (settings.AttachmentIdleLifetime)
        pool.SetIdleLifetime(std::chrono::seconds(settings.AttachmentIdleLifetime));
    return ServerConfigFromSettings(settings);
}

}  // namespace

// prism_ is declared before engine_ in the class, so it is built first and CreateWebServerEngine
// can use *prism_.
TlistaWebAppGlobal::TlistaWebAppGlobal(TServerINIConfig ini_config,
                                       std::unique_ptr<WebServerEngine> engine)
    : prism_(std::make_unique<platform::web::Application>(ConfigFromSettings())),
      engine_(engine ? std::move(engine) : CreateWebServerEngine(*prism_)),
      ini_config_(std::move(ini_config)) {
    // The data module lives in the session's instance registry, found through the session
    // bound to the calling thread.
    SetTdmRegistry({
        .Find = [] { return platform::web::GetInstance<Tdm>(); },
        .Create = [] { platform::web::CreateInstance<Tdm>(); },
    });
    // The lookups' messages: an error toast of 4000 ms at the top right of the calling session.
    DefinirToastConsulta([](const std::string& texto) {
        // Without a session bound to the calling thread, the message is dropped.
        if (platform::web::Session* sessao = platform::web::CurrentSession())
            sessao->ShowMessage(texto, true, 4000, platform::web::mtError,
                                platform::web::ToastTopRight);
    });
    prism_->OnNewSession = [this](platform::web::Session& s) { PrismNewSession(s); };
    prism_->OnCloseSession = [this](platform::web::Session& s) { PrismCloseSession(s); };
    prism_->OnException = [this](platform::web::Session& s, const platform::web::HandlerError& e) {
        PrismException(s, e);
    };
    // Idle attachments past their lifetime close even when no command gives one back, so
    // that an idle server lets go of Firebird's memory for them.
    prism_->OnSweep = [] { platform::db::AttachmentPool::Instance().CloseExpired(); };
}

void TlistaWebAppGlobal::PrismNewSession(platform::web::Session& Session) {
    // Every new session gets its own TlistaSession as its data, built on that session.
    Session.SetData(std::make_unique<TlistaSession>(Session));
}

// The web server ends and frees sessions on its own; nothing more to do here.
void TlistaWebAppGlobal::PrismCloseSession(platform::web::Session&) {}

// Handler errors are logged by the web server; nothing more to do here.
void TlistaWebAppGlobal::PrismException(platform::web::Session&,
                                        const platform::web::HandlerError&) {}

void TlistaWebAppGlobal::StartServer() {
    // Checked before the cast to uint16_t, which would otherwise wrap: 70000 would become 4464.
    if (Port < 0 || Port > 65535) {
        throw std::runtime_error("Server Port " + std::to_string(Port) +
                                 " is not a port number (0 to 65535)");
    }
    engine_->Start(static_cast<uint16_t>(Port));
    // Set only once Start returns, so a port that cannot be listened on leaves both the time and
    // Config.ini unchanged.
    started_at_ = std::time(nullptr);
    ini_config_.Write(Port, ServerName);
}

// Reports the engine's state, not whether StartServer was called.
bool TlistaWebAppGlobal::Started() const {
    return engine_->Running();
}

uint16_t TlistaWebAppGlobal::ListeningPort() const {
    return engine_->Port();
}

std::vector<std::string> TlistaWebAppGlobal::ServerInfoConsoleHeader() const {
    // Three lines: the name line, the description and an empty line.
    return {"Portal Web Server - " + APPName, APPDescription, ""};
}

std::vector<std::string> TlistaWebAppGlobal::ServerInfoConsole() const {
    // Before StartServer, started_at_ is 0, so the line shows the epoch in local time.
    char started[32] = "";
    std::tm local{};
    localtime_r(&started_at_, &local);
    std::strftime(started, sizeof started, "%d/%m/%Y %H:%M:%S", &local);

    std::vector<std::string> lines = ServerInfoConsoleHeader();
    lines.push_back("Server Name: " + ServerName);
    lines.push_back("Started at: " + std::string(started));
    lines.push_back("Port: " + std::to_string(engine_->Port()));
    // Read live from the engine at each call.
    lines.push_back("Active sessions: " + std::to_string(engine_->SessionCount()));
    lines.push_back("");
    lines.push_back("Server running. Press Ctrl+C to stop.");
    return lines;
}
