/*
 * Implements Session by forwarding to its parts: the event loop that queues and runs events on the
 * fiber, the page state, dialogs, timers, downloads, instance registry and page sender. A browser
 * event enters through PostClientEvent, is queued by the loop and comes back through
 * DispatchClientEvent, which acknowledges it, applies its values and dispatches it; Flush then
 * renders the whole session and hands the HTML, title and queued effects to the sender. Blocking
 * calls wait on the loop with a WaitScope that InScope uses to choose which nested events may run.
 * End only marks the loop ended and closes sockets; Teardown later frees everything on the fiber.
 */
#include "platform/web/session.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/web/application.h"
#include "platform/web/page/control.h"
#include "platform/web/page/controls.h"
#include "platform/web/page/form.h"
#include "platform/web/page/render.h"

namespace platform::web {

namespace {
// Raw steady_clock tick count kept in the atomic activity fields; LastActivity and LastUserEvent
// turn it back into a time_point of the same clock.
int64_t NowTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
}  // namespace

// The sender gets four caps from the config: messages and bytes per page, then bytes per session
// and per address. Both activity times start at creation.
Session::Session(Application& app, std::string id, std::string origin_address)
    : app_(app),
      id_(std::move(id)),
      origin_address_(std::move(origin_address)),
      downloads_(app.Config().downloads_root),
      loop_(*this, *this, app.Io()),
      timers_(app.Io()),
      sender_(OutgoingLimits{app.Config().ws_page_queue_messages, app.Config().ws_page_queue_bytes,
                             app.Config().ws_session_queue_bytes,
                             app.Config().ws_address_queue_bytes}),
      last_activity_(NowTicks()),
      last_user_event_(NowTicks()) {}

Session::~Session() {
    // Unwound in the body, while every member is still alive: pages_, dialogs_, timers_ and
    // sender_ are declared after loop_, so they would be destroyed before it.
    loop_.Unwind();
}

std::string Session::Id() const {
    // Locked because Attach's check runs on network threads while RenewId can change the id; a
    // copy is returned, never a reference.
    std::lock_guard lock(id_mu_);
    return id_;
}

// ---------------------------------------------------------------- registry

void Session::Release(void* instance) {
    // Outside any event the instance is freed now; inside one, the registry keeps it marked and
    // the loop calls FreeReleased once the event is over.
    if (registry_.Release(instance) && loop_.Depth() == 0) FreeReleased();
}

void Session::FreeReleased() {
    // The callback is given the forms among the freed instances, before each is deleted.
    registry_.FreeReleased([this](Form& f) { BeforeFormDestroyed(f); });
}

// A form about to be freed runs its OnDestroy and leaves the pages.
void Session::BeforeFormDestroyed(Form& form) {
    Form* f = &form;
    if (f->OnDestroy) {
        try {
            f->OnDestroy();
        } catch (const std::exception& e) {
            // A throwing OnDestroy is reported under the form's name and does not stop the
            // freeing; SessionEnded is swallowed silently.
            ReportHandlerError(e.what(), f->Name() + " OnDestroy");
        } catch (const SessionEnded&) {
        }
    }
    // Runs even when OnDestroy threw, so pages_ never keeps a pointer to the freed form.
    pages_.Forget(f);
}

// ---------------------------------------------------------------- events

void Session::Post(std::function<void()> task) {
    loop_.Post(std::move(task));
}

bool Session::PostClientEvent(ClientEvent event) {
    Touch();
    // A hello is the page's greeting on each connection, so it counts as activity but not as a
    // user event; other events copy the tick just set by Touch.
    if (event.kind != "hello") last_user_event_ = last_activity_.load();
    return loop_.PostClientEvent(std::move(event));
}

void Session::ScheduleActivation() {
    // The worker holds a shared_ptr to the session until it has run the loop, so the session must
    // be owned by a shared_ptr.
    app_.Workers().Submit([self = shared_from_this()] { self->loop_.Activate(); });
}

bool Session::WaitUntil(const std::function<bool()>& done,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
    return loop_.Wait(done, deadline, WaitScope{});
}

bool Session::InScope(const ClientEvent& ev, const WaitScope& scope) const {
    // A modal form lets every page event run nested; an answers-only scope lets none through here;
    // a modal popup lets through only the events PageState places inside that popup.
    if (scope.kind == WaitScope::kPage) return true;
    if (scope.kind == WaitScope::kAnswers) return false;
    return pages_.InPopup(ev, scope.popup);
}

void Session::Refuse(const ClientEvent& ev) {
    // The id is cut to 80 characters so that a flooding page cannot write long lines to the log.
    app_.LogError("event refused: " + std::to_string(loop_.Depth()) + " events nest already (" +
                  ev.kind + " " + ev.id.substr(0, 80) + ")");
    sender_.Acknowledge(ev);
}

void Session::LogError(const std::string& line) {
    app_.LogError(line);
}

void Session::DispatchClientEvent(const ClientEvent& ev) {
    // Events nest while a handler waits: each one restores the connection of the one it
    // interrupted.
    struct EventSocket {
        // Restored by the destructor even when the handler throws. Example: an event on socket 5
        // waits in a dialog and an answer from socket 7 runs nested: event_socket_ is 7 during the
        // answer and 5 again when it returns.
        uint64_t& current;
        uint64_t previous;
        ~EventSocket() { current = previous; }
    } event_socket{event_socket_, event_socket_};
    event_socket_ = ev.socket;
    // A page closed meanwhile (or left behind by a renewed id) no longer acts on the session.
    if (!sender_.Acknowledge(ev)) return;
    if (ev.kind == "hello") return;
    // A value cut to its input's length: the page's input shows the server's value again (the
    // render may not change when the value was cut to what the server held already).
    if (!pages_.ApplyValues(ev)) sender_.SendWholePage(ev.socket);
    // A values event only carries inputs, which were applied above.
    if (ev.kind == "values") return;
    if (ev.kind == "dlg" || ev.kind == "toast") {
        try {
            // The dialog id comes as text in ev.id; a malformed or overlong number makes stoull
            // throw, and the event is ignored.
            dialogs_.Close(std::stoull(ev.id));
        } catch (const std::exception&) {
        }
        return;
    }
    // Where() names the running handler for error reports.
    pages_.Dispatch(ev, loop_.Where());
}

// ---------------------------------------------------------------- pages and popups

void Session::ShowPage(Form& form) {
    pages_.ShowPage(form);
}

void Session::ShowPageModal(Form& form) {
    // Registered as modal before it is shown; the wait has no deadline and a page scope, so every
    // page event can run nested until the form's modal state ends.
    pages_.AddModal(form);
    pages_.ShowPage(form);
    loop_.Wait([&] { return !pages_.ModalOpen(form); }, std::nullopt,
               WaitScope{WaitScope::kPage, {}});
}

void Session::ClosePage(Form& form) {
    pages_.ClosePage(form);
}

void Session::ShowPopup(const std::string& name) {
    pages_.ShowPopup(name);
}

void Session::ShowPopupModal(const std::string& name) {
    pages_.ShowPopup(name);
    // The popup scope names the popup, so only its own controls' events run nested.
    loop_.Wait([&] { return !pages_.PopupOpen(name); }, std::nullopt,
               WaitScope{WaitScope::kPopup, name});
}

void Session::ClosePopup(const std::string& name) {
    pages_.ClosePopup(name);
}

bool Session::PopupOpen(const std::string& name) const {
    return pages_.PopupOpen(name);
}

// ---------------------------------------------------------------- messages

void Session::ShowMessage(const std::string& text) {
    // A plain information dialog: not a toast, no timer.
    ShowMessage(text, false, 0, mtInformation, ToastTopRight);
}

void Session::ShowMessage(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                          ToastPosition position) {
    const Dialog d = dialogs_.Open(text, use_toast, timer_ms, kind, position);
    const uint64_t id = d.id;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Only a toast with a positive timer gets a deadline; a dialog waits for its answer.
    // WaitUntil's false return needs no handling, since the dialog is removed either way.
    if (d.toast && d.timer_ms > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.timer_ms);
    auto closed = [&] { return dialogs_.Closed(id); };
    try {
        WaitUntil(closed, deadline);
    } catch (...) {
        // Also reached by SessionEnded thrown from the wait, so no ended dialog stays in the list.
        dialogs_.Remove(id);
        throw;
    }
    dialogs_.Remove(id);
}

void Session::Focus(const std::string& control_id) {
    // Effects are sent with the next render and emptied by Flush.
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
    // Once the session has ended, nothing is armed.
    if (Ended()) return;
    std::weak_ptr<Session> weak = weak_from_this();
    // The expiry runs on an io thread, so it only posts FireTimer to the session's queue; the weak
    // pointer makes an expiry after the session is gone do nothing.
    timers_.Arm(timer, [weak](uint64_t id, uint64_t gen) {
        if (auto self = weak.lock())
            self->Post([s = self.get(), id, gen] { s->FireTimer(id, gen); });
    });
}

void Session::DisarmTimer(Timer& timer) {
    timers_.Disarm(timer);
}

void Session::FireTimer(uint64_t timer_id, uint64_t generation) {
    // Null when the timer was disarmed or re-armed since this wait began, since its generation
    // then differs.
    Timer* t = timers_.Due(timer_id, generation);
    if (!t) return;
    // Gives error reports the shape ReportHandlerError parses: a timer "tick" on form "Main"
    // reports as "Main.tick timer".
    loop_.Where() = t->Owner().Name() + "." + t->Name() + " timer";
    t->Fire();
}

// ---------------------------------------------------------------- connections

uint64_t Session::Attach(std::shared_ptr<ClientSink> sink, std::string address,
                         const std::string& looked_up_id, const std::string& page_key) {
    Touch();
    // A session is made cheap (a cookie and this object) and gets its data and first page
    // when a page connects. Both are queued before the page is attached, and the page gets
    // nothing before its hello, queued after them, is handled: no render of the session
    // without its first page (one already under way, say) reaches it.
    app_.StartSession(*this);
    // Filled by the sender with the sockets this attach pushes out: the page's earlier socket with
    // the same page_key, and the oldest pages beyond max_pages_per_session.
    PageSender::Detached replaced;
    const uint64_t socket = sender_.Attach(
        std::move(sink), std::move(address),
        [&] {
            if (Ended()) return false;  // End() already closed the sockets it had
            // RenewId changes the id before it closes the other pages under this lock: a page
            // looked up by the old id is either refused here or closed there.
            return looked_up_id.empty() || looked_up_id == Id();
        },
        page_key, app_.Config().max_pages_per_session, replaced);
    // Their queued events are dropped before the sockets close, so nothing a replaced page sent
    // runs later.
    loop_.DropQueuedEvents(replaced.ids);
    for (auto& old : replaced.sinks) old->Close();
    for (auto& old : replaced.oldest) old->CloseForNewerPages();
    return socket;
}

std::string Session::ClientAddress() const {
    return sender_.AddressOf(event_socket_);
}

void Session::RenewId() {
    const std::string token = app_.RenewSessionId(*this);
    // Every other page is detached and its queued events dropped before the renewal address is
    // queued, so none of them receives it.
    PageSender::Detached others = sender_.DetachAllBut(event_socket_);
    loop_.DropQueuedEvents(others.ids);
    for (auto& sink : others.sinks) sink->Close();
    effects_.push_back(nlohmann::json{{"cookie", "/session/renew?k=" + token}}.dump());
}

void Session::Detach(uint64_t socket) {
    Touch();
    // Its events first: once the page is gone, its flood no longer fills the queue.
    loop_.DropQueuedEvents({socket});
    sender_.Detach(socket);
}

void Session::Drained(uint64_t socket) {
    sender_.Drained(socket);
}

size_t Session::ConnectionCount() const {
    return sender_.Count();
}

void Session::Touch() {
    // Called from network and session threads; the atomic store needs no lock.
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
    // exchange lets exactly one caller notify the application, even when two threads sign in at
    // once.
    if (signed_in_.exchange(true)) return;
    app_.SessionSignedIn(*this);
}

std::string Session::LastHtml() const {
    return sender_.LastHtml();
}

void Session::End() {
    // A second End finds the loop already marked and does nothing.
    if (!loop_.MarkEnded()) return;
    sender_.CloseAll();
    // Wakes the fiber so that blocked waits throw SessionEnded and the loop can run Teardown.
    loop_.WakeToEnd();
}

// On the fiber, once, after the loop has dropped its queue and its wake timer.
void Session::Teardown() {
    // Timers go first, so no new FireTimer is posted while the rest is freed.
    timers_.CancelAll();
    if (app_.OnCloseSession) {
        // Errors of the application's close handler are swallowed, so teardown always completes.
        try {
            app_.OnCloseSession(*this);
        } catch (...) {
        }
    }
    pages_.Clear();
    dialogs_.Clear();
    // Frees every instance, running each form's OnDestroy through BeforeFormDestroyed.
    registry_.FreeAll([this](Form& f) { BeforeFormDestroyed(f); });
    try {
        data_.reset();
    } catch (...) {
    }
    // Slots are dropped only after the forms were freed, since a form's OnDestroy may still disarm
    // its timers.
    timers_.Clear();
    downloads_.RemoveAll();
    app_.SessionFreed();
}

// ---------------------------------------------------------------- rendering

void Session::Flush(bool force) {
    if (Ended()) return;
    // Cleared and refilled by this render, so only the controls rendered now take values and
    // events.
    pages_.RenderedIds().clear();
    RenderContext ctx{this, &pages_.RenderedIds()};
    std::string html;
    try {
        html = RenderSession(*this, ctx);
    } catch (const std::exception& e) {
        ReportHandlerError(e.what(), "render");
        // Nothing is sent and the effects stay queued for the next flush.
        return;
    }
    Form* page = pages_.Page();
    std::string title =
        page && !page->PageTitle().empty() ? page->PageTitle() : app_.Config().page_title;
    std::vector<std::string> effects = std::move(effects_);
    // A moved-from vector has no guaranteed state, so it is cleared explicitly.
    effects_.clear();
    // With force the sender sends even when the render did not change.
    sender_.Send(std::move(html), std::move(title), effects, force, page ? page->Name() : "");
}

void Session::ReportHandlerError(const std::string& what, const std::string& where) {
    app_.LogError("handler error (" + (where.empty() ? std::string("event") : where) +
                  "): " + what);
    if (app_.OnException) {
        HandlerError err;
        auto dot = where.find('.');
        auto blank = where.find(' ');
        // Where is parsed as "Form.Control event". Example: "Orders.save click" gives form Orders,
        // control save, event click; "Orders OnDestroy" gives form Orders and event OnDestroy with
        // no control; "render" has neither separator, so std::min yields npos and all of it
        // becomes the form.
        err.form = where.substr(0, std::min(dot, blank));
        if (dot != std::string::npos && blank != std::string::npos && blank > dot)
            err.control = where.substr(dot + 1, blank - dot - 1);
        if (blank != std::string::npos) err.event = where.substr(blank + 1);
        err.message = what;
        try {
            // A throwing OnException handler is swallowed, so reporting never raises a second
            // error.
            app_.OnException(*this, err);
        } catch (...) {
        }
    }
    // The browser gets a fixed generic message, never the exception text.
    if (app_.Config().show_handler_errors)
        effects_.push_back(
            nlohmann::json{{"error", "Ocorreu um erro ao processar a ação."}}.dump());
}

}  // namespace platform::web
