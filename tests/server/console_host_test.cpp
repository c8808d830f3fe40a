/*
 * Drives the console host through its whole run: the port and name prompts, writing Config.ini,
 * configuring the global controller, starting the engine, and the status loop. FakeEngine records
 * the port it was started on and throws on demand at start or when sessions are counted. TypedKeys
 * replays a fixed list of keys. Each test builds a controller over a temporary directory where
 * Config.ini lives. Run then wires the keyboard, the output stream, the clock and a keep_serving
 * callback into the host; keep_serving decides how many status redraws happen.
 */
#include "server/console_host.h"

#include <deque>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/server/temp_dir.h"

namespace {

using platform::console::Key;

// With fail_start set, Start throws before recording anything, so started_port stays empty and
// Port() reports 0.
class FakeEngine : public WebServerEngine {
  public:
    void Start(uint16_t port) override {
        if (fail_start) throw std::runtime_error("cannot listen on port " + std::to_string(port));
        started_port = port;
        running = true;
    }
    bool Running() const override { return running; }
    uint16_t Port() const override { return started_port.value_or(0); }
    // Throws when fail_status is set, which exercises the error path inside the status loop.
    size_t SessionCount() const override {
        if (fail_status) throw std::runtime_error("status lost");
        return sessions;
    }

    std::optional<uint16_t> started_port;
    bool running = false;
    bool fail_start = false;
    bool fail_status = false;
    size_t sessions = 0;
};

// Keys typed in order; reading past the last one fails, as a closed keyboard does.
class TypedKeys : public platform::console::KeySource {
  public:
    // When the keys run out, ReadKey returns nullopt. The two Enter hooks do nothing here.
    explicit TypedKeys(std::deque<Key> keys) : keys_(std::move(keys)) {}
    std::optional<Key> ReadKey() override {
        if (keys_.empty()) return std::nullopt;
        Key k = keys_.front();
        keys_.pop_front();
        return k;
    }
    void PressEnter() override {}
    void ForgetPressedEnter() override {}

  private:
    std::deque<Key> keys_;
};

// Maps '\b' to Backspace and '\r' to Enter; every other byte becomes a one-character Text key. For
// example, "8\r" gives Text("8") and then Enter.
std::deque<Key> Typed(const std::string& text) {
    std::deque<Key> keys;
    for (char c : text) {
        if (c == '\b')
            keys.push_back(Key::Backspace());
        else if (c == '\r')
            keys.push_back(Key::Enter());
        else
            keys.push_back(Key::Text(std::string(1, c)));
    }
    return keys;
}

class ConsoleHostTest : public ::testing::Test {
  protected:
    // The engine pointer is taken before ownership moves into the controller, and it stays valid
    // as long as controller lives.
    ConsoleHostTest() {
        auto owned = std::make_unique<FakeEngine>();
        engine = owned.get();
        controller = std::make_unique<TlistaWebAppGlobal>(TServerINIConfig(dir.Path() + "/"),
                                                          std::move(owned));
    }

    // Runs the host with the given keys (none: no keyboard) and `redraws` status redraws.
    void Run(std::optional<std::string> keys, int redraws = 1,
             ConsoleHostOverrides overrides = {}) {
        // Without keys, open_keyboard gives a NoKeyboard; otherwise it gives a TypedKeys over the
        // text. keep_serving returns true `redraws` times and then false. For example, redraws = 1
        // gives true and then false.
        ConsoleHostIo io{
            .open_keyboard = [keys]() -> std::unique_ptr<platform::console::KeySource> {
                if (!keys) return std::make_unique<platform::console::NoKeyboard>();
                return std::make_unique<TypedKeys>(Typed(*keys));
            },
            .out = out,
            .clock = clock,
            .redraw_interval = std::chrono::milliseconds(0),
            .keep_serving = [this, redraws]() mutable { return redraws-- > 0; },
        };
        TD2BridgeServerConsole::Run(*controller, io, overrides);
    }

