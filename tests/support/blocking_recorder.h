#pragma once
// Counts the waits the calling thread marks (platform/threads BlockingCall) while it lives;
// other threads may read the counts.
#include <atomic>

#include "platform/threads/blocking_call.h"

namespace test_support {

class BlockingRecorder : public platform::threads::BlockingObserver {
  public:
    BlockingRecorder() { platform::threads::SetThreadBlockingObserver(this); }
    ~BlockingRecorder() { platform::threads::SetThreadBlockingObserver(nullptr); }
    BlockingRecorder(const BlockingRecorder&) = delete;
    BlockingRecorder& operator=(const BlockingRecorder&) = delete;

    void EnterBlocking() noexcept override { ++entered; }
    void LeaveBlocking() noexcept override { ++left; }

    bool Inside() const { return entered > left; }

    std::atomic<int> entered{0};
    std::atomic<int> left{0};
};

}  // namespace test_support
