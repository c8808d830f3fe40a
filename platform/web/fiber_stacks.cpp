/*
 * Hands out fixed-size fiber stacks, each an anonymous mapping whose lowest page is made
 * inaccessible as a guard, and keeps up to keep_ freed stacks for reuse. Allocate pops a kept
 * stack or maps a new one, and Deallocate pushes it back or unmaps it. In probe mode Deallocate
 * always unmaps the stack after measuring how deeply it was used. mu_ guards free_, in_use_ and
 * deepest_, and the mapping calls run outside it.
 */
#include "platform/web/fiber_stacks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <new>

namespace platform::web {

namespace {

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

// size_ is rounded up to whole pages: for example, 500000 with 4096-byte pages becomes 123 pages,
// 503808 bytes.
FiberStackPool::FiberStackPool(size_t size, size_t keep)
    : size_((size + PageSize() - 1) / PageSize() * PageSize()),
      keep_(keep),
      probe_(std::getenv("PORTAL_FIBER_STACK_PROBE") != nullptr) {}

FiberStackPool::~FiberStackPool() {
    // Only kept stacks are unmapped here; sc.size counts the guard page, so sp minus size is the
    // mapping's start.
    for (auto& sc : free_) munmap(static_cast<char*>(sc.sp) - sc.size, sc.size);
}

FiberStackPool& FiberStackPool::Instance() {
    // Never destroyed: a fiber may end during static destruction.
    static auto* pool = new FiberStackPool(kFiberStackSize, 64);
    return *pool;
}

boost::context::stack_context FiberStackPool::Allocate() {
    {
        std::lock_guard lock(mu_);
        if (!free_.empty()) {
            boost::context::stack_context sc = free_.back();
            free_.pop_back();
            ++in_use_;
            return sc;
        }
    }
    const size_t total = size_ + PageSize();  // the guard page lies below the stack
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    // If the guard cannot be set, the mapping is undone, so a stack without a guard is never
    // handed out.
    if (mprotect(base, PageSize(), PROT_NONE) != 0) {
        munmap(base, total);
        throw std::bad_alloc();
    }
    boost::context::stack_context sc;
    sc.size = total;
    // The stack grows down from sp, the mapping's end, toward the guard page at base.
    sc.sp = static_cast<char*>(base) + total;
    std::lock_guard lock(mu_);
    ++in_use_;
    return sc;
}

void FiberStackPool::Deallocate(boost::context::stack_context& sc) noexcept {
    char* base = static_cast<char*>(sc.sp) - sc.size;
    if (probe_) {
        // A fresh mapping is all zeros: the lowest byte written is the deepest use.
        const char* p = base + PageSize();
        const char* top = static_cast<const char*>(sc.sp);
        while (p < top && *p == 0) ++p;
        size_t used = static_cast<size_t>(top - p);
        std::lock_guard lock(mu_);
        --in_use_;
        if (used > deepest_) {
            deepest_ = used;
            std::cerr << "fiber stack: deepest use " << used << " of " << size_ << " bytes"
                      << std::endl;
        }
        munmap(base, sc.size);
        return;
    }
    {
        std::lock_guard lock(mu_);
        --in_use_;
        // Beyond keep_ kept stacks, the mapping goes back to the system, and the unmapping happens
        // outside the lock.
        if (free_.size() < keep_) {
            free_.push_back(sc);
            return;
        }
    }
    munmap(base, sc.size);
}

void FiberStackPool::ReleaseKeptPages() noexcept {
    std::lock_guard lock(mu_);
    for (const auto& sc : free_) {
        char* base = static_cast<char*>(sc.sp) - sc.size;
        // The guard page is left out, so it stays PROT_NONE; the rest reads as zeros afterwards
        // while the mapping stays.
        madvise(base + PageSize(), sc.size - PageSize(), MADV_DONTNEED);
    }
}

size_t FiberStackPool::InUse() const {
    std::lock_guard lock(mu_);
    return in_use_;
}

size_t FiberStackPool::Kept() const {
    std::lock_guard lock(mu_);
    return free_.size();
}

size_t FiberStackPool::DeepestUse() const {
    std::lock_guard lock(mu_);
    return deepest_;
}

}  // namespace platform::web
