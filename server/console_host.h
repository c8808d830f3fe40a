#pragma once
// The console host: the server's whole life from the console. It configures the server
// controller, asks the operator for the port and the server name (prefilled from Config.ini,
// taken by themselves after 5 s without a key), starts the server and redraws its status
// lines every 100 ms while it runs.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/console/clock.h"
#include "platform/console/key_source.h"
#include "server/lista_web_app_global.h"

// Where the console host reads keys and writes text, and its timing.
struct ConsoleHostIo {
    // Opens the keyboard for the time of the prompts (raw mode on a terminal).
    std::function<std::unique_ptr<platform::console::KeySource>()> open_keyboard;
    std::ostream& out;
    const platform::console::Clock& clock;
    bool out_is_terminal = false;
    std::chrono::milliseconds idle_timeout{5000};
    std::chrono::milliseconds watch_interval{500};
    std::chrono::milliseconds redraw_interval{100};
    // Asked before each redraw besides Started(); tests use it to end the status loop.
    std::function<bool()> keep_serving = [] { return true; };
};

// Values that take the place of Config.ini's at the prompts (command-line options).
struct ConsoleHostOverrides {
    std::optional<std::string> port_text;
    std::optional<std::string> server_name;
};

class TD2BridgeServerConsole {
  public:
    static constexpr int32_t kDefaultPort = 6303;
    static constexpr const char* kDefaultServerName = "Brisquen  WebServer";

    // Runs the server until it stops or its status loop fails ("Error: " and the message
    // on `out`). Throws std::runtime_error, before anything is served, for a port text that
    // is not a whole number and for a server that cannot start (port in use, ...).
    static void Run(TlistaWebAppGlobal& controller, ConsoleHostIo& io,
                    const ConsoleHostOverrides& overrides = {});

  private:
    struct Selected {
        std::string port_text;
        std::string server_name;
        int32_t port = 0;  // port_text converted, right after the port prompt
    };
    static Selected AskServerSettings(TlistaWebAppGlobal& controller, ConsoleHostIo& io,
                                      Selected prefilled);
};

// The one server controller of the process (set by Run, kept to the end of the process).
extern TlistaWebAppGlobal* ServerController;

// Decimal text to a 32-bit port value; throws std::runtime_error ("'x' is not a valid
// integer value") otherwise.
int32_t PortFromText(const std::string& text);