    TempDir dir;
    FakeEngine* engine = nullptr;
    std::unique_ptr<TlistaWebAppGlobal> controller;
    platform::console::SteadyClock clock;
    std::ostringstream out;
};

// Without a keyboard, the prefilled port 6303 and the 19-character default name are taken as they
// are, echoed after their prompts, and written to a new Config.ini.
TEST_F(ConsoleHostTest, WithoutKeyboardThePrefilledDefaultsAreTakenAndWrittenBack) {
    Run(std::nullopt);
    EXPECT_EQ(engine->started_port, 6303);
    EXPECT_EQ(controller->ServerName, "Brisquen  WebServer");
    EXPECT_EQ(dir.Read("Config.ini"),
              "[D2Bridge Server Config]\nServer Port=6303\nServer Name=Brisquen  WebServer\n");
    const std::string text = out.str();
    EXPECT_NE(text.find("Enter the Server Port and press [ENTER]\nServer Port: 6303\n\n"
                        "Enter the Server Name and press [ENTER]\n"
                        "Server Name: Brisquen  WebServer\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("listening on port 6303\n"), std::string::npos);
}

TEST_F(ConsoleHostTest, ConfiguresTheController) {
    Run(std::nullopt);
    EXPECT_EQ(controller->APPName, "Brisquen");
    EXPECT_EQ(controller->APPDescription, "Vantorel de Clientes Web APP");
    EXPECT_EQ(controller->PrimaryFormClass, "TForm_Login");
    EXPECT_EQ(controller->Languages, std::set<TD2BridgeLang>{TD2BridgeLang::Portuguese});
    EXPECT_TRUE(controller->Options.IncludeJQuery);
    EXPECT_TRUE(controller->Options.CoInitialize);
    EXPECT_EQ(controller->Options.PathJS, "js");
    EXPECT_EQ(controller->Options.PathCSS, "css");
    // The host must also point the global ServerController at this controller.
    EXPECT_EQ(ServerController, controller.get());
}

// Values from Config.ini prefill the prompts and are used. The file, including its comment and
// CRLF endings, must stay byte for byte as it was.
TEST_F(ConsoleHostTest, ConfigIniValuesAreOfferedAndKept) {
    dir.Write("Config.ini",
              "; mine\r\n[D2Bridge Server Config]\r\nServer Port=8080\r\n"
              "Server Name=Loja Centro\r\n");
    Run(std::nullopt);
    EXPECT_EQ(engine->started_port, 8080);
    EXPECT_EQ(controller->ServerName, "Loja Centro");
    EXPECT_NE(out.str().find("Server Port: 8080"), std::string::npos);
    EXPECT_EQ(
        dir.Read("Config.ini"),
        "; mine\r\n[D2Bridge Server Config]\r\nServer Port=8080\r\nServer Name=Loja Centro\r\n");
}

TEST_F(ConsoleHostTest, TypedValuesAreUsedAndWrittenBack) {
    // Four backspaces erase "6303" before 8080 is typed. Nine backspaces erase the 9-character
    // last word of the default name, keeping the first word and its two spaces, before "Centro".
    Run("\b\b\b\b8080\r\b\b\b\b\b\b\b\b\bCentro\r");
    EXPECT_EQ(engine->started_port, 8080);
    EXPECT_EQ(controller->ServerName, "Brisquen  Centro");
    TServerINIConfig config(dir.Path() + "/");
    EXPECT_EQ(config.ServerPort(0), 8080);
    EXPECT_EQ(config.ServerName(""), "Brisquen  Centro");
}

TEST_F(ConsoleHostTest, AnEmptyServerNameIsTakenAsTyped) {
    // The first Enter accepts the port 6303. Then 19 backspaces erase the whole default name, and
    // the empty name is accepted.
    Run("\r" + std::string(19, '\b') + "\r");
    EXPECT_EQ(controller->ServerName, "");
    EXPECT_EQ(engine->started_port, 6303);
}

TEST_F(ConsoleHostTest, PortOverrideIsOfferedAtThePrompt) {
    // The overridden text "0" is offered at the port prompt and accepted. Config.ini then holds
    // only the name line.
    Run(std::nullopt, 1, {.port_text = "0", .server_name = "Teste"});
    EXPECT_EQ(engine->started_port, 0);
    EXPECT_EQ(controller->ServerName, "Teste");
    EXPECT_EQ(dir.Read("Config.ini"), "[D2Bridge Server Config]\nServer Name=Teste\n");
}

// The error quotes the whole port text, prefill included: "0.5" typed after 6303 gives '63030.5'.
// "630399999999" has too many digits to be an integer. In the first case each backspace is echoed
// as "\b \b". After the error, no name prompt appears, the name stays empty, the engine never
// starts and no Config.ini is written.
TEST_F(ConsoleHostTest, PortTextThatIsNotAWholeNumberStopsBeforeTheNamePrompt) {
    struct Case {
        std::string keys;
        std::string message;
        std::string shown;  // the port line as left on the console
    };
    const Case cases[] = {
        {"\b\b\b\b\r", "'' is not a valid integer value", "Server Port: 6303\b \b\b \b\b \b\b \b"},
        {"\b\b\b\bsete\r", "'sete' is not a valid integer value", "sete"},
        {"0.5\r", "'63030.5' is not a valid integer value", "Server Port: 63030.5"},
        {"99999999\r", "'630399999999' is not a valid integer value", "630399999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        out.str("");
        try {
            // Keys for the name prompt follow: they must never be read.
            Run(c.keys + "Loja\r");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        const std::string text = out.str();
        EXPECT_EQ(text.find("Enter the Server Name"), std::string::npos) << text;
        // The output must end with the shown text, meaning nothing is printed after the port line.
        EXPECT_EQ(text.size() - text.rfind(c.shown), c.shown.size()) << text;
        EXPECT_EQ(controller->ServerName, "");
        EXPECT_FALSE(engine->started_port.has_value());
        EXPECT_FALSE(std::filesystem::exists(dir.File("Config.ini")));
    }
}

TEST_F(ConsoleHostTest, PortOutsideTheRangeOrInUseStopsWithoutWritingConfigIni) {
    // 70000 and -1 are refused, and so is an engine that fails to start. In every case no
    // Config.ini is written.
    EXPECT_THROW(Run("\b\b\b\b70000\r\r"), std::runtime_error);
    EXPECT_THROW(Run("\b\b\b\b-1\r\r"), std::runtime_error);
    EXPECT_FALSE(engine->started_port.has_value());
    engine->fail_start = true;
    EXPECT_THROW(Run(std::nullopt), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(dir.File("Config.ini")));
}

// Without a terminal, a status line is written only when its text changes. Sessions go from 0 to 2
// on the third of five keep_serving calls, so each count must appear exactly once.
TEST_F(ConsoleHostTest, StatusLinesWithoutTerminalAreWrittenOnlyWhenTheyChange) {
    ConsoleHostIo io{
        .open_keyboard = [] { return std::make_unique<platform::console::NoKeyboard>(); },
        .out = out,
        .clock = clock,
        .redraw_interval = std::chrono::milliseconds(0),
    };
    int redraws = 0;
    io.keep_serving = [&] {
        if (++redraws == 3) engine->sessions = 2;
        return redraws <= 5;
    };
    TD2BridgeServerConsole::Run(*controller, io);
    const std::string text = out.str();
    size_t first = text.find("Active sessions: 0\n");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Active sessions: 0\n", first + 1), std::string::npos) << text;
    size_t second = text.find("Active sessions: 2\n");
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_EQ(text.find("Active sessions: 2\n", second + 1), std::string::npos) << text;
    EXPECT_NE(text.find("Server Name: Brisquen  WebServer\n"), std::string::npos);
    EXPECT_NE(text.find("Port: 6303\n"), std::string::npos);
}

// On a terminal, each redraw moves the cursor to row 1, column 1 (ESC[1;1H) and clears the line
// (ESC[2K) before printing the header. The header appears once before the prompts and once per
// redraw, so at least three times.
TEST_F(ConsoleHostTest, StatusLinesOnATerminalAreRedrawnFromTheTopRow) {
    ConsoleHostIo io{
        .open_keyboard = [] { return std::make_unique<platform::console::NoKeyboard>(); },
        .out = out,
        .clock = clock,
        .out_is_terminal = true,
        .redraw_interval = std::chrono::milliseconds(0),
    };
    int redraws = 0;
    io.keep_serving = [&] { return ++redraws <= 2; };
    TD2BridgeServerConsole::Run(*controller, io);
    const std::string text = out.str();
    const std::string top_row = "\x1b[1;1H\x1b[2KPortal Web Server - Brisquen\n";
    size_t header = text.find(top_row);  // the header before the prompts
    ASSERT_NE(header, std::string::npos);
    size_t first = text.find(top_row, header + 1);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(top_row, first + 1), std::string::npos);  // second redraw
}

// When SessionCount throws, Run must catch the error, print "Error:" with its message and return,
// rather than go on for 100 redraws.
TEST_F(ConsoleHostTest, AnErrorInTheStatusLoopIsPrintedAndEndsRun) {
    engine->fail_status = true;
    EXPECT_NO_THROW(Run(std::nullopt, 100));
    EXPECT_NE(out.str().find("Error: status lost\n"), std::string::npos);
}

// keep_serving never asks to stop, so only Running() turning false on the third call can end the
// loop, and it must end right there.
TEST_F(ConsoleHostTest, StatusLoopEndsWhenTheServerStops) {
    ConsoleHostIo io{
        .open_keyboard = [] { return std::make_unique<platform::console::NoKeyboard>(); },
        .out = out,
        .clock = clock,
        .redraw_interval = std::chrono::milliseconds(0),
    };
    int redraws = 0;
    io.keep_serving = [&] {
        if (++redraws == 3) engine->running = false;
        return true;
    };
    TD2BridgeServerConsole::Run(*controller, io);
    EXPECT_EQ(redraws, 3);
}

}  // namespace
