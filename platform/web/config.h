#pragma once
// Settings of the web-form server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::web {

struct ServerConfig {
    std::string bind_address = "0.0.0.0";
    uint16_t port = 6303;  // 0: any free port (tests)
    std::filesystem::path wwwroot = "wwwroot";
    // Every session gets its own folder below this one for the files it offers at /downloads/.
    std::filesystem::path downloads_root = "wwwroot/downloads";
    std::string page_title = "";  // title of a page whose form sets none
    std::string language = "pt-BR";
    std::chrono::seconds session_idle_timeout{30 * 60};
    std::chrono::seconds http_timeout{30};
    std::chrono::seconds ws_idle_timeout{60};  // pings keep a live browser connected
    size_t max_header_bytes = 8 * 1024;
    size_t max_body_bytes = 64 * 1024;
    size_t max_ws_message_bytes = 256 * 1024;
    size_t max_sessions = 20000;
    unsigned io_threads = 0;  // 0: number of processors
    // Threads running session events at once (0: WorkerPool::DefaultMaxThreads()); events
    // beyond them wait in order. Handlers waiting for their user hold none.
    size_t worker_threads = 0;
    size_t keep_worker_threads = 4;
    // Handler errors are always logged; shown to the user only when this is set.
    bool show_handler_errors = false;
};

}  // namespace platform::web
