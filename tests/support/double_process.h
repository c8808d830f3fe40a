#pragma once
// Runs an outside-service double (or any server) as a child process for a test.
// The child must print, as the first line on its standard output, a line ending in
// the port it listens on, e.g. "payment-api listening on http://127.0.0.1:41234".
// The child is stopped (SIGTERM, then SIGKILL) when the object goes away, and also
// when the test process dies.
#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

class DoubleProcess {
  public:
    using Env = std::vector<std::pair<std::string, std::string>>;

    // argv[0] is looked up in PATH. extraEnv is added to (or replaces in) the test's
    // environment. Throws std::runtime_error when the child does not print its port.
    explicit DoubleProcess(std::vector<std::string> argv, const Env& extraEnv = {});
    ~DoubleProcess();
    DoubleProcess(const DoubleProcess&) = delete;
    DoubleProcess& operator=(const DoubleProcess&) = delete;

    int Port() const { return port_; }
    // scheme + "://127.0.0.1:" + port.
    std::string Url(const std::string& scheme = "http") const;
    const std::string& FirstLine() const { return firstLine_; }
    pid_t Pid() const { return pid_; }

    void Stop();

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string firstLine_;
    int stdoutFd_ = -1;
    std::thread drain_;
};

// The repository root: $PORTAL_SOURCE_DIR, else the working directory.
std::string SourceDir();

// Starts `node <repo>/<script> args...`.
std::unique_ptr<DoubleProcess> StartNodeDouble(const std::string& script,
                                               std::vector<std::string> args = {},
                                               const DoubleProcess::Env& extraEnv = {});

}  // namespace test_support
