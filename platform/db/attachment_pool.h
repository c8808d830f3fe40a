#pragma once
// Process-wide pool of Firebird attachments, keyed by everything that was handed to
// Firebird when attaching (connection string and parameter block). A connection
// borrows an attachment for each command and gives it back afterwards, so idle
// sessions hold none; Firebird keeps metadata and statements per attachment.
//
// An attachment is lent to one borrower at a time. Idle ones are reused newest first;
// beyond kKeepIdle per key, those idle for IdleLifetime() are closed, when one is handed
// back and whenever CloseExpired() runs (an idle process calls nothing else, and
// Firebird's memory for an attachment's metadata and statements goes only with it). When
// the last open connection of a key closes, the key's idle attachments close too.
//
// The attachments open at once (lent and idle, every key together) never exceed
// Limit(): a borrower that finds none idle and the limit reached waits, in the order of
// arrival, for one to come back (an idle attachment of another key is closed to make
// room). A borrower on a plain thread blocks it while it waits; one on a fiber (a session's
// event, see fiber_wait.h) suspends the fiber instead and gives its thread back, so that
// work needing no database still finds threads. An attachment coming back while a fiber of
// its key waits is not handed to that fiber, which must first get a thread again: it goes
// idle and the fiber is woken, and a command already running that asks meanwhile takes it
// (the fiber then finds the next one; after kMaxLost such losses it is handed one). Handed
// over, an attachment would sit unused while the woken fiber queues for a thread, for as long
// as a busy machine makes it wait, and the pool would serve fewer commands a second just when
// they come slower. A command never waits for a second
// attachment while it holds one, so holders always come back. An attachment pinned by
// an explicit transaction leaves the limit while pinned (Pin): the transaction may span
// anything, a dialog included, without starving the others.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/attachment.h"
#include "platform/db/fiber_wait.h"

namespace platform::db {

struct AttachmentKey {
    std::string target;              // "path" or "host/port:path"
    std::vector<unsigned char> dpb;  // the parameter block of the attach

    std::string Id() const { return target + '\0' + std::string(dpb.begin(), dpb.end()); }
};

class AttachmentPool {
  public:
    static constexpr size_t kKeepIdle = 2;
    // Times a woken fiber may find its attachment taken before one is handed to it.
    static constexpr int kMaxLost = 2;
    static constexpr std::chrono::seconds kDefaultIdleLifetime{30};

    static AttachmentPool& Instance();

    // The limit of open attachments; 0 sets the default (two per processor, at least 4).
    void SetLimit(size_t limit);
    size_t Limit() const;
    static size_t DefaultLimit();

    // An idle attachment of the key that still answers, or a new one (Firebird's
    // error raised as DbError when attaching fails). Waits while the limit is reached.
    std::unique_ptr<Attachment> Acquire(const AttachmentKey& key);
    // A new attachment made by `attach` (creating a database), within the limit.
    std::unique_ptr<Attachment> AcquireNew(const AttachmentKey& key,
                                           const std::function<Firebird::IAttachment*()>& attach);
    // Gives an attachment back; one that may be broken (after an error) is checked first.
    void Release(const AttachmentKey& key, std::unique_ptr<Attachment> a, bool check);
    // Closes a lent attachment that must not come back (its database was dropped).
    void Discard(std::unique_ptr<Attachment> a);
    // Takes a lent attachment out of the limit until it is released (explicit transactions).
    void Pin(Attachment& a);

    // Open connections per key: idle attachments of a key nobody uses are closed.
    void AddUser(const AttachmentKey& key);
    void RemoveUser(const AttachmentKey& key);

    // Forgets the prepared statements of the key's attachments: idle ones now, lent
    // ones when they are next borrowed.
    void ClearStatements(const AttachmentKey& key);
    size_t CachedStatements(const AttachmentKey& key);
    // Closes every idle attachment to the connection string (before dropping the file).
    void CloseIdle(const std::string& target);

    // How long an idle attachment beyond the kept ones stays open (kDefaultIdleLifetime
    // until set).
    void SetIdleLifetime(std::chrono::milliseconds lifetime);
    std::chrono::milliseconds IdleLifetime() const;
    // Closes the idle attachments of every key that are past their lifetime, the kept ones
    // excepted; lent ones are not touched. Meant to run now and then (the server's session
    // sweep). Returns how many it closed.
    size_t CloseExpired();

    // Idle attachments to the connection string, whatever their other parameters.
    size_t IdleCount(const std::string& target);
    // Attachments made since the process started (for tests and benchmarks).
    size_t Attached() const;
    // Attachments open now within the limit, the most since ResetPeak(), and the
    // borrowers waiting now (tests and benchmarks).
    size_t OpenCount() const;
    size_t PeakOpen() const;
    void ResetPeak();
    size_t Waiting() const;

  private:
    AttachmentPool();

    struct Entry {
        std::string target;
        size_t users = 0;
        uint64_t generation = 0;
        std::vector<std::unique_ptr<Attachment>> idle;  // newest last
        // Held while attaching: one attach of the key at a time.
        std::unique_ptr<std::mutex> attaching = std::make_unique<std::mutex>();
    };
    // A borrower waiting for its turn: it gets an attachment of its key, or a free place
    // under the limit (to attach anew).
    struct Waiter {
        const std::string* id = nullptr;
        bool wants_idle = true;
        std::condition_variable cv;
        std::optional<FiberWait> fiber;  // set: the borrower's fiber waits, not its thread
        std::unique_ptr<Attachment> given;
        bool place = false;
        bool woken = false;  // an attachment of its key went idle for it to take
        int lost = 0;        // times another took that attachment first

        void Wake() {
            if (fiber)
                fiber->wake();
            else
                cv.notify_one();
        }
    };
    // What is done once the pool's lock is let go: attachments closed, fibers woken (waking a
    // fiber schedules its session: its locks are not taken under the pool's).
    struct Deferred {
        std::vector<std::unique_ptr<Attachment>> closing;
        std::vector<std::function<void()>> wakes;
    };
    struct Turn {
        std::unique_ptr<Attachment> attachment;  // null: attach anew in the place taken
        uint64_t generation = 0;
    };

    Turn TakeTurn(const std::string& id, bool wants_idle);
    // A waiter whose wait was cancelled: what it got, or its place in the queue, goes on.
    void GiveUpTurn(Waiter& w, const std::string& id, std::unique_lock<std::mutex>& lock);
    std::unique_ptr<Attachment> Attach(const AttachmentKey& key,
                                       const std::function<Firebird::IAttachment*()>& attach);
    // One open attachment fewer: its place goes to the first waiter, if any.
    void FreePlace(std::unique_lock<std::mutex>& lock);
    void CountOpen();
    void ReturnLocked(Entry& e, const std::string& id, std::unique_ptr<Attachment> a,
                      Deferred& later);
    // With the lock: the first waiter, when it waits for an idle attachment of the key and one
    // is idle, is woken to take it.
    void WakeForIdle(Entry& e, const std::string& id, Deferred& later);
    // Closes `later.closing` (letting the lock go meanwhile), then lets it go and wakes.
    void Finish(Deferred& later, std::unique_lock<std::mutex>& lock);
    std::vector<std::unique_ptr<Attachment>> TakeExpired(Entry& e);
    void CloseAll(std::vector<std::unique_ptr<Attachment>>& closing,
                  std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::deque<Waiter*> waiters_;
    size_t limit_ = 0;
    size_t open_ = 0;
    size_t peak_ = 0;
    size_t attached_ = 0;
    std::chrono::milliseconds idle_lifetime_ = kDefaultIdleLifetime;
};

}  // namespace platform::db
