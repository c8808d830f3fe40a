// The worker pool: its cap, its computing places, threads that end when idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/threads/blocking_call.h"
#include "platform/web/worker_pool.h"
#include "tests/web/test_support.h"

using platform::threads::BlockingCall;
using platform::web::WorkerPool;
using webtest::WaitUntilTrue;

namespace {

// Opens a gate once; also when an assertion leaves the test early, so no task waits forever
// (declared after the pool, it opens before the pool waits for its threads).
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    bool open = false;
    void Open() {
        if (!open) promise.set_value();
        open = true;
    }
    ~Gate() { Open(); }
};

}  // namespace

TEST(WorkerPoolTest, WorkBeyondTheCapWaitsForAThread) {
    constexpr size_t kCap = 3;
    constexpr int kTasks = 200;
    // One computing place: the tasks say they wait, so the cap is what stops them.
    WorkerPool pool(kCap, 1, std::chrono::seconds(30), 1);
    Gate gate;
    std::atomic<int> running{0}, most{0}, started{0};
    std::atomic<int> done{0};
    for (int i = 0; i < kTasks; ++i)
        pool.Submit([&] {
            int now = ++running;
            int seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            ++started;
            {
                BlockingCall waiting;
                gate.opened.wait();
            }
            --running;
            ++done;
        });
    // The first kCap run and hold their threads; the rest wait, none gets a thread of its own.
    ASSERT_TRUE(WaitUntilTrue([&] { return started == static_cast<int>(kCap); }));
    EXPECT_EQ(pool.ThreadCount(), kCap);
    EXPECT_EQ(pool.Queued(), kTasks - kCap);
    gate.Open();
    ASSERT_TRUE(WaitUntilTrue([&] { return done == kTasks; }));
    EXPECT_LE(most.load(), static_cast<int>(kCap));
    EXPECT_LE(pool.PeakThreads(), kCap);
}

TEST(WorkerPoolTest, IdleThreadsBeyondTheKeptOnesEndAndAreCounted) {
    constexpr size_t kThreads = 4;
    WorkerPool pool(kThreads, 1, std::chrono::milliseconds(20));
    Gate gate;
    std::atomic<size_t> started{0};
    for (size_t i = 0; i < kThreads; ++i)
        pool.Submit([&] {
            ++started;
            BlockingCall waiting;
            gate.opened.wait();
        });
    ASSERT_TRUE(WaitUntilTrue([&] { return started == kThreads; }));
    EXPECT_EQ(pool.EndedThreads(), 0u);
    gate.Open();
    EXPECT_TRUE(WaitUntilTrue([&] { return pool.ThreadCount() == 1; }));
    EXPECT_EQ(pool.EndedThreads(), kThreads - 1);
}

TEST(WorkerPoolTest, OneThreadTakesTasksStrictlyInOrderAndSurvivesAThrowingOne) {
    WorkerPool pool(1, 1);
    std::mutex mu;
    std::vector<int> order;
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i)
        pool.Submit([&, i] {
            {
                std::lock_guard lock(mu);
                order.push_back(i);
            }
            ++done;
            if (i == 10) throw std::runtime_error("escaped");
        });
    ASSERT_TRUE(WaitUntilTrue([&] { return done == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(pool.ThreadCount(), 1u);
}

TEST(WorkerPoolTest, ABurstOfComputingTasksGetsOnlyTheComputingPlaces) {
    constexpr size_t kComputing = 2;
    constexpr int kTasks = 50;
    WorkerPool pool(8, 1, std::chrono::seconds(30), kComputing);
    Gate gate;
    std::atomic<int> started{0}, done{0};
    for (int i = 0; i < kTasks; ++i)
        pool.Submit([&] {
            ++started;
            while (gate.opened.wait_for(std::chrono::milliseconds(1)) !=
                   std::future_status::ready) {
            }
            ++done;
        });
    // Threads start within Submit: once it returned, no more were started for the burst.
    EXPECT_EQ(pool.ThreadCount(), kComputing);
    ASSERT_TRUE(WaitUntilTrue([&] { return started == static_cast<int>(kComputing); }));
    EXPECT_EQ(pool.Queued(), static_cast<size_t>(kTasks) - kComputing);
    gate.Open();
    ASSERT_TRUE(WaitUntilTrue([&] { return done == kTasks; }));
    EXPECT_EQ(pool.PeakThreads(), kComputing);
}

TEST(WorkerPoolTest, AThreadThatSaysItWaitsLetsAnotherStartUpToTheCap) {
    // One computing place: a task queued behind one that waits still runs at once, as long as
    // the waiting one has said so (nested marks count once).
    std::promise<void> second_ran;
    std::future<void> second = second_ran.get_future();
    std::atomic<bool> first_waiting{false};
    std::promise<bool> first_saw;
    std::future<bool> first_result = first_saw.get_future();
    WorkerPool pool(4, 1, std::chrono::seconds(30), 1);  // after what its tasks use
    pool.Submit([&] {
        BlockingCall outer;
        BlockingCall inner;
        first_waiting = true;
        first_saw.set_value(second.wait_for(std::chrono::seconds(20)) ==
                            std::future_status::ready);
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return first_waiting.load(); }));
    EXPECT_EQ(pool.BlockedThreads(), 1u);
    pool.Submit([&] { second_ran.set_value(); });
    EXPECT_TRUE(first_result.get()) << "the second task waited for the first one's thread";
    EXPECT_EQ(pool.PeakThreads(), 2u);
    EXPECT_TRUE(WaitUntilTrue([&] { return pool.BlockedThreads() == 0; }));
}

TEST(WorkerPoolTest, WaitsShorterThanTheGraceStartNoThread) {
    constexpr size_t kComputing = 2;
    constexpr int kTasks = 20;
    WorkerPool pool(8, 1, std::chrono::seconds(30), kComputing);
    pool.SetWaitGrace(std::chrono::hours(1));
    Gate gate;
    std::atomic<int> waiting{0}, done{0};
    auto task = [&] {
        BlockingCall call;
        ++waiting;
        gate.opened.wait();
        ++done;
    };
    for (size_t i = 0; i < kComputing; ++i) pool.Submit(task);
    ASSERT_TRUE(WaitUntilTrue([&] { return waiting == static_cast<int>(kComputing); }));
    EXPECT_EQ(pool.BlockedThreads(), kComputing);
    // Every thread waits, but not for long yet: tasks queued now get no thread of their own.
    for (size_t i = kComputing; i < kTasks; ++i) pool.Submit(task);
    EXPECT_EQ(pool.ThreadCount(), kComputing);
    EXPECT_EQ(pool.Queued(), static_cast<size_t>(kTasks) - kComputing);
    gate.Open();
    ASSERT_TRUE(WaitUntilTrue([&] { return done == kTasks; }));
    EXPECT_EQ(pool.PeakThreads(), kComputing);
}

TEST(WorkerPoolTest, AMarkOnAThreadOfNoPoolChangesNothing) {
    std::promise<void> ran;
    WorkerPool pool(2, 1, std::chrono::seconds(30), 1);
    {
        BlockingCall waiting;
        EXPECT_EQ(pool.BlockedThreads(), 0u);
    }
    pool.Submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(WorkerPoolTest, ComputingPlacesNeverExceedTheCap) {
    WorkerPool pool(3, 1, std::chrono::seconds(30), 16);
    EXPECT_EQ(pool.CpuThreads(), 3u);
    EXPECT_GE(WorkerPool::DefaultCpuThreads(), 2u);
}
