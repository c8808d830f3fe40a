#pragma once
// How code running on a fiber waits for a signal from another thread without holding its
// thread. This layer knows nothing of fibers: the layer that runs them installs, once at
// start, the function that tells the calling code's way to wait. Code on a plain thread (and
// everything before the install) gets none and blocks its thread instead.
#include <functional>
#include <optional>

namespace platform::db {

struct FiberWait {
    // Suspends the calling fiber until wake(); returns at once when wake() came since the
    // last suspend, and may return early: the caller checks its condition again. Throws when
    // the fiber's work is cancelled (its session ended): the caller gives up what it waited
    // for and lets the exception through.
    std::function<void()> suspend;
    // Any thread, also while the waker holds its own locks (it must take none of the
    // waiter's).
    std::function<void()> wake;
};

// The way to wait for the calling code, or none when it runs on a plain thread.
using FiberWaitSource = std::optional<FiberWait> (*)();
void SetFiberWaitSource(FiberWaitSource source);
std::optional<FiberWait> CurrentFiberWait();

}  // namespace platform::db
