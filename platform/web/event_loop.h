#pragma once
// The queue of a session's events and the fiber that runs them, one at a time. A blocking call
// (Wait) runs nested only what its scope lets run (see "While a handler waits" in README.md),
// bounded by kMaxNestedEvents, and suspends the fiber while nothing of that is queued. What the
// events act on belongs to the session, the loop's host (EventLoopHost).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "platform/web/page/client_event.h"

namespace platform::web {

class Session;

// Thrown out of a blocking call when its session ends, to unwind the waiting handler. It is not a
// std::exception so that handlers catching std::exception do not swallow it.
struct SessionEnded {};

// What a blocking call lets run nested besides dialog answers, popup closes, greetings and
// server tasks.
struct WaitScope {
    enum Kind { kAnswers, kPopup, kPage } kind = kAnswers;
    std::string popup;  // kPopup: its own controls (and of popups opened over it)
};

// What the loop asks of the session whose events it runs. Called on the session's fiber, except
// ScheduleActivation (any thread).
class EventLoopHost {
  public:
    // Handles an event of a browser page (one of a page no longer attached is only dropped).
    virtual void DispatchClientEvent(const ClientEvent& event) = 0;
    // After the outermost task: frees the instances released while it ran.
    virtual void FreeReleased() = 0;
    // Renders the session's state and sends it to the pages when it changed.
    virtual void FlushPages() = 0;
    // The session ended: frees what it holds.
    virtual void Teardown() = 0;
    virtual void ReportHandlerError(const std::string& what, const std::string& where) = 0;
    virtual void LogError(const std::string& line) = 0;
    // Whether a page event belongs to the scope of a wait.
    virtual bool InScope(const ClientEvent& event, const WaitScope& scope) const = 0;
    // A page event refused at the nesting bound: logged and acknowledged to its page.
    virtual void Refuse(const ClientEvent& event) = 0;
    // Has EventLoop::Activate run on a worker thread, keeping the host alive until then.
    virtual void ScheduleActivation() = 0;

  protected:
    ~EventLoopHost() = default;
};

class EventLoop {
  public:
    // `session` is the session CurrentSession() names while the fiber runs; `io` runs the timer
    // that resumes a wait at its deadline.
    EventLoop(Session& session, EventLoopHost& host, boost::asio::io_context& io);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    static constexpr size_t kMaxQueuedEvents = 1000;
    // Events running at once on a session's fiber, the outermost included: beyond it a page
    // event that would nest is refused (logged, acknowledged to its page) and a server task
    // stays queued until a wait returns. Deep enough for the screens' own chains (a dialog in
    // a popup opened from a modal form); small enough for the fiber's stack (see README).
    static constexpr int kMaxNestedEvents = 8;

    // Queues a task of the server (any thread).
    void Post(std::function<void()> task);
    // Queues an event of a browser page; false when kMaxQueuedEvents wait already (any thread).
    bool PostClientEvent(ClientEvent event);
    // The queued events of these pages go at once (any thread).
    void DropQueuedEvents(const std::vector<uint64_t>& sockets);

    // On the session's fiber: runs nested what `scope` lets run until done() holds, the deadline
    // passes (false) or the session ends (throws SessionEnded).
    bool Wait(const std::function<bool()>& done,
              std::optional<std::chrono::steady_clock::time_point> deadline,
              const WaitScope& scope);
    // On the session's fiber: suspends, running nothing, until Notify(), the deadline (false) or
    // the end (throws SessionEnded).
    bool SuspendUntilNotified(std::chrono::steady_clock::time_point deadline);
    void Notify();  // any thread
    bool OnOwnFiber() const;
    // Events running now on the fiber, the outermost included.
    int Depth() const { return event_depth_; }
    // Form, control and event of the running handler, for error reports: the host sets it while
    // it dispatches; a nested task's value is undone when it returns.
    std::string& Where() { return where_; }

    // Marks the end; false when it was marked already. The host then closes its pages and calls
    // WakeToEnd, which has the fiber unwind its waits and tear the session down.
    bool MarkEnded() { return !ended_.exchange(true); }
    void WakeToEnd();
    bool Ended() const { return ended_; }
    // Torn down: tasks posted now are dropped.
    bool Finished() const { return finished_; }

    // On a worker thread (ScheduleActivation): runs the fiber until it has no task left or waits.
    void Activate();
    // For the host's destructor, while what the handlers use still exists: a fiber still
    // suspended (the session was dropped without End) unwinds, so its stack and what the waiting
    // handlers hold are freed.
    void Unwind();

  private:
    struct Activation;
    struct WakeTimer;
    // A queued task: an event of a browser page, or a task of the server (a timer, the
    // session's start, a test's probe).
    struct QueuedTask {
        std::optional<ClientEvent> event;
        std::function<void()> task;
    };
    enum class Nesting { kRun, kRefuse, kKeep };
    // idle: no fiber; queued: waiting for a worker thread; running: a thread runs the fiber;
    // parked: the fiber waits in Wait for an event, the end or wake_at_.
    enum class RunState { kIdle, kQueued, kRunning, kParked };

    bool ResumeFiber();
    void FiberMain();
    void Suspend();
    void Wake();
    void Enqueue(QueuedTask task);
    void Drain();
    void RunTask(QueuedTask& task);
    std::optional<QueuedTask> TakeNestable(const WaitScope& scope, bool& refuse);
    Nesting NestingOf(const QueuedTask& task, const WaitScope& scope) const;

    Session& session_;
    EventLoopHost& host_;
    boost::asio::io_context& io_;

    // Event queue, shared with the threads that post.
    mutable std::mutex mu_;
    std::deque<QueuedTask> queue_;
    // Tasks queued when a blocking call last found none it may run: it is resumed only when
    // more arrive.
    size_t kept_ = 0;
    RunState state_ = RunState::kIdle;
    std::unique_ptr<Activation> activation_;
    std::optional<std::chrono::steady_clock::time_point> wake_at_;
    std::unique_ptr<WakeTimer> wake_timer_;
    bool notified_ = false;      // Notify() came since the last SuspendUntilNotified
    bool waits_notice_ = false;  // parked in SuspendUntilNotified: events do not resume it
    std::atomic<bool> ended_{false};
    std::atomic<bool> finished_{false};
    bool torn_down_ = false;
    int event_depth_ = 0;
    bool waited_ = false;  // a blocking call of the running task has returned
    std::string where_;
};

// The session whose events the calling thread runs, or nullptr. Never inlined: a fiber may
// resume on another thread, so the thread's value must be read afresh at every call.
[[gnu::noinline]] Session* CurrentSession();

// Binds a session to the calling thread for the scope's lifetime.
class CurrentSessionScope {
  public:
    explicit CurrentSessionScope(Session* session);
    ~CurrentSessionScope();
    CurrentSessionScope(const CurrentSessionScope&) = delete;
    CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

  private:
    Session* previous_;
};

}  // namespace platform::web
