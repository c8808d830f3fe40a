#include "server/lista_web_app_global.h"

#include <stdexcept>

TlistaWebAppGlobal::TlistaWebAppGlobal(std::unique_ptr<WebServerEngine> engine,
                                       TServerINIConfig ini_config)
    : engine_(std::move(engine)), ini_config_(std::move(ini_config)) {}

void TlistaWebAppGlobal::StartServer() {
    if (Port < 0 || Port > 65535) {
        throw std::runtime_error("Server Port " + std::to_string(Port) +
                                 " is not a port number (0 to 65535)");
    }
    engine_->Start(static_cast<uint16_t>(Port));
    started_at_ = std::time(nullptr);
    ini_config_.Write(Port, ServerName);
}

bool TlistaWebAppGlobal::Started() const {
    return engine_->Running();
}

uint16_t TlistaWebAppGlobal::ListeningPort() const {
    return engine_->Port();
}

std::vector<std::string> TlistaWebAppGlobal::ServerInfoConsoleHeader() const {
    return {"Portal Web Server - " + APPName, APPDescription, ""};
}

std::vector<std::string> TlistaWebAppGlobal::ServerInfoConsole() const {
    char started[32] = "";
    std::tm local{};
    localtime_r(&started_at_, &local);
    std::strftime(started, sizeof started, "%d/%m/%Y %H:%M:%S", &local);

    std::vector<std::string> lines = ServerInfoConsoleHeader();
    lines.push_back("Server Name: " + ServerName);
    lines.push_back("Started at: " + std::string(started));
    lines.push_back("Port: " + std::to_string(engine_->Port()));
    lines.push_back("Active sessions: " + std::to_string(engine_->SessionCount()));
    lines.push_back("");
    lines.push_back("Server running. Press Ctrl+C to stop.");
    return lines;
}
