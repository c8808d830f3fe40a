#pragma once
// Stacks of the session fibers: a fixed size with a guard page below, so that an overflow
// faults at once instead of writing over other memory. Freed stacks are kept for reuse (up to
// a number), which saves the mmap/mprotect/munmap of every activation.
//
// With PORTAL_FIBER_STACK_PROBE set in the environment, stacks are never reused and each
// freed one is scanned for the deepest byte it used; a new deepest use is written to standard
// error (for choosing kFiberStackSize).
#include <boost/context/stack_context.hpp>
#include <cstddef>
#include <mutex>
#include <vector>

namespace platform::web {

// Usable size of a fiber stack. The deepest use measured across the test suites (reports to
// PDF with Pango and cairo, Firebird, JSON, the HTTP client) is noted in the README.
constexpr size_t kFiberStackSize = 512 * 1024;

class FiberStackPool {
  public:
    FiberStackPool(size_t size, size_t keep);
    ~FiberStackPool();
    FiberStackPool(const FiberStackPool&) = delete;
    FiberStackPool& operator=(const FiberStackPool&) = delete;

    // The process's pool of kFiberStackSize stacks.
    static FiberStackPool& Instance();

    boost::context::stack_context Allocate();  // std::bad_alloc when no memory is left
    void Deallocate(boost::context::stack_context& sc) noexcept;
    // Gives the pages of the kept stacks back to the system (they read as zeros when next
    // used); the mappings stay for reuse. Called when sessions have ended, so that a burst
    // leaves no stacks' worth of resident memory behind.
    void ReleaseKeptPages() noexcept;

    size_t InUse() const;
    size_t Kept() const;
    size_t DeepestUse() const;

  private:
    const size_t size_;
    const size_t keep_;
    const bool probe_;
    mutable std::mutex mu_;
    std::vector<boost::context::stack_context> free_;
    size_t in_use_ = 0;
    size_t deepest_ = 0;
};

// The allocator handed to boost::context::fiber: a handle on the process's pool.
struct PooledFiberStack {
    boost::context::stack_context allocate() { return FiberStackPool::Instance().Allocate(); }
    void deallocate(boost::context::stack_context& sc) noexcept {
        FiberStackPool::Instance().Deallocate(sc);
    }
};

}  // namespace platform::web
