#include "platform/web/event_loop.h"

#include <cxxabi.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/context/fiber.hpp>
#include <stdexcept>

#include "platform/web/fiber_stacks.h"
#include "platform/web/session.h"

namespace platform::web {

namespace {
thread_local Session* t_current = nullptr;
}  // namespace

Session* CurrentSession() {
    return t_current;
}

namespace {

// Sets the calling thread's session, returning the one before. Never inlined (see
// CurrentSession()).
[[gnu::noinline]] Session* ExchangeCurrentSession(Session* session) {
    Session* previous = t_current;
    t_current = session;
    return previous;
}

// The C++ runtime keeps, per thread, the exceptions being handled (a stack of caught
// exceptions, used by catch blocks and rethrow) and the count of uncaught ones. A fiber that
// suspends inside a catch block (a handler showing an error dialog) and resumes on another
// thread, or after another fiber ran on this one, must find its own: the state is swapped in
// and out at every switch. Layout of libstdc++'s __cxa_eh_globals.
struct EhGlobals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};
static_assert(sizeof(EhGlobals) == 16, "libstdc++'s exception globals on x86-64 and AArch64");

[[gnu::noinline]] EhGlobals* ThreadEhGlobals() {
    return reinterpret_cast<EhGlobals*>(abi::__cxa_get_globals());
}

}  // namespace

CurrentSessionScope::CurrentSessionScope(Session* session) : previous_(t_current) {
    t_current = session;
}
CurrentSessionScope::~CurrentSessionScope() {
    t_current = previous_;
}

// The fiber of one activation of the session: made when an event arrives for an idle session,
// ended when no event is left (a session waiting for its user keeps it, suspended).
struct EventLoop::Activation {
    boost::context::fiber fiber;  // the suspended fiber, resumed by a worker thread
    boost::context::fiber sink;   // on the fiber: the worker thread to switch back to
    EhGlobals eh{nullptr, 0};     // the fiber's exception state while it is suspended
    bool in_fiber = false;

    explicit Activation(EventLoop* loop)
        : fiber(std::allocator_arg, PooledFiberStack{},
                [this, loop](boost::context::fiber&& worker) {
                    sink = std::move(worker);
                    in_fiber = true;
                    loop->FiberMain();
                    in_fiber = false;
                    return std::move(sink);
                }) {}
};

