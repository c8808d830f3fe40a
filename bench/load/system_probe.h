#pragma once
// What the load driver reads about processes and the machine, from /proc and getrlimit.
#include <sys/types.h>

#include <string>

namespace bench::load {

// Resident set of a process in kB (VmRSS), 0 when it cannot be read.
long ResidentKb(pid_t pid);
// Descriptors a process has open (/proc/PID/fd), -1 when they cannot be read.
long OpenDescriptors(pid_t pid);
// User plus system CPU time of a process in seconds (/proc/PID/stat), -1 when unreadable.
double ProcessCpuSeconds(pid_t pid);
// The same for this process, from getrusage.
double OwnCpuSeconds();
// The three load averages, as /proc/loadavg writes them.
std::string LoadAverage();
// Raises the open-file soft limit to the hard limit; returns the limit now in force.
long RaiseOpenFileLimit();

}  // namespace bench::load
