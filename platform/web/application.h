#pragma once
// The web-form application: settings, the session table, the worker threads that run session
// events, and the HTTP + WebSocket server.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/web/http/client_budgets.h"
#include "platform/web/config.h"
#include "platform/web/session.h"
#include "platform/web/worker_pool.h"

namespace platform::web {

class HttpServer;

// Where a handler error happened, for the application's error event.
struct HandlerError {
    std::string form;
    std::string control;
    std::string event;
    std::string message;
};

class Application {
  public:
    explicit Application(ServerConfig config = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ServerConfig& Config() { return config_; }

    // Runs on a new session's own thread before its first page is created (when the session's
    // first page connects).
    std::function<void(Session&)> OnNewSession;
    // Runs on the session's thread just before its instances are freed.
    std::function<void(Session&)> OnCloseSession;
    // Handler errors (after they are logged).
    std::function<void(Session&, const HandlerError&)> OnException;
    // Runs after each expiry sweep of a started server, on a worker thread, never twice at
    // once: other layers let go there of what idle time made needless (idle database
    // attachments). Set before Start().
    std::function<void()> OnSweep;

    // The first page of every session (created and shown after OnNewSession).
    template <class T>
    void SetPrimaryFormClass() {
        primary_form_ = [](Session& s) -> Form& { return s.CreateInstance<T>(); };
    }
    void SetPrimaryForm(std::function<Form&(Session&)> create) {
        primary_form_ = std::move(create);
    }

    // Starts listening and serving on io_threads threads; returns at once.
    void Start();
    uint16_t Port() const;
    // How often accepting paused for want of file descriptors.
    uint64_t AcceptBackoffs() const;
    // TCP connections open now (HTTP and pages), and those refused over the caps per client
    // address or in all (max_connections_per_address, ConnectionBudget).
    size_t OpenConnections() const;
    size_t RefusedConnections() const;
    void Stop();
    bool Running() const { return running_; }

    // A new session, its new-session handler and first page queued on its own thread at once.
    // For tools and tests that drive sessions without a browser; outside the visitors' caps.
    std::shared_ptr<Session> NewSession();
    // A new session for a page request from address: only the session object until its page
    // connects (Session::Attach). It counts as a visitor until MarkSignedIn. At the cap per
    // address the address's oldest visitor is ended to make room (one without an open page
    // first, else one whose page is open); at the cap in all, one of the address holding the
    // most visitors beyond its fair share. nullptr at the cap in all when none can be ended.
    std::shared_ptr<Session> NewVisitorSession(const std::string& address);
    std::shared_ptr<Session> FindSession(const std::string& id);
    void EndSession(const std::string& id);
    size_t SessionCount() const;
    // Moves the session to a new random id (Session::RenewId) and returns a one-time token
    // for TakeRenewal.
    std::string RenewSessionId(Session& session);
    // The session id that a token of RenewSessionId stands for (once); empty when the token is
    // unknown, used or its session gone.
    std::string TakeRenewal(const std::string& token);
    // Tokens given and not taken yet (at most one per session).
    size_t PendingRenewals() const;
    // Ends the sessions idle past their timeouts; called by a timer every few seconds. Gives
    // freed memory back to the system when sessions were freed since the last sweep, then
    // queues OnSweep.
    void ExpireIdleSessions();
    size_t VisitorCount() const;

    // What each client address's pages make the server hold and read (outgoing bytes not yet
    // written, in all and per address; reads put off for want of budget).
    ClientBudgets& Budgets() { return budgets_; }
    WorkerPool& Workers() { return workers_; }
    boost::asio::io_context& Io() { return io_; }
    void LogError(const std::string& text);

  private:
    friend class Session;
    // Queues the new-session handler and the first page, once per session.
    void StartSession(Session& session);
    void SessionSignedIn(Session& session);
    void SessionFreed() { sessions_freed_.fetch_add(1, std::memory_order_relaxed); }
    void RunSweepHook();
    struct Sweeper;
    struct AddressVisitors {
        size_t count = 0;
        std::deque<std::weak_ptr<Session>> order;  // oldest first; may hold ended ones
    };
    std::shared_ptr<Session> MakeSessionLocked(const std::string& address);
    void CountVisitorLocked(const std::shared_ptr<Session>& session);
    void UncountVisitorLocked(Session& session);
    std::shared_ptr<Session> TakeWithoutPageLocked(std::deque<std::weak_ptr<Session>>& order);
    std::shared_ptr<Session> TakeOldestLocked(std::deque<std::weak_ptr<Session>>& order);
    std::shared_ptr<Session> TakeForNewcomerLocked(const std::string& address, size_t in_all);
    void RemoveLocked(const std::shared_ptr<Session>& session);

    ServerConfig config_;
    ClientBudgets budgets_;  // before io_: the pages' connections hold its accounts
    std::function<Form&(Session&)> primary_form_;
    boost::asio::io_context io_;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    // OnSweep is queued or running (declared before workers_, which outlive no task).
    std::atomic<bool> sweep_hook_queued_{false};
    WorkerPool workers_;
    std::unique_ptr<HttpServer> server_;
    std::vector<std::thread> io_threads_;
    std::shared_ptr<Sweeper> sweeper_;
    std::atomic<bool> running_{false};

    mutable std::mutex sessions_mu_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    size_t visitor_count_ = 0;
    std::deque<std::weak_ptr<Session>> visitor_order_;  // oldest first; may hold ended ones
    std::unordered_map<std::string, AddressVisitors> visitors_by_address_;
    std::atomic<size_t> sessions_freed_{0};
    std::atomic<size_t> worker_threads_ended_{0};  // as the last sweep saw it
    // With sessions_mu_ held: drops the session's pending renewal token, if any.
    void ForgetRenewal(const std::string& session_id);
    // Renewal tokens not taken yet, both ways: every session has at most one.
    std::map<std::string, std::string> renewals_;    // token -> new session id
    std::map<std::string, std::string> renewal_of_;  // session id -> token
    std::mutex log_mu_;
};

// Random hex text from the system's CSPRNG (bytes*2 characters).
std::string RandomHex(size_t bytes);

// Raises the process's soft limit of open files to its hard limit (each session's page holds a
// connection). Returns the soft limit in force afterwards.
uint64_t RaiseOpenFileLimit();

}  // namespace platform::web
