/*
 * Reads process and machine figures for the load driver from procfs, getrusage and the
 * resource-limit calls. Each function opens its source afresh and keeps no state. The per-process
 * readers return 0 or -1 when their source cannot be read.
 */
#include "system_probe.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace bench::load {

long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // std::stol skips the blanks after "VmRSS:" and stops at the " kB" unit, so "VmRSS:   1234 kB"
    // gives 1234.
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

long OpenDescriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    long n = 0;
    while (readdir(dir)) ++n;
    closedir(dir);
    return n - 2;  // . and ..
}

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold blanks: count fields from after its closing ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // close + 2 skips the ')' and the blank after it, so the stream starts at field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields 3 .. 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> field;
    long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return -1;
    // utime and stime are in clock ticks: 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

long RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Reads the limit back, so the return value is the soft limit in force even if setrlimit
        // refused the raise.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace bench::load
