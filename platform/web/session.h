#pragma once
// A browser session: what the screens, the server and the tests call. The queue of its events
// and the fiber that runs them are its event loop (event_loop.h), whose host it is; what the
// events act on are parts of their own, which the session forwards to: its instances
// (instance_registry.h), page, popups and forms (page_state.h), dialogs and toasts (dialogs.h),
// timers (session_timers.h), download folder (downloads.h) and attached pages (page_sender.h).
//
// The events of a session run one at a time on the session's own fiber (a stackful coroutine),
// which a worker thread runs while there is work; CurrentSession() names the session whose
// fiber the calling thread runs. A blocking call (a dialog, a toast, a modal popup or a modal
// form) runs, nested on the same fiber, only the events that can end its wait or must not wait:
// dialog answers, popup closes, a page's greeting, the server's own tasks (timers), and for a
// modal popup its own controls, for a modal form the whole page. Other events stay queued in order
// and run after it returns. Nesting is bounded (kMaxNestedEvents): a page event beyond the bound is
// refused with a logged line. While nothing it may run is queued the call suspends the fiber,
// which gives its thread back to the pool, and a new event, the session's end or the call's
// deadline resumes it on any worker thread. So a session waiting for its user holds no thread
// (and no database attachment: those are lent per command).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_set>
#include <vector>

#include "platform/web/page/client_event.h"
#include "platform/web/page/dialogs.h"
#include "platform/web/http/downloads.h"
#include "platform/web/event_loop.h"
#include "platform/web/instance_registry.h"
#include "platform/web/page/messages.h"
#include "platform/web/page/page_sender.h"
#include "platform/web/page/page_state.h"
#include "platform/web/session_timers.h"