// Resumes a parked session at the deadline of its wait.
struct EventLoop::WakeTimer {
    explicit WakeTimer(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
};

EventLoop::EventLoop(Session& session, EventLoopHost& host, boost::asio::io_context& io)
    : session_(session), host_(host), io_(io) {}

EventLoop::~EventLoop() = default;

void EventLoop::Unwind() {
    if (activation_) {
        ended_ = true;
        while (activation_ && !ResumeFiber()) {
        }
        activation_.reset();
    }
}

void EventLoop::Post(std::function<void()> task) {
    Enqueue(QueuedTask{std::nullopt, std::move(task)});
}

void EventLoop::Enqueue(QueuedTask task) {
    {
        std::lock_guard lock(mu_);
        if (finished_) return;
        queue_.push_back(std::move(task));
        if (state_ == RunState::kQueued || state_ == RunState::kRunning) return;
        if (state_ == RunState::kParked && waits_notice_) return;  // runs after the notice
        state_ = RunState::kQueued;
    }
    host_.ScheduleActivation();
}

void EventLoop::Wake() {
    {
        std::lock_guard lock(mu_);
        if (state_ != RunState::kParked) return;
        state_ = RunState::kQueued;
    }
    host_.ScheduleActivation();
}

// On a worker thread: runs the session's fiber until it has no event left (it ends) or waits
// for one (it parks). Whether to park is decided here, after the fiber has switched out, so
// that a resume never races with the fiber still switching.
void EventLoop::Activate() {
    {
        std::lock_guard lock(mu_);
        state_ = RunState::kRunning;
    }
    for (;;) {
        if (!activation_) {
            try {
                activation_ = std::make_unique<Activation>(this);
            } catch (const std::exception& e) {
                // No memory for a stack: the events stay queued and are tried again shortly;
                // the page keeps its busy state meanwhile.
                host_.LogError(std::string("cannot start a session fiber: ") + e.what());
                std::lock_guard lock(mu_);
                state_ = RunState::kParked;
                wake_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
        }
        bool ended_fiber = activation_ && ResumeFiber();
        if (ended_fiber) activation_.reset();
        std::lock_guard lock(mu_);
        if (activation_ || state_ == RunState::kParked) {
            // Suspended in a wait (or no fiber could be made): park unless already woken. A
            // blocking call is woken only by tasks queued after those it keeps for later.
            const bool resume = waits_notice_ ? notified_ : queue_.size() > kept_;
            if (activation_ &&
                (resume || ended_ || (wake_at_ && std::chrono::steady_clock::now() >= *wake_at_)))
                continue;
            state_ = RunState::kParked;
            if (wake_at_) {
                if (!wake_timer_) wake_timer_ = std::make_unique<WakeTimer>(io_);
                wake_timer_->timer.expires_at(*wake_at_);
                std::weak_ptr<Session> weak = session_.weak_from_this();
                wake_timer_->timer.async_wait([weak, this](const boost::system::error_code& ec) {
                    if (ec) return;
                    if (auto keep = weak.lock()) Wake();  // the session holds its loop
                });
            }
            if (!activation_) wake_at_.reset();
            return;
        }
        if (finished_ || (queue_.empty() && !ended_)) {
            state_ = RunState::kIdle;
            return;
        }
    }
}

// Switches to the fiber until it suspends or ends (true when it ended).
bool EventLoop::ResumeFiber() {
    EhGlobals* eh = ThreadEhGlobals();
    const EhGlobals thread_eh = *eh;
    *eh = activation_->eh;
    Session* previous = ExchangeCurrentSession(&session_);
    activation_->fiber = std::move(activation_->fiber).resume();
    ExchangeCurrentSession(previous);
    activation_->eh = *eh;
    *eh = thread_eh;
    return !activation_->fiber;
}

// On the fiber: back to the worker thread until resumed (perhaps on another thread).
[[gnu::noinline]] void EventLoop::Suspend() {
    activation_->sink = std::move(activation_->sink).resume();
}

void EventLoop::FiberMain() {
    try {
        Drain();
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (const SessionEnded&) {
    } catch (const std::exception& e) {
        host_.LogError(std::string("session events stopped: ") + e.what());
    } catch (...) {
        host_.LogError("session events stopped: unknown error");
    }
}

bool EventLoop::PostClientEvent(ClientEvent event) {
    {
        std::lock_guard lock(mu_);
        if (queue_.size() >= kMaxQueuedEvents) return false;
    }
    Enqueue(QueuedTask{std::move(event), {}});
    return true;
}

void EventLoop::Drain() {
    for (;;) {
        if (ended_) {
            {
                std::lock_guard lock(mu_);
                queue_.clear();
            }
            if (!torn_down_) {
                torn_down_ = true;
                wake_timer_.reset();  // the fiber ends: no wait left to time
                event_depth_ = 0;
                host_.Teardown();
            }
            std::lock_guard lock(mu_);
            finished_ = true;
            return;
        }
        std::optional<QueuedTask> task;
        {
            std::lock_guard lock(mu_);
            if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (task) {
            RunTask(*task);
            continue;
        }
        host_.FlushPages();
        std::lock_guard lock(mu_);
        if (queue_.empty() && !ended_) return;  // Activate decides, under the lock, to stop
    }
}

void EventLoop::RunTask(QueuedTask& task) {
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(event_depth_);
    try {
        if (task.event)
            host_.DispatchClientEvent(*task.event);
        else
            task.task();
    } catch (const SessionEnded&) {
        if (event_depth_ > 1) throw;
    } catch (const std::exception& e) {
        host_.ReportHandlerError(e.what(), where_);
    } catch (...) {
        host_.ReportHandlerError("unknown error", where_);
    }
    if (event_depth_ == 1 && !ended_) host_.FreeReleased();
    // Events kept while a blocking call of this task waited run next: they act only on what
    // the page shows now (the handler may have changed it since the last render).
    if (waited_) {
        waited_ = false;
        host_.FlushPages();
    }
}

bool EventLoop::Wait(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline,
                     const WaitScope& scope) {
    if (CurrentSession() != &session_ || !activation_ || !activation_->in_fiber)
        throw std::logic_error("blocking call outside its session");
    host_.FlushPages();
    struct Waited {
        bool& flag;
        ~Waited() { flag = true; }
    } waited{waited_};
    bool unsent = false;  // something ran since the last render
    for (;;) {
        if (ended_) throw SessionEnded{};
        if (done()) return true;
        bool refuse = false;
        std::optional<QueuedTask> task = TakeNestable(scope, refuse);
        if (task && refuse) {
            host_.Refuse(*task->event);
            unsent = true;
            continue;
        }
        if (task) {
            std::string where = where_;
            RunTask(*task);
            where_ = where;
            unsent = true;
            continue;
        }
        if (unsent) {
            host_.FlushPages();
            unsent = false;
            continue;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
        wake_at_ = deadline;
        Suspend();
        wake_at_.reset();
    }
}

// The first queued task that may run nested in this wait (refuse set when it is a page event to
// refuse instead); the others keep their places. With none, notes how many are kept, so that
// only a newer task resumes the parked wait.
std::optional<EventLoop::QueuedTask> EventLoop::TakeNestable(const WaitScope& scope, bool& refuse) {
    std::lock_guard lock(mu_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        const Nesting n = NestingOf(*it, scope);
        if (n == Nesting::kKeep) continue;
        refuse = n == Nesting::kRefuse;
        QueuedTask task = std::move(*it);
        queue_.erase(it);
        return task;
    }
    kept_ = queue_.size();
    return std::nullopt;
}

EventLoop::Nesting EventLoop::NestingOf(const QueuedTask& task, const WaitScope& scope) const {
    const bool room = event_depth_ < kMaxNestedEvents;
    if (!task.event) return room ? Nesting::kRun : Nesting::kKeep;
    const ClientEvent& ev = *task.event;
    // Answers and greetings run no handler. Closing a popup (its frame's button) ends the
    // waits that belong to it, a dialog of its own handler's included, and nests at most once
    // per open popup. These run in every wait, at the bound too.
    if (ev.kind == "dlg" || ev.kind == "toast" || ev.kind == "hello" || ev.kind == "popup")
        return Nesting::kRun;
    if (!host_.InScope(ev, scope)) return Nesting::kKeep;
    return room ? Nesting::kRun : Nesting::kRefuse;
}

bool EventLoop::OnOwnFiber() const {
    return CurrentSession() == &session_ && activation_ && activation_->in_fiber;
}

bool EventLoop::SuspendUntilNotified(std::chrono::steady_clock::time_point deadline) {
    if (!OnOwnFiber()) throw std::logic_error("fiber wait outside its session");
    for (;;) {
        if (ended_) throw SessionEnded{};
        {
            std::lock_guard lock(mu_);
            if (notified_) {
                notified_ = false;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            waits_notice_ = true;
        }
        wake_at_ = deadline;
        Suspend();
        wake_at_.reset();
        std::lock_guard lock(mu_);
        waits_notice_ = false;
    }
}

void EventLoop::Notify() {
    {
        std::lock_guard lock(mu_);
        notified_ = true;
        // Still running (about to park): Activate sees notified_ and resumes it at once.
        if (state_ != RunState::kParked || !waits_notice_) return;
        state_ = RunState::kQueued;
    }
    host_.ScheduleActivation();
}

// The queued events of pages no longer attached go at once: they would be dropped at their
// turn anyway, and a closed page's flood must not fill the queue against the pages still open.
void EventLoop::DropQueuedEvents(const std::vector<uint64_t>& sockets) {
    if (sockets.empty()) return;
    std::lock_guard lock(mu_);
    const size_t before = queue_.size();
    std::erase_if(queue_, [&](const QueuedTask& t) {
        return t.event &&
               std::find(sockets.begin(), sockets.end(), t.event->socket) != sockets.end();
    });
    // A parked wait is woken by tasks beyond those it keeps: count fewer kept rather than miss
    // a newer task (a spurious wake only looks again).
    kept_ -= std::min(kept_, before - queue_.size());
}

void EventLoop::WakeToEnd() {
    {
        std::lock_guard lock(mu_);
        if (state_ == RunState::kQueued || state_ == RunState::kRunning) return;
        state_ = RunState::kQueued;
    }
    host_.ScheduleActivation();
}

}  // namespace platform::web
