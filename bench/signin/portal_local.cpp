/*
 * Starts and watches a portal-server child for the sign-in drivers. The constructor makes a
 * temporary folder, links wwwroot into it, makes a demo database unless SIGNIN_BENCH_DATABASE
 * names one, and writes Login.ini. Iniciar forks the server on port 0 and reads its output until
 * it announces the port. A thread then drains the rest of that output. The destructor sends
 * SIGTERM, waits for the server, joins the thread and removes the folder. The free functions read
 * /proc for memory, CPU and load, and compute percentiles and the open-files limit.
 */
#include "portal_local.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace bench::signin {

int Executar(const std::string& programa, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        // Only standard output goes to /dev/null; standard error stays shared with this process.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv{const_cast<char*>(programa.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(programa.c_str(), argv.data());
        // Reached only when execv fails, so 127 means the program could not be started.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as exit code 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may hold spaces or ')'. So the split starts after
    // the last ')' and skips the ") " that follows it.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    // Going up to size() inclusive pushes the last field. That field keeps the trailing newline,
    // but only fields 11 and 12 are used.
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line (11 and 12 after the name).
    if (fields.size() < 13) return 0;
    // Clock ticks divided by ticks per second. For example, 250 + 50 ticks at 100 per second gives
    // 3 s.
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // The index is p·(n−1) rounded. With 10 samples, p = 0.9 gives 8.1 + 0.5, so index 8, and p =
    // 1 gives index 9. The min keeps p above 1 inside the vector.
    size_t i =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // The soft limit is raised to the hard limit; a failure of setrlimit is ignored.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

PortalLocal::PortalLocal(std::vector<std::string> ambiente) : ambiente_(std::move(ambiente)) {
    char modelo[] = "/tmp/signin-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in `modelo` with the name it made.
    if (!mkdtemp(modelo)) throw std::runtime_error("no temporary folder");
    pasta_ = modelo;
    // This is set in this process, so both portal-demo-db and the server inherit it.
    setenv("FIREBIRD_LOCK", (pasta_ / "fblock").c_str(), 1);
    fs::create_directory_symlink(fs::path(PORTAL_SOURCE_DIR) / "wwwroot", pasta_ / "wwwroot");
    // SIGNIN_BENCH_DATABASE=host:path: a demo database on a Firebird server instead of a fresh
    // embedded one (SYSDBA's password in PORTAL_DB_PASSWORD).
    const char* servidor = getenv("SIGNIN_BENCH_DATABASE");
    std::string nome = servidor ? servidor : "";
    if (nome.empty()) {
        // banco_ is set only for a fresh database; with SIGNIN_BENCH_DATABASE it stays empty.
        banco_ = pasta_ / "demo.fdb";
        if (Executar(std::string(PORTAL_BUILD_DIR) + "/db/portal-demo-db", {banco_.string()}) != 0)
            throw std::runtime_error("portal-demo-db failed");
        nome = banco_.string();
    }
    std::ofstream(pasta_ / "Login.ini") << "[SERVIDOR]\r\nNOME=" << nome << "\r\n";
}

bool PortalLocal::Iniciar() {
    int pipefd[2];
    // The server's standard output and standard error both come back through this pipe.
    if (pipe(pipefd) != 0) return false;
    // PORTAL_SERVER_EXE runs another build of the server (a before-and-after comparison).
    const char* outro = getenv("PORTAL_SERVER_EXE");
    std::string exe = outro ? outro : std::string(PORTAL_BUILD_DIR) + "/server/portal-server";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(pasta_.c_str()) != 0) _exit(127);
        // putenv keeps pointers into ambiente_'s strings. These stay valid in the child until
        // execl replaces it.
        for (const std::string& v : ambiente_) putenv(const_cast<char*>(v.c_str()));
        // Port 0 lets the server pick a free port, which it then prints.
        execl(exe.c_str(), exe.c_str(), "--port", "0", "--workdir", pasta_.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    std::string line;
    char ch;
    const std::string marca = "listening on port ";
    // Reads byte by byte up to the announcing line. If the server exits first, read returns 0 and
    // porta_ stays 0.
    while (read(pipefd[0], &ch, 1) == 1) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (auto at = line.find(marca); at != std::string::npos) {
            // A line ending in "listening on port 40123" sets porta_ to 40123.
            porta_ = static_cast<uint16_t>(std::stoi(line.substr(at + marca.size())));
            break;
        }
        line.clear();
    }
    int fd = pipefd[0];
    // The thread keeps reading, so the server never blocks once the pipe is full. It ends at end
    // of file when the server's output closes.
    drenar_ = std::thread([fd] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    });
    return porta_ != 0;
}

PortalLocal::~PortalLocal() {
    // pid_ is positive only after Iniciar has forked, so without Iniciar nothing is signalled.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // The join comes after waitpid, because the drain thread only reaches end of file once the
    // server has closed its output.
    if (drenar_.joinable()) drenar_.join();
    std::error_code ignore;
    // The error_code form keeps remove_all from throwing out of the destructor.
    fs::remove_all(pasta_, ignore);
}

}  // namespace bench::signin
