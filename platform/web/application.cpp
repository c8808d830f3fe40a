#include "platform/web/application.h"

#include <malloc.h>
#include <sys/random.h>
#include <sys/resource.h>

#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "platform/db/fiber_wait.h"
#include "platform/web/fiber_stacks.h"
#include "platform/web/http/http_server.h"
#include "platform/web/page/form.h"

namespace platform::web {

std::string RandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random numbers from the system");
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

uint64_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur;
}

namespace {

// A database command of a session's event that waits for an attachment suspends the event's
// fiber, running none of the session's other events meanwhile, and gives the thread back. The
// waiter keeps its session alive, so a wake never meets a session being destroyed (and the
// reference is let go on the fiber, run by a worker task that holds another one). Once the
// session has ended (its teardown), commands wait on the thread as elsewhere: a fiber wait
// would only throw SessionEnded at once.
std::optional<db::FiberWait> SessionFiberWait() {
    Session* s = CurrentSession();
    if (!s || !s->OnOwnFiber() || s->Ended()) return std::nullopt;
    std::shared_ptr<Session> self = s->weak_from_this().lock();
    if (!self) return std::nullopt;
    return db::FiberWait{
        [self] { self->SuspendUntilNotified(std::chrono::steady_clock::time_point::max()); },
        [self] { self->Notify(); }};
}

}  // namespace

// Runs the idle-session sweep every few seconds while the application lives.
struct Application::Sweeper : std::enable_shared_from_this<Sweeper> {
    Sweeper(Application& a) : app(a), timer(a.Io()) {}
    void Arm() {
        timer.expires_after(app.Config().session_sweep_interval);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) return;
            self->app.Workers().Replenish();
            self->app.ExpireIdleSessions();
            self->Arm();
        });
    }
    Application& app;
    boost::asio::steady_timer timer;
};

Application::Application(ServerConfig config)
    : config_(std::move(config)),
      budgets_(config_.ws_read_bytes_per_second_per_address,
               2 * config_.ws_read_bytes_per_second_per_address),
      work_(std::make_unique<
            boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          io_.get_executor())),
      workers_(config_.worker_threads, config_.keep_worker_threads) {
    workers_.SetErrorLog([this](const std::string& text) { LogError(text); });
    db::SetFiberWaitSource(&SessionFiberWait);
    unsigned n =
        config_.io_threads ? config_.io_threads : std::max(2u, std::thread::hardware_concurrency());
    // An exception out of an I/O handler (no memory, no thread) is logged and the thread goes
    // on serving: it never ends the process.
    for (unsigned i = 0; i < n; ++i)
        io_threads_.emplace_back([this] {
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    LogError(std::string("I/O handler failed: ") + e.what());
                } catch (...) {
                    LogError("I/O handler failed");
                }
            }
        });
    sweeper_ = std::make_shared<Sweeper>(*this);
    sweeper_->Arm();
}

Application::~Application() {
    Stop();
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(sessions_mu_);
        for (auto& [id, s] : sessions_) sessions.push_back(s);
        sessions_.clear();
    }
    for (auto& s : sessions) s->End();
    // Sessions free their instances on their own threads; wait for them before the pool goes.
    for (auto& s : sessions)
        while (!s->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    work_.reset();
    io_.stop();
    for (auto& t : io_threads_) t.join();
    sweeper_.reset();
}

void Application::Start() {
    RaiseOpenFileLimit();
    server_ = std::make_unique<HttpServer>(*this);
    server_->Start();
    running_ = true;
}

uint16_t Application::Port() const {
    return server_ ? server_->Port() : 0;
}

uint64_t Application::AcceptBackoffs() const {
    return server_ ? server_->AcceptBackoffs() : 0;
}

size_t Application::OpenConnections() const {
    return server_ ? server_->OpenConnections() : 0;
}

size_t Application::RefusedConnections() const {
    return server_ ? server_->RefusedConnections() : 0;
}

void Application::Stop() {
    if (server_) server_->Stop();
    running_ = false;
}

std::shared_ptr<Session> Application::MakeSessionLocked(const std::string& address) {
    std::string id;
    do {
        id = RandomHex(16);
    } while (sessions_.count(id));
    auto s = std::make_shared<Session>(*this, id, address);
    sessions_[id] = s;
    return s;
}

std::shared_ptr<Session> Application::NewSession() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(sessions_mu_);
        if (sessions_.size() >= config_.max_sessions) return nullptr;
        s = MakeSessionLocked("");
    }
    StartSession(*s);
    return s;
}

