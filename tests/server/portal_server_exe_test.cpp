// The portal-server executable run as a real process: with standard input that is not a
// terminal, and on a pseudo-terminal where keys are typed at the prompts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/server_config.h"
#include "tests/server/temp_dir.h"

extern char** environ;

namespace {

// Reads `fd` until `needle` has been seen (true) or the other end closed (false).
bool ReadUntil(int fd, const std::string& needle, std::string& seen) {
    char buf[4096];
    while (seen.find(needle) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

std::string ReadAll(int fd) {
    std::string seen;
    ReadUntil(fd, std::string(1, '\0'), seen);
    return seen;
}

int ExitCode(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> ServerArgs(const TempDir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {PORTAL_SERVER_EXE, "--workdir", dir.Path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// The server with standard input from /dev/null and its two output streams on pipes.
struct PipedServer {
    explicit PipedServer(std::vector<std::string> args) {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<char*> argv = Argv(args);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_fd = out[0];
        err_fd = err[0];
    }
    ~PipedServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            ExitCode(pid);
        }
        close(out_fd);
        close(err_fd);
    }
    int Wait() {
        int code = ExitCode(pid);
        pid = -1;
        return code;
    }
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};

// The server on a pseudo-terminal (its standard input, output and error).
struct TerminalServer {
    explicit TerminalServer(std::vector<std::string> args) {
        std::vector<char*> argv = Argv(args);
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
    }
    ~TerminalServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            ExitCode(pid);
        }
        close(master);
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int Wait() {
        int code = ExitCode(pid);
        pid = -1;
        return code;
    }
    pid_t pid = -1;
    int master = -1;
    std::string seen;
};

struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd, 1), 0);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd); }
    int fd = -1;
    int port = 0;
};

// A port that nothing listens on right now.
int FreePort() {
    return Listener().port;
}