namespace platform::web {

class Application;
class Form;
class Control;
class Timer;

// Base of the application's session data object (the object a new-session handler makes).
class SessionData {
  public:
    virtual ~SessionData() = default;
};

class Session : public std::enable_shared_from_this<Session>, private EventLoopHost {
  public:
    Session(Application& app, std::string id, std::string origin_address = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The id that the session cookie carries; RenewId changes it.
    std::string Id() const;
    Application& App() { return app_; }
    // The address of the page request that made the session (empty for sessions made
    // in-process): the visitors' cap per address counts by it.
    const std::string& OriginAddress() const { return origin_address_; }

    // The application calls this once the user has signed in: the session leaves the visitors'
    // caps and short lives.
    void MarkSignedIn();
    bool SignedIn() const { return signed_in_; }
    // Whether the new-session handler and the first page were made (when the page connected).
    bool Started() const { return started_; }

    // --- per-session instance registry (call on the session's thread) ---
    template <class T, class... Args>
    T& CreateInstance(Args&&... args) {
        if (T* existing = GetInstance<T>()) return *existing;
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        registry_.Register(
            std::type_index(typeid(T)), raw, [](void* p) { delete static_cast<T*>(p); },
            FormOf(raw));
        owned.release();
        return *raw;
    }
    template <class T>
    T* GetInstance() {
        return static_cast<T*>(registry_.Find(std::type_index(typeid(T))));
    }
    // Frees the instance at the end of the current event (at once when no event runs).
    template <class T>
    void DestroyInstance() {
        Release(registry_.Find(std::type_index(typeid(T))));
    }
    void Release(void* instance);

    void SetData(std::unique_ptr<SessionData> data) { data_ = std::move(data); }
    SessionData* Data() { return data_.get(); }

    // --- events ---
    // Queues a task to run on the session's thread.
    void Post(std::function<void()> task);
    // Queues an event from a browser page; false when too many events wait already (the page
    // floods the session). An event of a page that is no longer attached when its turn comes
    // (closed, or left behind by RenewId) is dropped; events with socket 0 come from in-process
    // callers.
    bool PostClientEvent(ClientEvent event);
    static constexpr size_t kMaxQueuedEvents = EventLoop::kMaxQueuedEvents;
    // Events running at once on the session's fiber (see EventLoop::kMaxNestedEvents).
    static constexpr int kMaxNestedEvents = EventLoop::kMaxNestedEvents;
    // Waits on the calling session fiber until done() holds, the deadline passes or the session
    // ends (throws SessionEnded), running nested only dialog answers, popup closes, page
    // greetings and the server's tasks (timers); the session's other events stay queued. Suspends
    // the fiber while nothing of that is queued. Returns false when the deadline passed first. Only
    // from the session's own events (std::logic_error otherwise).
    bool WaitUntil(const std::function<bool()>& done,
                   std::optional<std::chrono::steady_clock::time_point> deadline = {});
    bool InEvent() const { return loop_.Depth() > 0; }
    // Suspends the calling session fiber, running none of the session's other events (they stay
    // queued), until Notify(), the deadline or the session's end (throws SessionEnded); false
    // when the deadline passed first. A Notify() since the last such wait ends it at once, so
    // it may return early: callers check their own condition again. For waits on other
    // sessions' work (a result being computed for several), which must not hold a thread.
    bool SuspendUntilNotified(std::chrono::steady_clock::time_point deadline) {
        return loop_.SuspendUntilNotified(deadline);
    }
    void Notify() { loop_.Notify(); }  // any thread
    // Whether the calling code runs on this session's fiber (SuspendUntilNotified may be used).
    bool OnOwnFiber() const { return loop_.OnOwnFiber(); }

    // --- page, popups and messages (session thread) ---
    Form* Page() const { return pages_.Page(); }
    void ShowPage(Form& form);
    void ShowPageModal(Form& form);
    void ClosePage(Form& form);
    void ShowPopup(const std::string& name);
    void ShowPopupModal(const std::string& name);
    void ClosePopup(const std::string& name);
    bool PopupOpen(const std::string& name) const;
    void ShowMessage(const std::string& text);
    void ShowMessage(const std::string& text, bool use_toast, int timer_ms, DlgType kind,
                     ToastPosition position);
    void Focus(const std::string& control_id);
    // Offers a file to the browser as a download (copied into the session's download folder
    // when it lies elsewhere).
    void SendFile(const std::filesystem::path& path, bool open_on_finish = false,
                  const std::string& web_file_name = "");
    // The session's own folder for files served at /downloads/NAME (created on first use).
    std::filesystem::path DownloadFolder();
    std::filesystem::path DownloadFile(const std::string& name) const;  // empty when refused

    // --- forms and controls (session thread) ---
    void AddForm(Form* form);
    void RemoveForm(Form* form);
    Form* FindForm(const std::string& name) const;
    Control* FindControl(const std::string& id) const;

    // --- timers (session thread) ---
    void ArmTimer(Timer& timer);
    void DisarmTimer(Timer& timer);

    // --- browser connections (any thread) ---
    // `address` is the client's network address (for rules per client, e.g. sign-in delays).
    // `looked_up_id` is the session id the page's request named (its cookie): the page is
    // refused when the session no longer has that id (RenewId came between the look-up and
    // the attach); empty for pages made in-process. 0 when refused or the session has ended
    // (the caller closes its connection). `page_key` names the browser page (kept by the page
    // across its reconnections): its earlier socket, if still attached, is closed. Beyond
    // max_pages_per_session the session's oldest page is closed.
    uint64_t Attach(std::shared_ptr<ClientSink> sink, std::string address = {},
                    const std::string& looked_up_id = {}, const std::string& page_key = {});
    void Detach(uint64_t socket);
    // The page's connection has written all it was handed: it gets what it was not sent
    // meanwhile (page_sender.h).
    void Drained(uint64_t socket);
    size_t ConnectionCount() const;
    void Touch();
    std::chrono::steady_clock::time_point LastActivity() const;
    // The last event the user made on a page (a click, a change, a dialog's OK; not a
    // reconnection).
    std::chrono::steady_clock::time_point LastUserEvent() const;

    // Address of the connection whose event runs now (session thread); empty when unknown.
    std::string ClientAddress() const;

    // Gives the session a new id (session thread, inside a browser event), e.g. at sign-in, so
    // that an id known before (a planted cookie) finds nothing any more. Every other connection
    // of the session is closed; the connection of the running event is told to fetch a one-time
    // address that sets the new cookie, so that its reconnects find the session.
    void RenewId();

    // Ends the session: blocked handlers unwind, instances are freed on the session's thread.
    void End();
    bool Ended() const { return loop_.Ended(); }
    bool Finished() const { return loop_.Finished(); }

    // Renders the session's state and sends it to the connected pages when it changed.
    void Flush(bool force = false);
    std::string LastHtml() const;

    using Dialog = platform::web::Dialog;
    const std::vector<Dialog>& Dialogs() const { return dialogs_.All(); }
    const std::vector<std::string>& OpenPopups() const { return pages_.OpenPopups(); }
    // Ids of the controls of the last render: only they take values and events.
    std::unordered_set<std::string>& RenderedIds() { return pages_.RenderedIds(); }

  private:
    friend class Application;  // renews the id, counts visitors

    static Form* FormOf(void*) { return nullptr; }
    static Form* FormOf(Form* f) { return f; }
    void BeforeFormDestroyed(Form& form);
    void FireTimer(uint64_t timer_id, uint64_t generation);

    // EventLoopHost: what the event loop runs and asks.
    void DispatchClientEvent(const ClientEvent& event) override;
    void FreeReleased() override;
    void FlushPages() override { Flush(); }
    void Teardown() override;
    void ReportHandlerError(const std::string& what, const std::string& where) override;
    void LogError(const std::string& line) override;
    bool InScope(const ClientEvent& event, const WaitScope& scope) const override;
    void Refuse(const ClientEvent& event) override;
    void ScheduleActivation() override;

    Application& app_;
    mutable std::mutex id_mu_;
    std::string id_;
    const std::string origin_address_;
    SessionDownloads downloads_;
    std::unique_ptr<SessionData> data_;
    InstanceRegistry registry_;

    EventLoop loop_;  // the event queue and the fiber, shared with the threads that post

    // Page state, session thread only.
    PageState pages_;
    SessionDialogs dialogs_;
    std::vector<std::string> effects_;  // JSON objects sent with the next render
    SessionTimers timers_;
    uint64_t event_socket_ = 0;  // connection of the running browser event

    PageSender sender_;  // the attached pages, shared with the network threads
    std::atomic<int64_t> last_activity_;
    std::atomic<int64_t> last_user_event_;
    std::atomic<bool> signed_in_{false};
    std::atomic<bool> started_{false};
    bool counted_visitor_ = false;  // guarded by the application's session table lock
};

// Registry calls on the calling thread's session.
template <class T, class... Args>
T& CreateInstance(Args&&... args) {
    return CurrentSession()->CreateInstance<T>(std::forward<Args>(args)...);
}
template <class T>
T* GetInstance() {
    Session* s = CurrentSession();
    return s ? s->GetInstance<T>() : nullptr;
}
template <class T>
void DestroyInstance() {
    if (Session* s = CurrentSession()) s->DestroyInstance<T>();
}

}  // namespace platform::web