std::shared_ptr<Session> Application::NewVisitorSession(const std::string& address) {
    std::vector<std::shared_ptr<Session>> evicted;
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(sessions_mu_);
        const size_t in_all = std::max<size_t>(config_.max_visitor_sessions, 1);
        const size_t per_address = std::max<size_t>(config_.max_visitor_sessions_per_address, 1);
        // No address holds more than its cap, pages open or not: its oldest visitor makes room.
        auto mine = visitors_by_address_.find(address);
        while (mine != visitors_by_address_.end() && mine->second.count >= per_address) {
            auto old = TakeOldestLocked(mine->second.order);
            if (!old) break;
            RemoveLocked(old);
            evicted.push_back(std::move(old));
            mine = visitors_by_address_.find(address);
        }
        if (visitor_count_ >= in_all || sessions_.size() >= config_.max_sessions) {
            if (auto old = TakeForNewcomerLocked(address, in_all)) {
                RemoveLocked(old);
                evicted.push_back(std::move(old));
            }
        }
        if (visitor_count_ < in_all && sessions_.size() < config_.max_sessions) {
            s = MakeSessionLocked(address);
            CountVisitorLocked(s);
        }
    }
    for (auto& old : evicted) old->End();
    return s;
}

// At the cap in all, room for a newcomer from address comes first from the address holding the
// most visitors when that is more than its fair share (the cap shared by the addresses holding
// visitors, the newcomer's included): one address's excess never keeps others out. Otherwise
// the oldest visitor without an open page in all makes room; nullptr when there is none (the
// newcomer is refused: every address holds its fair share, pages open).
std::shared_ptr<Session> Application::TakeForNewcomerLocked(const std::string& address,
                                                            size_t in_all) {
    const size_t addresses =
        visitors_by_address_.size() + (visitors_by_address_.count(address) ? 0 : 1);
    const size_t fair_share = in_all / addresses;
    auto most = visitors_by_address_.end();
    for (auto it = visitors_by_address_.begin(); it != visitors_by_address_.end(); ++it)
        if (most == visitors_by_address_.end() || it->second.count > most->second.count) most = it;
    if (most != visitors_by_address_.end() && most->second.count > fair_share)
        if (auto old = TakeOldestLocked(most->second.order)) return old;
    return TakeWithoutPageLocked(visitor_order_);
}

void Application::CountVisitorLocked(const std::shared_ptr<Session>& session) {
    // Drops entries of sessions that left the visitors, so the queues stay near their counts.
    auto compact = [](std::deque<std::weak_ptr<Session>>& order, size_t count) {
        if (order.size() <= 2 * count + 64) return;
        std::erase_if(order, [](const std::weak_ptr<Session>& w) {
            auto s = w.lock();
            return !s || !s->counted_visitor_;
        });
    };
    session->counted_visitor_ = true;
    ++visitor_count_;
    visitor_order_.push_back(session);
    compact(visitor_order_, visitor_count_);
    auto& mine = visitors_by_address_[session->OriginAddress()];
    ++mine.count;
    mine.order.push_back(session);
    compact(mine.order, mine.count);
}

void Application::UncountVisitorLocked(Session& session) {
    if (!session.counted_visitor_) return;
    session.counted_visitor_ = false;
    --visitor_count_;
    auto it = visitors_by_address_.find(session.OriginAddress());
    if (it != visitors_by_address_.end() && --it->second.count == 0) visitors_by_address_.erase(it);
}

// The oldest visitor of order without an open page, taken out of order; nullptr when every
// visitor has its page open. Entries of former visitors are dropped here only from the front,
// where that is cheap: the compaction of CountVisitorLocked drops the others in one pass.
std::shared_ptr<Session> Application::TakeWithoutPageLocked(
    std::deque<std::weak_ptr<Session>>& order) {
    for (auto it = order.begin(); it != order.end();) {
        auto s = it->lock();
        if (!s || !s->counted_visitor_) {
            it = it == order.begin() ? order.erase(it) : std::next(it);
            continue;
        }
        if (s->ConnectionCount() == 0) {
            order.erase(it);
            return s;
        }
        ++it;
    }
    return nullptr;
}

// The oldest visitor of order, preferably one without an open page (its page, if any, is
// closed when the session ends, and shows the sign-in page again when it reconnects).
std::shared_ptr<Session> Application::TakeOldestLocked(std::deque<std::weak_ptr<Session>>& order) {
    if (auto s = TakeWithoutPageLocked(order)) return s;
    while (!order.empty()) {
        auto s = order.front().lock();
        order.pop_front();
        if (s && s->counted_visitor_) return s;
    }
    return nullptr;
}

void Application::RemoveLocked(const std::shared_ptr<Session>& session) {
    const std::string id = session->Id();
    sessions_.erase(id);
    ForgetRenewal(id);
    UncountVisitorLocked(*session);
}

void Application::SessionSignedIn(Session& session) {
    std::lock_guard lock(sessions_mu_);
    UncountVisitorLocked(session);
}

size_t Application::VisitorCount() const {
    std::lock_guard lock(sessions_mu_);
    return visitor_count_;
}

