#include "platform/web/worker_pool.h"

namespace platform::web {

WorkerPool::WorkerPool(size_t keep_threads, std::chrono::milliseconds idle_exit)
    : keep_threads_(keep_threads), idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    cv_.notify_all();
    exited_cv_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::Submit(std::function<void()> task) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size()) {
        cv_.notify_one();
        return;
    }
    ++threads_;
    std::thread(&WorkerPool::Run, this).detach();
}

size_t WorkerPool::ThreadCount() const {
    std::lock_guard lock(mu_);
    return threads_;
}

void WorkerPool::Run() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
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
    exited_cv_.notify_all();
}

}  // namespace platform::web
