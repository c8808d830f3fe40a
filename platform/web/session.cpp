#include "platform/web/session.h"

#include <cxxabi.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/context/fiber.hpp>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/web/application.h"
#include "platform/web/control.h"
#include "platform/web/controls.h"
#include "platform/web/fiber_stacks.h"
#include "platform/web/form.h"
#include "platform/web/render.h"

namespace platform::web {

namespace {
thread_local Session* t_current = nullptr;

int64_t NowTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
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
struct Session::Activation {
    boost::context::fiber fiber;  // the suspended fiber, resumed by a worker thread
    boost::context::fiber sink;   // on the fiber: the worker thread to switch back to
    EhGlobals eh{nullptr, 0};     // the fiber's exception state while it is suspended
    bool in_fiber = false;

    explicit Activation(Session* s)
        : fiber(std::allocator_arg, PooledFiberStack{}, [this, s](boost::context::fiber&& worker) {
              sink = std::move(worker);
              in_fiber = true;
              s->FiberMain();
              in_fiber = false;
              return std::move(sink);
          }) {}
};

// Resumes a parked session at the deadline of its wait.
struct Session::WakeTimer {
    explicit WakeTimer(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
};

Session::Session(Application& app, std::string id, std::string origin_address)
    : app_(app),
      id_(std::move(id)),
      origin_address_(std::move(origin_address)),
      downloads_(app.Config().downloads_root),
      timers_(app.Io()),
      last_activity_(NowTicks()),
      last_user_event_(NowTicks()) {}

Session::~Session() {
    // A fiber still suspended (the session was dropped without End) unwinds here, so its
    // stack and what the waiting handlers hold are freed.
    if (activation_) {
        ended_ = true;
        while (activation_ && !ResumeFiber()) {
        }
        activation_.reset();
    }
}

std::string Session::Id() const {
    std::lock_guard lock(id_mu_);
    return id_;
}

// ---------------------------------------------------------------- registry

void Session::Release(void* instance) {
    if (registry_.Release(instance) && event_depth_ == 0) FreeReleased();
}

void Session::FreeReleased() {
    registry_.FreeReleased([this](Form& f) { BeforeFormDestroyed(f); });
}

// A form about to be freed runs its OnDestroy and leaves the pages.
void Session::BeforeFormDestroyed(Form& form) {
    Form* f = &form;
    if (f->OnDestroy) {
        try {
            f->OnDestroy();
        } catch (const std::exception& e) {
            ReportHandlerError(e.what(), f->Name() + " OnDestroy");
        } catch (const SessionEnded&) {
        }
    }
    pages_.Forget(f);
}

// ---------------------------------------------------------------- events

void Session::Post(std::function<void()> task) {
    Enqueue(QueuedTask{std::nullopt, std::move(task)});
}

void Session::Enqueue(QueuedTask task) {
    {
        std::lock_guard lock(mu_);
        if (finished_) return;
        queue_.push_back(std::move(task));
        if (state_ == RunState::kQueued || state_ == RunState::kRunning) return;
        if (state_ == RunState::kParked && waits_notice_) return;  // runs after the notice
        state_ = RunState::kQueued;
    }
    Schedule();
}

void Session::Schedule() {
    app_.Workers().Submit([self = shared_from_this()] { self->Activate(); });
}

void Session::Wake() {
    {
        std::lock_guard lock(mu_);
        if (state_ != RunState::kParked) return;
        state_ = RunState::kQueued;
    }
    Schedule();
}

// On a worker thread: runs the session's fiber until it has no event left (it ends) or waits
// for one (it parks). Whether to park is decided here, after the fiber has switched out, so
// that a resume never races with the fiber still switching.
void Session::Activate() {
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
                app_.LogError(std::string("cannot start a session fiber: ") + e.what());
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
                if (!wake_timer_) wake_timer_ = std::make_unique<WakeTimer>(app_.Io());
                wake_timer_->timer.expires_at(*wake_at_);
                std::weak_ptr<Session> weak = weak_from_this();
                wake_timer_->timer.async_wait([weak](const boost::system::error_code& ec) {
                    if (ec) return;
                    if (auto self = weak.lock()) self->Wake();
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
bool Session::ResumeFiber() {
    EhGlobals* eh = ThreadEhGlobals();
    const EhGlobals thread_eh = *eh;
    *eh = activation_->eh;
    Session* previous = ExchangeCurrentSession(this);
    activation_->fiber = std::move(activation_->fiber).resume();
    ExchangeCurrentSession(previous);
    activation_->eh = *eh;
    *eh = thread_eh;
    return !activation_->fiber;
}

// On the fiber: back to the worker thread until resumed (perhaps on another thread).
[[gnu::noinline]] void Session::Suspend() {
    activation_->sink = std::move(activation_->sink).resume();
}

void Session::FiberMain() {
    try {
        Drain();
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (const SessionEnded&) {
    } catch (const std::exception& e) {
        app_.LogError(std::string("session events stopped: ") + e.what());
    } catch (...) {
        app_.LogError("session events stopped: unknown error");
    }
}

bool Session::PostClientEvent(ClientEvent event) {
    Touch();
    if (event.kind != "hello") last_user_event_ = last_activity_.load();
    {
        std::lock_guard lock(mu_);
        if (queue_.size() >= kMaxQueuedEvents) return false;
    }
    Enqueue(QueuedTask{std::move(event), {}});
    return true;
}

void Session::Drain() {
    for (;;) {
        if (ended_) {
            {
                std::lock_guard lock(mu_);
                queue_.clear();
            }
            if (!torn_down_) Teardown();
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
        Flush();
        std::lock_guard lock(mu_);
        if (queue_.empty() && !ended_) return;  // Activate decides, under the lock, to stop
    }
}

void Session::RunTask(QueuedTask& task) {
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    } depth(event_depth_);
    try {
        if (task.event)
            DispatchClientEvent(*task.event);
        else
            task.task();
    } catch (const SessionEnded&) {
        if (event_depth_ > 1) throw;
    } catch (const std::exception& e) {
        ReportHandlerError(e.what(), where_);
    } catch (...) {
        ReportHandlerError("unknown error", where_);
    }
    if (event_depth_ == 1 && !ended_) FreeReleased();
    // Events kept while a blocking call of this task waited run next: they act only on what
    // the page shows now (the handler may have changed it since the last render).
    if (waited_) {
        waited_ = false;
        Flush();
    }
}

bool Session::WaitUntil(const std::function<bool()>& done,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
    return Wait(done, deadline, WaitScope{});
}

bool Session::Wait(const std::function<bool()>& done,
                   std::optional<std::chrono::steady_clock::time_point> deadline,
                   const WaitScope& scope) {
    if (CurrentSession() != this || !activation_ || !activation_->in_fiber)
        throw std::logic_error("blocking call outside its session");
    Flush();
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
            Refuse(*task->event);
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
            Flush();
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
std::optional<Session::QueuedTask> Session::TakeNestable(const WaitScope& scope, bool& refuse) {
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

Session::Nesting Session::NestingOf(const QueuedTask& task, const WaitScope& scope) const {
    const bool room = event_depth_ < kMaxNestedEvents;
    if (!task.event) return room ? Nesting::kRun : Nesting::kKeep;
    const ClientEvent& ev = *task.event;
    // Answers and greetings run no handler. Closing a popup (its frame's button) ends the
    // waits that belong to it, a dialog of its own handler's included, and nests at most once
    // per open popup. These run in every wait, at the bound too.
    if (ev.kind == "dlg" || ev.kind == "toast" || ev.kind == "hello" || ev.kind == "popup")
        return Nesting::kRun;
    if (!InScope(ev, scope)) return Nesting::kKeep;
    return room ? Nesting::kRun : Nesting::kRefuse;
}

bool Session::InScope(const ClientEvent& ev, const WaitScope& scope) const {
    if (scope.kind == WaitScope::kPage) return true;
    if (scope.kind == WaitScope::kAnswers) return false;
    return pages_.InPopup(ev, scope.popup);
}

void Session::Refuse(const ClientEvent& ev) {
    app_.LogError("event refused: " + std::to_string(event_depth_) + " events nest already (" +
                  ev.kind + " " + ev.id.substr(0, 80) + ")");
    sender_.Acknowledge(ev);
}

bool Session::OnOwnFiber() const {
    return CurrentSession() == this && activation_ && activation_->in_fiber;
}

bool Session::SuspendUntilNotified(std::chrono::steady_clock::time_point deadline) {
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

void Session::Notify() {
    {
        std::lock_guard lock(mu_);
        notified_ = true;
        // Still running (about to park): Activate sees notified_ and resumes it at once.
        if (state_ != RunState::kParked || !waits_notice_) return;
        state_ = RunState::kQueued;
    }
    Schedule();
}

void Session::DispatchClientEvent(const ClientEvent& ev) {
    // Events nest while a handler waits: each one restores the connection of the one it
    // interrupted.
    struct EventSocket {
        uint64_t& current;
        uint64_t previous;
        ~EventSocket() { current = previous; }
    } event_socket{event_socket_, event_socket_};
    event_socket_ = ev.socket;
    // A page closed meanwhile (or left behind by a renewed id) no longer acts on the session.
    if (!sender_.Acknowledge(ev)) return;
    if (ev.kind == "hello") return;
    pages_.ApplyValues(ev);
    if (ev.kind == "values") return;
    if (ev.kind == "dlg" || ev.kind == "toast") {
        try {
            dialogs_.Close(std::stoull(ev.id));
        } catch (const std::exception&) {
        }
        return;
    }
    pages_.Dispatch(ev, where_);
}

// ---------------------------------------------------------------- pages and popups

void Session::ShowPage(Form& form) {
    pages_.ShowPage(form);
}

void Session::ShowPageModal(Form& form) {
    pages_.AddModal(form);
    pages_.ShowPage(form);
    Wait([&] { return !pages_.ModalOpen(form); }, std::nullopt, WaitScope{WaitScope::kPage, {}});
}

void Session::ClosePage(Form& form) {
    pages_.ClosePage(form);
}

void Session::ShowPopup(const std::string& name) {
    pages_.ShowPopup(name);
}

void Session::ShowPopupModal(const std::string& name) {
    pages_.ShowPopup(name);
    Wait([&] { return !pages_.PopupOpen(name); }, std::nullopt, WaitScope{WaitScope::kPopup, name});
}

void Session::ClosePopup(const std::string& name) {
    pages_.ClosePopup(name);
}

bool Session::PopupOpen(const std::string& name) const {
    return pages_.PopupOpen(name);
}

// ---------------------------------------------------------------- messages

void Session::ShowMessage(const std::string& text) {
    ShowMessage(text, false, 0, mtInformation, ToastTopRight);
}

void Session::ShowMessage(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                          ToastPosition position) {
    const Dialog d = dialogs_.Open(text, use_toast, timer_ms, kind, position);
    const uint64_t id = d.id;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (d.toast && d.timer_ms > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.timer_ms);
    auto closed = [&] { return dialogs_.Closed(id); };
    try {
        WaitUntil(closed, deadline);
    } catch (...) {
        dialogs_.Remove(id);
        throw;
    }
    dialogs_.Remove(id);
}

void Session::Focus(const std::string& control_id) {
    effects_.push_back(nlohmann::json{{"focus", control_id}}.dump());
}

std::filesystem::path Session::DownloadFolder() {
    return downloads_.Folder();
}

std::filesystem::path Session::DownloadFile(const std::string& name) const {
    return downloads_.File(name);
}

void Session::SendFile(const std::filesystem::path& path, bool open_on_finish,
                       const std::string& web_file_name) {
    effects_.push_back(downloads_.Offer(path, open_on_finish, web_file_name));
}

// ---------------------------------------------------------------- forms and controls

void Session::AddForm(Form* form) {
    pages_.AddForm(form);
}

void Session::RemoveForm(Form* form) {
    pages_.RemoveForm(form);
}

Form* Session::FindForm(const std::string& name) const {
    return pages_.FindForm(name);
}

Control* Session::FindControl(const std::string& id) const {
    return pages_.FindControl(id);
}

// ---------------------------------------------------------------- timers

void Session::ArmTimer(Timer& timer) {
    if (ended_) return;
    std::weak_ptr<Session> weak = weak_from_this();
    timers_.Arm(timer, [weak](uint64_t id, uint64_t gen) {
        if (auto self = weak.lock())
            self->Post([s = self.get(), id, gen] { s->FireTimer(id, gen); });
    });
}

void Session::DisarmTimer(Timer& timer) {
    timers_.Disarm(timer);
}

void Session::FireTimer(uint64_t timer_id, uint64_t generation) {
    Timer* t = timers_.Due(timer_id, generation);
    if (!t) return;
    where_ = t->Owner().Name() + "." + t->Name() + " timer";
    t->Fire();
}

// ---------------------------------------------------------------- connections

uint64_t Session::Attach(std::shared_ptr<ClientSink> sink, std::string address,
                         const std::string& looked_up_id) {
    Touch();
    // A session is made cheap (a cookie and this object) and gets its data and first page
    // when a page connects. Both are queued before the page is attached, and the page gets
    // nothing before its hello, queued after them, is handled: no render of the session
    // without its first page (one already under way, say) reaches it.
    app_.StartSession(*this);
    return sender_.Attach(std::move(sink), std::move(address), [&] {
        if (ended_) return false;  // End() already closed the sockets it had
        // RenewId changes the id before it closes the other pages under this lock: a page
        // looked up by the old id is either refused here or closed there.
        return looked_up_id.empty() || looked_up_id == Id();
    });
}

std::string Session::ClientAddress() const {
    return sender_.AddressOf(event_socket_);
}

void Session::RenewId() {
    const std::string token = app_.RenewSessionId(*this);
    PageSender::Detached others = sender_.DetachAllBut(event_socket_);
    DropQueuedEvents(others.ids);
    for (auto& sink : others.sinks) sink->Close();
    effects_.push_back(nlohmann::json{{"cookie", "/session/renew?k=" + token}}.dump());
}

void Session::Detach(uint64_t socket) {
    Touch();
    // Its events first: once the page is gone, its flood no longer fills the queue.
    DropQueuedEvents({socket});
    sender_.Detach(socket);
}

// The queued events of pages no longer attached go at once: they would be dropped at their
// turn anyway, and a closed page's flood must not fill the queue against the pages still open.
void Session::DropQueuedEvents(const std::vector<uint64_t>& sockets) {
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

size_t Session::ConnectionCount() const {
    return sender_.Count();
}

void Session::Touch() {
    last_activity_ = NowTicks();
}

std::chrono::steady_clock::time_point Session::LastActivity() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(last_activity_.load()));
}

std::chrono::steady_clock::time_point Session::LastUserEvent() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(last_user_event_.load()));
}

void Session::MarkSignedIn() {
    if (signed_in_.exchange(true)) return;
    app_.SessionSignedIn(*this);
}

std::string Session::LastHtml() const {
    return sender_.LastHtml();
}

void Session::End() {
    if (ended_.exchange(true)) return;
    sender_.CloseAll();
    {
        std::lock_guard lock(mu_);
        if (state_ == RunState::kQueued || state_ == RunState::kRunning) return;
        state_ = RunState::kQueued;
    }
    Schedule();
}

void Session::Teardown() {
    torn_down_ = true;
    timers_.CancelAll();
    wake_timer_.reset();  // the fiber ends: no wait left to time
    if (app_.OnCloseSession) {
        try {
            app_.OnCloseSession(*this);
        } catch (...) {
        }
    }
    event_depth_ = 0;
    pages_.Clear();
    dialogs_.Clear();
    registry_.FreeAll([this](Form& f) { BeforeFormDestroyed(f); });
    try {
        data_.reset();
    } catch (...) {
    }
    timers_.Clear();
    downloads_.RemoveAll();
    app_.SessionFreed();
}

// ---------------------------------------------------------------- rendering

void Session::Flush(bool force) {
    if (ended_) return;
    pages_.RenderedIds().clear();
    RenderContext ctx{this, &pages_.RenderedIds()};
    std::string html;
    try {
        html = RenderSession(*this, ctx);
    } catch (const std::exception& e) {
        ReportHandlerError(e.what(), "render");
        return;
    }
    Form* page = pages_.Page();
    std::string title =
        page && !page->PageTitle().empty() ? page->PageTitle() : app_.Config().page_title;
    std::vector<std::string> effects = std::move(effects_);
    effects_.clear();
    sender_.Send(std::move(html), std::move(title), effects, force, page ? page->Name() : "");
}

void Session::ReportHandlerError(const std::string& what, const std::string& where) {
    app_.LogError("handler error (" + (where.empty() ? std::string("event") : where) +
                  "): " + what);
    if (app_.OnException) {
        HandlerError err;
        auto dot = where.find('.');
        auto blank = where.find(' ');
        err.form = where.substr(0, std::min(dot, blank));
        if (dot != std::string::npos && blank != std::string::npos && blank > dot)
            err.control = where.substr(dot + 1, blank - dot - 1);
        if (blank != std::string::npos) err.event = where.substr(blank + 1);
        err.message = what;
        try {
            app_.OnException(*this, err);
        } catch (...) {
        }
    }
    if (app_.Config().show_handler_errors)
        effects_.push_back(
            nlohmann::json{{"error", "Ocorreu um erro ao processar a ação."}}.dump());
}

}  // namespace platform::web
