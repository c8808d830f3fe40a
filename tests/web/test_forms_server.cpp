// Serves the test forms for the browser tests: prints "PORT <n>" once listening, runs until
// SIGTERM or SIGINT. Options: --port N (default 0: any free port), --wwwroot DIR,
// --downloads DIR, --idle-seconds N (session idle timeout), --connections-per-address N,
// --pages-per-session N.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/web/test_forms.h"

int main(int argc, char** argv) {
    platform::web::ServerConfig config;
    config.port = 0;
    config.bind_address = "127.0.0.1";
    config.page_title = "Testes";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--port")
            config.port = static_cast<uint16_t>(std::stoi(v));
        else if (a == "--wwwroot")
            config.wwwroot = v;
        else if (a == "--downloads")
            config.downloads_root = v;
        else if (a == "--connections-per-address")
            config.max_connections_per_address = std::stoul(v);
        else if (a == "--pages-per-session")
            config.max_pages_per_session = std::stoul(v);
        else if (a == "--idle-seconds")
            config.session_idle_timeout = std::chrono::seconds(std::stoi(v));
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    platform::web::Application app(config);
    app.SetPrimaryFormClass<testforms::TestForm>();
    app.Start();
    std::cout << "PORT " << app.Port() << std::endl;
    int sig = 0;
    sigwait(&signals, &sig);
    return 0;
}
