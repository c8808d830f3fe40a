/*
 * Keeps the installed wait source in an atomic; the release store pairs with the acquire load, so
 * a reader sees the installed function whole.
 */
#include "platform/db/fiber_wait.h"

#include <atomic>

namespace platform::db {

namespace {
std::atomic<FiberWaitSource> g_source{nullptr};
}

void SetFiberWaitSource(FiberWaitSource source) {
    g_source.store(source, std::memory_order_release);
}

std::optional<FiberWait> CurrentFiberWait() {
    FiberWaitSource source = g_source.load(std::memory_order_acquire);
    return source ? source() : std::nullopt;
}

}  // namespace platform::db
