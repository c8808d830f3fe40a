/*
 * Counts nested blocking marks per thread, telling the observer only at the outermost mark's start
 * and end.
 */
#include "platform/threads/blocking_call.h"

namespace platform::threads {

namespace {
thread_local BlockingObserver* t_observer = nullptr;
thread_local unsigned t_depth = 0;
}  // namespace

void SetThreadBlockingObserver(BlockingObserver* observer) noexcept {
    t_observer = observer;
}

BlockingCall::BlockingCall() noexcept {
    if (t_depth++ == 0 && t_observer) {
        observer_ = t_observer;
        observer_->EnterBlocking();
    }
}

BlockingCall::~BlockingCall() {
    --t_depth;
    // Tests observer_, not depth, so an observer set mid-mark gets no unmatched LeaveBlocking.
    if (observer_) observer_->LeaveBlocking();
}

}  // namespace platform::threads
