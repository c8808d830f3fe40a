// The portal-server executable under a flood of sign-in clicks from one page over a real
// WebSocket: three wrong passwords, then thousands of clicks on the sign-in button without
// waiting for answers while the fourth attempt waits its turn. The process stays up and another
// session signs in.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/web/web.h"
#include "tests/web/ws_page.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t Spawn(std::vector<std::string> args, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitCode(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The portal on a free port, in a working folder of its own with a fresh demo database.
class Portal {
  public:
    Portal() : dir_(fs::temp_directory_path() / ("portal-flood-" + platform::web::RandomHex(4))) {
        fs::create_directories(dir_);
        // The children's embedded engine keeps its lock files beside their database.
        setenv("FIREBIRD_LOCK", (dir_ / "fblock").c_str(), 1);
        setenv("PORTAL_LOGIN_DELAY_MS", "500", 1);
        const std::string db = (dir_ / "demo.fdb").string();
        if (ExitCode(Spawn({PORTAL_DEMO_DB_EXE, "--customers", "10", db}, -1)) != 0) return;
        std::ofstream(dir_ / "Login.ini") << "[SERVIDOR]\r\nNOME=" << db << "\r\n";
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = Spawn({PORTAL_SERVER_EXE, "--port", "0", "--workdir", dir_.string()}, out[1]);
        close(out[1]);
        std::string seen;
        char buf[512];
        const std::string marker = "listening on port ";
        while (seen.find('\n', seen.find(marker)) == std::string::npos) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        out_fd_ = out[0];
        if (auto p = seen.find(marker); p != std::string::npos)
            port_ = static_cast<uint16_t>(std::stoi(seen.substr(p + marker.size())));
    }
    ~Portal() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            ExitCode(pid_);
        }
        if (out_fd_ >= 0) close(out_fd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    uint16_t Port() const { return port_; }
    // Whether the process still runs (its exit status, when it ended, in `how`).
    bool Alive(int& how) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        how = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        pid_ = -1;
        return false;
    }
    // The cookie of a new session, from the first page request.
    std::string NewCookie() const {
        namespace http = boost::beast::http;
        boost::asio::io_context io;
        boost::beast::tcp_stream s(io);
        boost::system::error_code ec;
        s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        if (ec) return "";
        http::request<http::empty_body> req(http::verb::get, "/", 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        http::write(s, req, ec);
        boost::beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res, ec);
        if (ec) return "";
        std::string cookie(res[http::field::set_cookie]);
        return cookie.substr(0, cookie.find(';'));
    }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    uint16_t port_ = 0;
};

const char* const kLogin = "Form_Login-Button_Login";

std::vector<std::pair<std::string, std::string>> Credentials(const std::string& user,
                                                             const std::string& password) {
    return {{"Form_Login-Edit_UserName", user}, {"Form_Login-Edit_Password", password}};
}

}  // namespace

TEST(PortalFlood, ThousandsOfSignInClicksDuringTheDelayLeaveTheServerSigningIn) {
    Portal portal;
    ASSERT_NE(portal.Port(), 0);
    webtest::WsPage page;
    ASSERT_TRUE(page.Connect(portal.Port(), portal.NewCookie()));
    ASSERT_TRUE(page.Hello());
    ASSERT_TRUE(page.ReadUntil(kLogin));
    for (int i = 0; i < 4; ++i) {  // the fourth waits its turn
        ASSERT_TRUE(page.Click(kLogin, Credentials("ANA", "errada")));
        ASSERT_TRUE(page.ReadUntilAcked());
    }
    int sent = 0;
    while (sent < 3000 && page.Click(kLogin, Credentials("ANA", "errada"))) ++sent;
    EXPECT_GE(sent, static_cast<int>(platform::web::Session::kMaxQueuedEvents));
    EXPECT_TRUE(page.ClosedWithin(std::chrono::seconds(30)));

    // Another user signs in (after the turn the address's failures give it, if any) and
    // reaches the main page.
    int how = 0;
    webtest::WsPage other;
    const bool connected = other.Connect(portal.Port(), portal.NewCookie());
    if (!connected) portal.Alive(how);
    ASSERT_TRUE(connected) << "the server ended with " << how;
    ASSERT_TRUE(other.Hello());
    ASSERT_TRUE(other.ReadUntil(kLogin));
    ASSERT_TRUE(other.Click(kLogin, Credentials("DIEGO", "diego1")));
    EXPECT_TRUE(other.ReadUntil("frmMain-", std::chrono::seconds(60)));
    EXPECT_TRUE(portal.Alive(how)) << "the server ended with " << how;
}