bool Connects(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Sends `request` over a new connection to the server; the whole response (empty when none).
std::string Exchange(int port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
        response = ReadAll(fd);
    close(fd);
    return response;
}

// A browser's first request: GET / without a cookie. Returns the whole response.
std::string GetPage(int port) {
    return Exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

int ListeningPort(const std::string& output) {
    size_t at = output.find("listening on port ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 18));
}

TEST(PortalServerTest, PortZeroListensOnAFreePortAndPrintsIt) {
    TempDir dir;
    PipedServer server(ServerArgs(dir, {"--port", "0"}));
    std::string out;
    ASSERT_TRUE(ReadUntil(server.out_fd, "Active sessions:", out)) << out;
    int port = ListeningPort(out);
    ASSERT_GT(port, 0) << out;
    EXPECT_TRUE(Connects(port));
    EXPECT_NE(out.find("Server Port: 0\n\nEnter the Server Name and press [ENTER]\n"
                       "Server Name: Brisquen  WebServer\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(dir.Read("Config.ini"),
              "[D2Bridge Server Config]\nServer Name=Brisquen  WebServer\n");
}

TEST(PortalServerTest, EachNewBrowserGetsASessionShownInTheStatusLines) {
    TempDir dir;
    PipedServer server(ServerArgs(dir, {"--port", "0"}));
    std::string out;
    ASSERT_TRUE(ReadUntil(server.out_fd, "Active sessions: 0\n", out)) << out;
    int port = ListeningPort(out);
    for (int browser = 0; browser < 2; ++browser) {
        std::string page = GetPage(port);
        EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
        EXPECT_NE(page.find("wfsid="), std::string::npos) << page;
    }
    EXPECT_TRUE(ReadUntil(server.out_fd, "Active sessions: 2\n", out)) << out;
}

TEST(PortalServerTest, ListensOnThePortOfConfigIni) {
    TempDir dir;
    int port = FreePort();
    dir.Write("Config.ini",
              "[D2Bridge Server Config]\r\nServer Port=" + std::to_string(port) + "\r\n");
    PipedServer server(ServerArgs(dir, {}));
    std::string out;
    ASSERT_TRUE(ReadUntil(server.out_fd, "Active sessions:", out)) << out;
    EXPECT_EQ(ListeningPort(out), port);
    EXPECT_NE(out.find("Server Name: Brisquen  WebServer\n"), std::string::npos);
    EXPECT_EQ(TServerINIConfig(dir.Path() + "/").ServerName(""), "Brisquen  WebServer");
}

TEST(PortalServerTest, BadPortEndsWithExitCodeOneAndAMessageOnStandardError) {
    Listener busy;
    struct Case {
        std::string port;
        std::string message;
    };
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"70000", "70000"},
        {std::to_string(busy.port), "cannot listen on port " + std::to_string(busy.port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        TempDir dir;
        PipedServer server(ServerArgs(dir, {"--port", c.port}));
        std::string out = ReadAll(server.out_fd);
        std::string err = ReadAll(server.err_fd);
        EXPECT_EQ(server.Wait(), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // one line, no trace
        EXPECT_EQ(out.find("listening"), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(dir.File("Config.ini")));
    }
}

// A request for `target`; the status line of the answer ("HTTP/1.1 200 OK").
std::string StatusOf(int port, const std::string& target) {
    const std::string response = Exchange(
        port, "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return response.substr(0, response.find("\r\n"));
}

// The shipped files (wwwroot/, img/) are found from the executable's place, else from the
// working directory; without them the server refuses to start.
TEST(PortalServerTest, ShippedFilesComeFromTheInstallationAndTheirAbsenceStopsTheStart) {
    const std::string source = PORTAL_SOURCE_DIR;
    TempDir elsewhere;  // an executable with no shipped files near it
    const std::string exe = elsewhere.File("portal-server");
    std::filesystem::copy_file(PORTAL_SERVER_EXE, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    auto args = [](const std::string& program, const TempDir& dir, std::vector<std::string> extra) {
        std::vector<std::string> a = ServerArgs(dir, std::move(extra));
        a[0] = program;
        return a;
    };
    struct Refused {
        std::string program;
        std::vector<std::string> extra;
        std::string names;
    };
    const Refused refused[] = {
        {exe, {}, "the executable's folder"},
        {PORTAL_SERVER_EXE, {"--install-dir", elsewhere.Path()}, elsewhere.Path()},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.program + " " + r.names);
        TempDir work;
        std::vector<std::string> extra = r.extra;
        extra.insert(extra.begin(), {"--port", "0"});
        PipedServer server(args(r.program, work, extra));
        std::string out;
        // Until it ends, or listens after all (then the destructor stops it).
        const bool listened = ReadUntil(server.out_fd, "listening on port", out);
        EXPECT_FALSE(listened) << out;
        if (listened) continue;
        std::string err = ReadAll(server.err_fd);
        EXPECT_EQ(server.Wait(), 1);
        EXPECT_NE(err.find("shipped files"), std::string::npos) << err;
        EXPECT_NE(err.find(r.names), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }

    // Served: a working directory that holds nothing (the build's executable finds them from
    // its place); the copied executable with --install-dir; and, as before, a working
    // directory that holds them itself.
    TempDir with_files;
    std::filesystem::create_directory_symlink(source + "/wwwroot", with_files.File("wwwroot"));
    std::filesystem::create_directory_symlink(source + "/img", with_files.File("img"));
    struct Served {
        std::string program;
        const TempDir* work;
        std::vector<std::string> extra;
    };
    TempDir empty1, empty2;
    const Served served[] = {
        {PORTAL_SERVER_EXE, &empty1, {}},
        {exe, &empty2, {"--install-dir", source}},
        {exe, &with_files, {}},
    };
    for (const Served& s : served) {
        SCOPED_TRACE(s.program + " in " + s.work->Path());
        std::vector<std::string> extra = s.extra;
        extra.insert(extra.begin(), {"--port", "0"});
        PipedServer server(args(s.program, *s.work, extra));
        std::string out;
        ASSERT_TRUE(ReadUntil(server.out_fd, "Active sessions:", out)) << out;
        const int port = ListeningPort(out);
        EXPECT_EQ(StatusOf(port, "/js/webform.js"), "HTTP/1.1 200 OK");
    }
    // The working directory got only what is the process's own.
    EXPECT_FALSE(std::filesystem::exists(empty1.File("wwwroot")));
    EXPECT_FALSE(std::filesystem::exists(empty1.File("img")));
}

TEST(PortalServerTest, UnknownOptionIsRefused) {
    TempDir dir;
    PipedServer server(ServerArgs(dir, {"--porta", "1"}));
    std::string err = ReadAll(server.err_fd);
    EXPECT_EQ(server.Wait(), 2);
    EXPECT_NE(err.find("unknown option --porta"), std::string::npos) << err;
}

TEST(PortalServerTest, OnATerminalTheTypedPortAndNameAreUsed) {
    TempDir dir;
    int port = FreePort();
    TerminalServer server(ServerArgs(dir, {}));
    ASSERT_TRUE(ReadUntil(server.master, "Server Port: 6303", server.seen)) << server.seen;
    server.Type("\x7f\x7f\x7f\x7f" + std::to_string(port) + "\r");
    ASSERT_TRUE(ReadUntil(server.master, "Server Name: Brisquen  WebServer", server.seen));
    server.Type("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7fLoja\r");
    ASSERT_TRUE(ReadUntil(server.master, "Active sessions:", server.seen)) << server.seen;
    EXPECT_EQ(ListeningPort(server.seen), port);
    EXPECT_NE(server.seen.find("Server Name: Brisquen  Loja"), std::string::npos);
    TServerINIConfig config(dir.Path() + "/");
    EXPECT_EQ(config.ServerPort(0), port);
    EXPECT_EQ(config.ServerName(""), "Brisquen  Loja");
}

TEST(PortalServerTest, OnATerminalADeletedPortEndsWithExitCodeOne) {
    TempDir dir;
    TerminalServer server(ServerArgs(dir, {}));
    ASSERT_TRUE(ReadUntil(server.master, "Server Port: 6303", server.seen)) << server.seen;
    server.Type("\x7f\x7f\x7f\x7f\r");
    // The port is converted at once: the process ends without asking for the name.
    ReadUntil(server.master, std::string(1, '\0'), server.seen);
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.seen.find("'' is not a valid integer value"), std::string::npos)
        << server.seen;
    EXPECT_EQ(server.seen.find("Server Name"), std::string::npos) << server.seen;
}

TEST(PortalServerTest, OnATerminalUnansweredPromptsAreTakenByThemselves) {
    TempDir dir;
    // Config.ini's port 0 (any free port): the prompts wait some 10 s before the server
    // listens, and a port chosen free beforehand could be taken meanwhile.
    dir.Write("Config.ini", "[D2Bridge Server Config]\nServer Port=0\nServer Name=Loja  X\n");
    TerminalServer server(ServerArgs(dir, {}));
    ASSERT_TRUE(ReadUntil(server.master, "Active sessions:", server.seen)) << server.seen;
    EXPECT_NE(server.seen.find("Server Port: 0"), std::string::npos) << server.seen;
    EXPECT_GT(ListeningPort(server.seen), 0) << server.seen;
    EXPECT_TRUE(Connects(ListeningPort(server.seen)));
    EXPECT_NE(server.seen.find("Server Name: Loja  X"), std::string::npos) << server.seen;
}

}  // namespace
