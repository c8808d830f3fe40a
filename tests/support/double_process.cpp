/*
 * Starts a child process with a merged environment and its standard output on a pipe, reads the
 * first line to learn the port, then keeps a thread reading the rest of the output until Stop. The
 * constructor either returns with the child running and its port known, or stops the child and
 * rethrows. Stop resets pid_ and stdoutFd_, so a second call, such as the destructor's after an
 * explicit Stop, does nothing.
 */
#include "tests/support/double_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

// Waits for the child to print its first line; gives up when the child closes its
// output or after a generous start-up limit (a safety net, not a timed assertion).
std::string ReadFirstLine(int fd, pid_t pid) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char c;
        // Reads one byte at a time so that nothing after the newline is taken here; the rest is
        // left for the drain thread. A read of 0 means every write end is closed, for example
        // because the child exited or its exec failed.
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            throw std::runtime_error("double process " + std::to_string(pid) +
                                     " exited before printing its port");
        if (c == '\n') return line;
        line += c;
    }
    throw std::runtime_error("double process " + std::to_string(pid) + " printed no port");
}

int TrailingNumber(const std::string& line) {
    size_t end = line.find_last_not_of(" \r\t");
    if (end == std::string::npos) return 0;
    size_t begin = end + 1;
    while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
    if (begin > end) return 0;
    return std::atoi(line.substr(begin, end - begin + 1).c_str());
}

}  // namespace

DoubleProcess::DoubleProcess(std::vector<std::string> argv, const Env& extraEnv) {
    std::vector<std::string> envStrings;
    // Example: with PATH=/bin and HOME=/root in environ and extraEnv {HOME, /tmp}, the child gets
    // PATH=/bin, then HOME=/tmp. An entry without '=' is compared by its whole text.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : extraEnv) replaced = replaced || k == name;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : extraEnv) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the new program. The descriptor that dup2 makes lacks
    // that flag, so the child's stdout is the only one that survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // If the parent died before prctl ran, the signal would never come, so the child compares
        // its parent's pid and quits.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(fds[1], STDOUT_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its own write end; otherwise read would never return 0 after the child
    // exits.
    close(fds[1]);
    stdoutFd_ = fds[0];
    try {
        firstLine_ = ReadFirstLine(stdoutFd_, pid_);
        port_ = TrailingNumber(firstLine_);
        if (port_ <= 0) throw std::runtime_error("no port in the line: " + firstLine_);
    } catch (...) {
        Stop();
        throw;
    }
    // Keep reading whatever else the child prints so that it never blocks on a full pipe.
    drain_ = std::thread([fd = stdoutFd_] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    });
}

DoubleProcess::~DoubleProcess() {
    Stop();
}

void DoubleProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {  // up to 5 s of grace, then SIGKILL
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(50000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    // The join comes after the child is reaped, because the child's exit closes the write end so
    // that the drain thread's read returns 0. The descriptor is closed after the join, so the
    // thread never reads a closed descriptor.
    if (drain_.joinable()) drain_.join();
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
        stdoutFd_ = -1;
    }
}

std::string DoubleProcess::Url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::string SourceDir() {
    const char* dir = std::getenv("PORTAL_SOURCE_DIR");
    if (dir && *dir) return dir;
    return std::filesystem::current_path().string();
}

std::unique_ptr<DoubleProcess> StartNodeDouble(const std::string& script,
                                               std::vector<std::string> args,
                                               const DoubleProcess::Env& extraEnv) {
    std::vector<std::string> argv{"node", SourceDir() + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<DoubleProcess>(std::move(argv), extraEnv);
}

}  // namespace test_support
