// portal-server: the reseller portal's web server, run from a console.
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>
#include <thread>

#include "data/conectar_banco.h"
#include "data/install_dir.h"
#include "data/settings.h"
#include "platform/console/terminal.h"
#include "server/console_host.h"

namespace {

// Printed alone on stdout for "--help" or "-h" as the only argument; after a parse error it
// follows the reason on stderr and the exit code is 2.
const char* kUsage =
    "usage: portal-server [--port N] [--name TEXT] [--workdir DIR] [--install-dir DIR]\n"
    "  --port N           port offered at the prompt instead of Config.ini's (0: any free port)\n"
    "  --name TEXT        server name offered at the prompt instead of Config.ini's\n"
    "  --workdir DIR      working directory (settings.ini, Login.ini, Config.ini, sql/,\n"
    "                     downloads/)\n"
    "  --install-dir DIR  folder of the shipped files (wwwroot/, img/); by default found\n"
    "                     from the executable's place, else the working directory\n";

// Empty workdir or install_dir means the flag was not given, and main then keeps the current
// directory or falls back to the settings.
struct Options {
    ConsoleHostOverrides overrides;
    std::string workdir;
    std::string install_dir;
};

// False, with the reason in `error`, when the arguments are not understood.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    // Flags are read left to right and a repeated flag keeps its last value. The value is the next
    // argument whatever it holds: "--port --name" sets the port text to "--name".
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances i past the value it consumes, so the loop never reads a value as a flag.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--port") {
            if (!value(text)) return false;
            // Kept as text; nothing here checks that it is a number.
            options.overrides.port_text = text;
        } else if (arg == "--name") {
            if (!value(text)) return false;
            options.overrides.server_name = text;
        } else if (arg == "--workdir") {
            if (!value(options.workdir)) return false;
        } else if (arg == "--install-dir") {
            if (!value(options.install_dir)) return false;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

// Zero until the signal thread receives SIGINT or SIGTERM, then that signal's number.
std::atomic<int> g_stop_signal{0};
// Set by keep_serving on its first call; until then a stop signal ends the process at once.
std::atomic<bool> g_serving{false};

// Ctrl+C and SIGTERM are taken by one thread of ours rather than by signal handlers:
// the embedded database engine installs handlers of its own when it loads, which would
// otherwise swallow them. Must run before any other thread starts, so that every thread
// inherits the blocked mask.
void HandleStopSignalsOnOwnThread() {
    // Static because the detached thread's lambda captures nothing and reads it after this
    // function has returned.
    static sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocks only the calling thread; threads started afterwards inherit the mask, so the signals
    // reach the waiting thread through sigwait.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread([] {
        int sig = 0;
        // Waits for a single signal; the thread then ends.
        if (sigwait(&stop_signals, &sig) != 0) return;
        // Stored before g_serving is checked, so once serving, the next keep_serving call returns
        // false.
        g_stop_signal = sig;
        if (!g_serving) {
            // Still at the prompts: nothing to shut down but the terminal's mode.
            platform::console::RestoreRawTerminal();
            // Exit status 128 plus the signal, for example 130 for SIGINT; _exit skips destructors
            // and atexit handlers.
            _exit(128 + sig);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << "portal-server: " << error << "\n" << kUsage;
        return 2;
    }
    // Changed before any settings are read, so settings.ini and the other relative paths are
    // resolved in the given directory.
    if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) {
        std::cerr << "portal-server: cannot use working directory " << options.workdir << "\n";
        return 1;
    }
    // --install-dir takes precedence over the settings' InstallDir.
    const std::string configured_install_dir =
        options.install_dir.empty() ? AppSettings().InstallDir : options.install_dir;
    const std::optional<std::filesystem::path> install_dir =
        FindInstallDir(configured_install_dir);
    if (!install_dir) {
        std::cerr << "portal-server: the shipped files (wwwroot/js/webform.js, "
                     "img/confirmado.png) are not in "
                  << (configured_install_dir.empty()
                          ? "the executable's folder, the two above it or the working directory"
                          : configured_install_dir)
                  << ": name their folder with --install-dir or [server] install_dir"
                  << std::endl;
        return 1;
    }
    SetInstallDir(*install_dir);
    // Writing to a closed connection then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    HandleStopSignalsOnOwnThread();

    try {
        // The warning is printed and start-up goes on.
        if (std::string warning = ExposureWarning(ServerConfigFromSettings(AppSettings()));
            !warning.empty())
            std::cerr << "portal-server: " << warning << std::endl;
        // The first attachment to a closed database is slow and holds up the sign-ins that
        // arrive meanwhile: open it before the server accepts anyone.
        if (std::string error; !AbrirBancoNaPartida(error))
            std::cerr << "portal-server: warning: the database of Login.ini cannot be opened "
                         "now (sign-ins will try again): "
                      << error << std::endl;
        TlistaWebAppGlobal controller;
        platform::console::SteadyClock clock;
        ConsoleHostIo io{
            .open_keyboard = []() -> std::unique_ptr<platform::console::KeySource> {
                // Keys are read only when stdin is the foreground terminal; otherwise the server
                // runs without a keyboard.
                if (platform::console::IsForegroundTerminal(STDIN_FILENO)) {
                    return std::make_unique<platform::console::TerminalKeySource>(STDIN_FILENO);
                }
                return std::make_unique<platform::console::NoKeyboard>();
            },
            .out = std::cout,
            .clock = clock,
            .out_is_terminal = platform::console::IsTerminal(STDOUT_FILENO),
        };
        // The first call marks the server as serving; from then on a stop signal only makes this
        // return false.
        io.keep_serving = [] {
            g_serving = true;
            return g_stop_signal == 0;
        };
        TD2BridgeServerConsole::Run(controller, io, options.overrides);
        return 0;
    } catch (const std::exception& e) {
        // Starts a fresh line first, in case the console left output mid-line.
        std::cout << std::endl;
        std::cerr << "portal-server: " << e.what() << std::endl;
        return 1;
    }
}
