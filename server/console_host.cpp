/*
 * Runs the web server from the console. Run sets the controller's options and takes the port and
 * name from the overrides or the INI config. The operator then confirms or changes them, the
 * server starts, and its status is redrawn until it stops. AskServerSettings reads both values
 * with the idle timeout and converts the port before the name is asked.
 */
#include "server/console_host.h"

#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/console/ini_file.h"
#include "platform/console/prompt.h"
#include "platform/console/status_display.h"
#include "platform/console/terminal.h"
#include "server/primary_form.h"

namespace console = platform::console;

TlistaWebAppGlobal* ServerController = nullptr;

// Accepts any value that fits int32_t, negatives included. For example, "6303" gives 6303, while
// "99999999999" and "abc" throw.
int32_t PortFromText(const std::string& text) {
    std::optional<int64_t> value = console::ParseDecimal(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max()) {
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    }
    return static_cast<int32_t>(*value);
}

void TD2BridgeServerConsole::Run(TlistaWebAppGlobal& controller, ConsoleHostIo& io,
                                 const ConsoleHostOverrides& overrides) {
    // Set before anything can throw, so it points at the controller even when the start fails.
    ServerController = &controller;
    const TServerINIConfig& ini = controller.INIConfig();
    Selected selected{
        .port_text = overrides.port_text.value_or(std::to_string(ini.ServerPort(kDefaultPort))),
        .server_name = overrides.server_name.value_or(ini.ServerName(kDefaultServerName)),
    };

    controller.APPName = "Brisquen";
    controller.APPDescription = "Vantorel de Clientes Web APP";
    RegisterPrimaryForm(controller);
    controller.Options.IncludeJQuery = true;
    controller.Options.CoInitialize = true;
    controller.Languages = {TD2BridgeLang::Portuguese};
    controller.Options.PathJS = "js";
    controller.Options.PathCSS = "css";

    // The result is built only from the operator's answers; the prefilled values serve just as
    // each prompt's default text.
    selected = AskServerSettings(controller, io, selected);

    controller.Port = selected.port;
    controller.ServerName = selected.server_name;
    controller.StartServer();
    io.out << "listening on port " << controller.ListeningPort() << std::endl;

    console::StatusDisplay display(io.out, io.out_is_terminal);
    try {
        // The loop ends when the server stops or keep_serving returns false. An exception from the
        // display ends it too, after its message is printed, and Run then returns normally.
        while (controller.Started() && io.keep_serving()) {
            display.Show(controller.ServerInfoConsole());
            std::this_thread::sleep_for(io.redraw_interval);
            display.Home();
        }
    } catch (const std::exception& e) {
        io.out << "Error: " << e.what() << std::endl;
    }
}

TD2BridgeServerConsole::Selected TD2BridgeServerConsole::AskServerSettings(
    TlistaWebAppGlobal& controller, ConsoleHostIo& io, Selected prefilled) {
    std::unique_ptr<console::KeySource> keyboard = io.open_keyboard();
    console::Prompt prompt(*keyboard, io.out, io.clock);
    console::IdleWatcher watcher(prompt, io.watch_interval);

    std::vector<std::string> header = controller.ServerInfoConsoleHeader();
    for (size_t i = 0; i < header.size(); ++i) {
        // On a terminal each header line is cleared before it is written, so older text on that
        // line does not remain.
        if (io.out_is_terminal) console::ClearConsoleLine(io.out, static_cast<int>(i));
        io.out << header[i] << "\n";
    }

    Selected chosen;
    io.out << "Enter the Server Port and press [ENTER]\n"
           << "Server Port: " << prefilled.port_text << std::flush;
    chosen.port_text = prompt.ReadLine(prefilled.port_text, io.idle_timeout);
    // Converted before the name is asked: a wrong port ends the start at once.
    chosen.port = PortFromText(chosen.port_text);
    io.out << "\n\n";

    io.out << "Enter the Server Name and press [ENTER]\n"
           << "Server Name: " << prefilled.server_name << std::flush;
    chosen.server_name = prompt.ReadLine(prefilled.server_name, io.idle_timeout);
    // On a terminal the cursor goes to the top left for the status display; elsewhere a newline
    // ends the prompt line.
    if (io.out_is_terminal) {
        console::SetConsoleCursor(io.out, 0, 0);
    } else {
        io.out << "\n";
    }
    io.out << std::flush;
    return chosen;
}
