#pragma once
// Threads for running session events. A task never waits for a free thread: when every thread
// is busy (some may be held by a handler waiting in a dialog) a new one is started, so one
// blocked session never delays another. Threads idle for a while end, down to a minimum.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::web {

class WorkerPool {
  public:
    explicit WorkerPool(size_t keep_threads = 4,
                        std::chrono::milliseconds idle_exit = std::chrono::seconds(30));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> task);
    size_t ThreadCount() const;

  private:
    void Run();

    const size_t keep_threads_;
    const std::chrono::milliseconds idle_exit_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable exited_cv_;
    std::deque<std::function<void()>> tasks_;
    size_t threads_ = 0;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace platform::web
