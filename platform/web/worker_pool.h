#pragma once
// Threads for running session events, at most max_threads of them. A task that finds every
// thread busy waits in order of arrival for one to come free; threads start as work arrives
// and those idle for a while end, down to keep_threads. A handler waiting for its user holds
// no thread (session fibers), so the threads are only ever busy with running work.
//
// Of those, at most cpu_threads compute at once. A thread that waits for the database or an
// outside service says so (platform/threads BlockingCall); once it has waited for the wait
// grace while tasks are queued, another thread may start in its place (up to max_threads). A
// burst of short tasks and short database commands is thus served by as many threads as there
// are processors, not by a thread per task (every thread that ever ran leaves memory behind in
// the allocator), while long waits (a row lock, a slow outside service) still leave the
// processors work to do.
//
// Submit never throws: when a thread cannot be started (out of memory or of threads) the
// task waits for the threads there are, or for Replenish() to start one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::web {

class WorkerPool {
  public:
    static constexpr std::chrono::microseconds kDefaultWaitGrace{2000};

    // max_threads 0: DefaultMaxThreads(); cpu_threads 0: DefaultCpuThreads() (never above
    // max_threads).
    explicit WorkerPool(size_t max_threads = 0, size_t keep_threads = 4,
                        std::chrono::milliseconds idle_exit = std::chrono::seconds(30),
                        size_t cpu_threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Four per processor: handlers also wait on the database and on outside services.
    static size_t DefaultMaxThreads();
    // One per processor, at least two.
    static size_t DefaultCpuThreads();

    void Submit(std::function<void()> task) noexcept;
    // Starts threads for waiting tasks when earlier starts failed.
    void Replenish() noexcept;
    // Where failures to start a thread are reported (default: standard error).
    void SetErrorLog(std::function<void(const std::string&)> log);
    // How long a thread waits before another may start in its place (kDefaultWaitGrace).
    void SetWaitGrace(std::chrono::microseconds grace);

    size_t ThreadCount() const;
    size_t MaxThreads() const { return max_threads_; }
    size_t CpuThreads() const { return cpu_threads_; }
    // The most threads alive at once, and the tasks waiting for a thread now.
    size_t PeakThreads() const;
    size_t Queued() const;
    // Threads that have ended (idle ones beyond keep_threads) since the pool started.
    size_t EndedThreads() const;
    // Threads inside a BlockingCall now.
    size_t BlockedThreads() const;

  private:
    struct Slot;

    void Run();
    // Starts threads in place of those that have waited past the grace, while tasks are queued.
    void Watch();
    // With mu_ held: counts the threads that have waited past the grace.
    void CountLongWaits(std::chrono::steady_clock::time_point now);
    // With mu_ held: starts a thread when tasks wait for one and the limits allow; true when
    // an idle thread is to be woken instead (after the lock is let go).
    bool StartThreadIfNeeded(std::unique_lock<std::mutex>& lock) noexcept;

    const size_t max_threads_;
    const size_t cpu_threads_;
    const size_t keep_threads_;
    const std::chrono::milliseconds idle_exit_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable exited_cv_;
    std::condition_variable watch_cv_;
    std::deque<std::function<void()>> tasks_;
    std::function<void(const std::string&)> log_;
    std::vector<Slot*> slots_;  // one per running thread
    std::chrono::microseconds grace_ = kDefaultWaitGrace;
    size_t threads_ = 0;
    size_t peak_ = 0;
    size_t idle_ = 0;
    size_t ended_ = 0;
    size_t long_waits_ = 0;  // threads counted as waiting past the grace
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace platform::web
