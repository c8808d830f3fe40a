#pragma once
// A portal-server of this build (or PORTAL_SERVER_EXE) on a fresh demo database in a temporary
// working folder, listening on a free loopback port; for the drivers that measure it over the
// page protocol.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench::signin {

class PortalLocal {
  public:
    // Makes the folder and the demo database; `ambiente`: variables for the server (NAME=VALUE).
    explicit PortalLocal(std::vector<std::string> ambiente = {});
    ~PortalLocal();  // stops the server and removes the folder
    PortalLocal(const PortalLocal&) = delete;
    PortalLocal& operator=(const PortalLocal&) = delete;

    const std::filesystem::path& Pasta() const { return pasta_; }
    const std::filesystem::path& Banco() const { return banco_; }
    // Starts the server; false when it did not say on which port it listens.
    bool Iniciar();
    pid_t Pid() const { return pid_; }
    uint16_t Porta() const { return porta_; }

  private:
    std::filesystem::path pasta_, banco_;
    std::vector<std::string> ambiente_;
    pid_t pid_ = -1;
    uint16_t porta_ = 0;
    std::thread drenar_;
};

// Runs a program to its end with its output discarded; its exit code.
int Executar(const std::string& programa, const std::vector<std::string>& args);
// User + system CPU seconds of a process.
double CpuSeconds(pid_t pid);
// Resident size of a process (VmRSS), in MB.
double ResidentMb(pid_t pid);
// The three load averages of /proc/loadavg.
std::string LoadAverage();
// Nearest-rank percentile (p from 0 to 1) of the samples; 0 when there are none.
double Percentile(std::vector<double> v, double p);
// The open-files limit raised to its maximum (many sockets at once).
void RaiseFileLimit();

}  // namespace bench::signin
