#include "platform/web/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>

#include "platform/threads/blocking_call.h"

namespace platform::web {

using Clock = std::chrono::steady_clock;

// A running thread's waits. Entering and leaving take no lock: the watcher reads `since`.
struct WorkerPool::Slot : threads::BlockingObserver {
    explicit Slot(WorkerPool& p) : pool(p) {}

    void EnterBlocking() noexcept override { since.store(Clock::now().time_since_epoch().count()); }
    void LeaveBlocking() noexcept override {
        since.store(0);
        // Counted as a long wait: no longer. (Should the watcher count it just after this, it
        // corrects itself at its next count.)
        if (counted.load()) {
            std::lock_guard lock(pool.mu_);
            if (counted.exchange(false)) --pool.long_waits_;
        }
    }

    WorkerPool& pool;
    std::atomic<Clock::rep> since{0};  // 0: not waiting
    std::atomic<bool> counted{false};  // among long_waits_; set under pool.mu_
};

WorkerPool::WorkerPool(size_t max_threads, size_t keep_threads, std::chrono::milliseconds idle_exit,
                       size_t cpu_threads)
    : max_threads_(max_threads ? max_threads : DefaultMaxThreads()),
      cpu_threads_(std::min(cpu_threads ? cpu_threads : DefaultCpuThreads(), max_threads_)),
      keep_threads_(std::min(keep_threads, max_threads_)),
      idle_exit_(idle_exit) {
    slots_.reserve(max_threads_);  // a starting thread never allocates to register
    watcher_ = std::thread(&WorkerPool::Watch, this);
}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock lock(mu_);
        stopping_ = true;
        cv_.notify_all();
        watch_cv_.notify_all();
        exited_cv_.wait(lock, [&] { return threads_ == 0; });
    }
    watcher_.join();
}

size_t WorkerPool::DefaultMaxThreads() {
    return std::max<size_t>(8, 4 * size_t{std::thread::hardware_concurrency()});
}

size_t WorkerPool::DefaultCpuThreads() {
    return std::max<size_t>(2, std::thread::hardware_concurrency());
}

void WorkerPool::SetErrorLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(mu_);
    log_ = std::move(log);
}

void WorkerPool::SetWaitGrace(std::chrono::microseconds grace) {
    std::lock_guard lock(mu_);
    grace_ = grace;
}

void WorkerPool::Submit(std::function<void()> task) noexcept {
    bool wake = false;
    {
        std::unique_lock lock(mu_);
        try {
            tasks_.push_back(std::move(task));
        } catch (const std::exception& e) {
            // Out of memory: nothing to queue it in. Reported; the caller's state stays as it
            // was.
            if (log_) log_(std::string("cannot queue a task: ") + e.what());
            return;
        }
        wake = StartThreadIfNeeded(lock);
    }
    // Woken after the lock is let go, so the thread does not wake only to wait for it.
    if (wake) cv_.notify_one();
}

void WorkerPool::Replenish() noexcept {
    bool wake = false;
    {
        std::unique_lock lock(mu_);
        wake = StartThreadIfNeeded(lock);
    }
    if (wake) cv_.notify_one();
}

bool WorkerPool::StartThreadIfNeeded(std::unique_lock<std::mutex>&) noexcept {
    if (tasks_.empty()) return false;
    if (idle_ >= tasks_.size() || threads_ >= max_threads_ || stopping_) return idle_ > 0;
    // Idle threads count as computing: they are about to take queued tasks.
    if (threads_ - long_waits_ >= cpu_threads_) {
        watch_cv_.notify_one();  // threads may be waiting: the watcher looks after the grace
        return idle_ > 0;
    }
    try {
        std::thread(&WorkerPool::Run, this).detach();
        ++threads_;
        peak_ = std::max(peak_, threads_);
        return false;
    } catch (const std::exception& e) {
        std::string text = std::string("cannot start a worker thread (") + e.what() + "); " +
                           std::to_string(threads_) + " threads serve the " +
                           std::to_string(tasks_.size()) + " waiting tasks";
        if (log_)
            log_(text);
        else
            std::cerr << text << std::endl;
        return idle_ > 0;
    }
}

void WorkerPool::CountLongWaits(Clock::time_point now) {
    const Clock::rep limit = (now - grace_).time_since_epoch().count();
    long_waits_ = 0;
    for (Slot* s : slots_) {
        const Clock::rep since = s->since.load();
        s->counted.store(since != 0 && since <= limit);
        if (s->counted.load()) ++long_waits_;
    }
}

void WorkerPool::Watch() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        CountLongWaits(Clock::now());
        if (tasks_.empty() || idle_ >= tasks_.size() || threads_ >= max_threads_) {
            watch_cv_.wait(lock);
            continue;
        }
        watch_cv_.wait_for(lock, grace_);
        if (stopping_) break;
        CountLongWaits(Clock::now());
        bool wake = false;
        for (;;) {
            const size_t before = threads_;
            wake = StartThreadIfNeeded(lock) || wake;
            if (threads_ == before) break;
        }
        if (wake) cv_.notify_all();
    }
}

size_t WorkerPool::ThreadCount() const {
    std::lock_guard lock(mu_);
    return threads_;
}

size_t WorkerPool::PeakThreads() const {
    std::lock_guard lock(mu_);
    return peak_;
}

size_t WorkerPool::Queued() const {
    std::lock_guard lock(mu_);
    return tasks_.size();
}

size_t WorkerPool::EndedThreads() const {
    std::lock_guard lock(mu_);
    return ended_;
}

size_t WorkerPool::BlockedThreads() const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(slots_.begin(), slots_.end(),
                                             [](const Slot* s) { return s->since.load() != 0; }));
}

void WorkerPool::Run() {
    Slot slot(*this);
    threads::SetThreadBlockingObserver(&slot);
    std::unique_lock lock(mu_);
    slots_.push_back(&slot);
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // Tasks handle their own errors; one that escapes must not end the process.
            }
            task = nullptr;
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        bool woke = cv_.wait_for(lock, idle_exit_, [&] { return !tasks_.empty() || stopping_; });
        --idle_;
        if (!woke && threads_ > keep_threads_) break;
    }
    std::erase(slots_, &slot);
    if (slot.counted.load()) --long_waits_;
    threads::SetThreadBlockingObserver(nullptr);
    --threads_;
    ++ended_;
    exited_cv_.notify_all();
}

}  // namespace platform::web
