#pragma once
// What the pages of one client address make the server hold and do, shared by all of them:
// the bytes handed to their connections and not yet written (outgoing), and a budget of the
// bytes they may upload per second (each message read costs the server CPU to inflate and parse).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::web {

// Bytes per second with a burst: what a reader may take, and how long it must wait when it took
// more.
class ByteRate {
  public:
    using Clock = std::chrono::steady_clock;
    ByteRate(size_t per_second, size_t burst) : per_second_(per_second), burst_(burst) {}
    // Takes `bytes`; the wait before the next read (zero while within the budget).
    Clock::duration Take(size_t bytes, Clock::time_point now = Clock::now());
    // The wait before the next read, taking nothing.
    Clock::duration Wait(Clock::time_point now = Clock::now()) { return Take(0, now); }
    // True when the budget is whole again (nothing to remember).
    bool Full(Clock::time_point now = Clock::now());

  private:
    void Refill(Clock::time_point now);
    double per_second_;
    double burst_;
    double tokens_ = burst_;
    Clock::time_point at_ = Clock::now();
};

// One client address's share, held by each of its open pages.
class AddressAccount {
  public:
    AddressAccount(std::atomic<int64_t>& all_queued, size_t read_per_second, size_t read_burst)
        : all_queued_(all_queued), read_(read_per_second, read_burst) {}
    void AddQueued(int64_t bytes) {
        queued_.fetch_add(bytes, std::memory_order_relaxed);
        all_queued_.fetch_add(bytes, std::memory_order_relaxed);
    }
    size_t Queued() const {
        return static_cast<size_t>(std::max<int64_t>(0, queued_.load(std::memory_order_relaxed)));
    }
    ByteRate::Clock::duration TakeRead(size_t bytes) {
        std::lock_guard lock(mu_);
        return read_.Take(bytes);
    }
    ByteRate::Clock::duration ReadWait() {
        std::lock_guard lock(mu_);
        return read_.Wait();
    }
    bool Idle() {
        std::lock_guard lock(mu_);
        return queued_.load(std::memory_order_relaxed) == 0 && read_.Full();
    }

  private:
    std::atomic<int64_t>& all_queued_;
    std::atomic<int64_t> queued_{0};
    std::mutex mu_;
    ByteRate read_;
};

class ClientBudgets {
  public:
    ClientBudgets(size_t read_per_second, size_t read_burst)
        : read_per_second_(read_per_second), read_burst_(read_burst) {}
    // The account of an address (kept while a page holds it or its budget is spent).
    std::shared_ptr<AddressAccount> Open(const std::string& address);
    // Outgoing bytes handed to pages and not yet written: in all, and of one address.
    size_t Queued() const;
    size_t Queued(const std::string& address) const;
    // Reads of a page put off because its budget (or its address's) was spent.
    void CountPausedRead() { paused_reads_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t PausedReads() const { return paused_reads_.load(std::memory_order_relaxed); }

  private:
    const size_t read_per_second_;
    const size_t read_burst_;
    std::atomic<int64_t> queued_{0};
    std::atomic<uint64_t> paused_reads_{0};
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<AddressAccount>> accounts_;
    size_t prune_at_ = 1024;
};

}  // namespace platform::web
