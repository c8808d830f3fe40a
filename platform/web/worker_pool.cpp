#include "platform/web/worker_pool.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace platform::web {

WorkerPool::WorkerPool(size_t max_threads, size_t keep_threads, std::chrono::milliseconds idle_exit,
                       size_t cpu_threads)
    : max_threads_(max_threads ? max_threads : DefaultMaxThreads()),
      cpu_threads_(std::min(cpu_threads ? cpu_threads : DefaultCpuThreads(), max_threads_)),
      keep_threads_(std::min(keep_threads, max_threads_)),
      idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    cv_.notify_all();
    exited_cv_.wait(lock, [&] { return threads_ == 0; });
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
    if (threads_ - blocked_ >= cpu_threads_) return idle_ > 0;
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
    return blocked_;
}

void WorkerPool::EnterBlocking() noexcept {
    bool wake = false;
    {
        std::unique_lock lock(mu_);
        ++blocked_;
        wake = StartThreadIfNeeded(lock);
    }
    if (wake) cv_.notify_one();
}

void WorkerPool::LeaveBlocking() noexcept {
    std::lock_guard lock(mu_);
    --blocked_;
}

void WorkerPool::Run() {
    threads::SetThreadBlockingObserver(this);
    std::unique_lock lock(mu_);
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
    --threads_;
    ++ended_;
    exited_cv_.notify_all();
}

}  // namespace platform::web