void Application::StartSession(Session& session) {
    if (session.started_.exchange(true)) return;
    // The new-session handler and the first page are separate events, so that an error in the
    // handler still leaves the session with its first page.
    session.Post([this, &session] {
        if (OnNewSession) OnNewSession(session);
    });
    session.Post([this, &session] {
        if (primary_form_) primary_form_(session).Show();
    });
}

std::shared_ptr<Session> Application::FindSession(const std::string& id) {
    std::lock_guard lock(sessions_mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->Ended()) return nullptr;
    return it->second;
}

void Application::EndSession(const std::string& id) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(sessions_mu_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        s = it->second;
        RemoveLocked(s);
    }
    s->End();
}

std::string Application::RenewSessionId(Session& session) {
    std::lock_guard lock(sessions_mu_);
    std::string old_id = session.Id(), new_id;
    do {
        new_id = RandomHex(16);
    } while (sessions_.count(new_id));
    auto it = sessions_.find(old_id);
    const bool known = it != sessions_.end();
    if (known) {
        sessions_[new_id] = it->second;
        sessions_.erase(old_id);
    }
    {
        std::lock_guard id_lock(session.id_mu_);
        session.id_ = new_id;
    }
    // A token of the session's previous id is of no use any more.
    ForgetRenewal(old_id);
    std::string token;
    do {
        token = RandomHex(16);
    } while (renewals_.count(token));
    if (known) {  // a session gone already gets a token that finds nothing
        renewals_[token] = new_id;
        renewal_of_[new_id] = token;
    }
    return token;
}

void Application::ForgetRenewal(const std::string& session_id) {
    auto r = renewal_of_.find(session_id);
    if (r == renewal_of_.end()) return;
    renewals_.erase(r->second);
    renewal_of_.erase(r);
}

std::string Application::TakeRenewal(const std::string& token) {
    std::lock_guard lock(sessions_mu_);
    auto r = renewals_.find(token);
    if (r == renewals_.end()) return "";
    std::string id = r->second;
    renewals_.erase(r);
    renewal_of_.erase(id);
    auto it = sessions_.find(id);
    return it == sessions_.end() || it->second->Ended() ? "" : id;
}

size_t Application::PendingRenewals() const {
    std::lock_guard lock(sessions_mu_);
    return renewals_.size();
}

size_t Application::SessionCount() const {
    std::lock_guard lock(sessions_mu_);
    return sessions_.size();
}

void Application::ExpireIdleSessions() {
    // Sessions ended by the last sweep (or since) have been freed on their threads by now: give
    // the allocator's free pages back, or the process keeps its peak size for good. A worker
    // thread that ended has handed its cache of freed blocks back to the allocator (glibc keeps
    // one per thread): those pinned pages all over the heap, so trim then too.
    const size_t threads_ended = workers_.EndedThreads();
    const bool threads_gone = worker_threads_ended_.exchange(threads_ended) != threads_ended;
    if (sessions_freed_.exchange(0) > 0 || threads_gone) {
        malloc_trim(0);
        FiberStackPool::Instance().ReleaseKeptPages();
    }

    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    auto now = std::chrono::steady_clock::now();
    const milliseconds idle = duration_cast<milliseconds>(config_.session_idle_timeout);
    const milliseconds unattended = config_.session_unattended_timeout;
    const milliseconds visitor_idle = std::min(idle, config_.visitor_idle_timeout);
    const milliseconds visitor_unattended =
        std::min(unattended, config_.visitor_unattended_timeout);
    std::vector<std::shared_ptr<Session>> expired;
    {
        std::lock_guard lock(sessions_mu_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto& s = it->second;
            bool visitor = !s->SignedIn();
            bool open = s->ConnectionCount() > 0;
            // An open page keeps a session only while its user does something on it.
            bool gone = open
                            ? now - s->LastUserEvent() > (visitor ? visitor_unattended : unattended)
                            : now - s->LastActivity() > (visitor ? visitor_idle : idle);
            if (gone) {
                expired.push_back(s);
                UncountVisitorLocked(*s);
                ForgetRenewal(it->first);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : expired) s->End();
    RunSweepHook();
}

void Application::RunSweepHook() {
    // Before Start() the hook may still be being set; a slow hook is skipped, never piled up.
    if (!running_ || !OnSweep || sweep_hook_queued_.exchange(true)) return;
    // Cleared once the task has run, or when the pool could not queue it and dropped it.
    std::shared_ptr<std::atomic<bool>> queued(&sweep_hook_queued_,
                                              [](std::atomic<bool>* flag) { *flag = false; });
    workers_.Submit([this, queued] {
        try {
            OnSweep();
        } catch (const std::exception& e) {
            LogError(std::string("after the session sweep: ") + e.what());
        }
    });
}

void Application::LogError(const std::string& text) {
    std::time_t t = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    std::lock_guard lock(log_mu_);
    std::cerr << stamp << " web: " << text << std::endl;
}

}  // namespace platform::web
