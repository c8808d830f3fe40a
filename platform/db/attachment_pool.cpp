#include "platform/db/attachment_pool.h"

#include <algorithm>
#include <thread>

#include "platform/db/fb_client.h"
#include "platform/db/fiber_wait.h"
#include "platform/threads/blocking_call.h"

namespace platform::db {

using namespace Firebird;
using Clock = std::chrono::steady_clock;

AttachmentPool& AttachmentPool::Instance() {
    // Never destroyed: connections closing during static destruction still find it.
    static auto* pool = new AttachmentPool;
    return *pool;
}

AttachmentPool::AttachmentPool() {
    SetLimit(0);
}

size_t AttachmentPool::DefaultLimit() {
    return std::max<size_t>(4, 2 * size_t{std::thread::hardware_concurrency()});
}

void AttachmentPool::SetLimit(size_t limit) {
    std::vector<std::unique_ptr<Attachment>> closing;
    std::unique_lock lock(mutex_);
    limit_ = limit ? limit : DefaultLimit();
    // A raised limit gives its new places to those waiting.
    while (!waiters_.empty() && open_ < limit_) {
        CountOpen();
        Waiter* w = waiters_.front();
        waiters_.pop_front();
        w->place = true;
        w->Wake();
    }
    // A lowered one closes idle attachments beyond it, oldest first; lent ones close as
    // they come back.
    while (open_ - closing.size() > limit_) {
        Entry* from = nullptr;
        for (auto& [id, e] : entries_)
            if (!e.idle.empty() &&
                (!from || e.idle.front()->idle_since < from->idle.front()->idle_since))
                from = &e;
        if (!from) break;
        closing.push_back(std::move(from->idle.front()));
        from->idle.erase(from->idle.begin());
    }
    CloseAll(closing, lock);
}

size_t AttachmentPool::Limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

void AttachmentPool::CountOpen() {
    ++open_;
    peak_ = std::max(peak_, open_);
}

void AttachmentPool::FreePlace(std::unique_lock<std::mutex>&) {
    if (!waiters_.empty() && open_ <= limit_) {
        Waiter* w = waiters_.front();
        waiters_.pop_front();
        w->place = true;  // the place passes on: open_ stays
        w->Wake();
        return;
    }
    --open_;
}

void AttachmentPool::CloseAll(std::vector<std::unique_ptr<Attachment>>& closing,
                              std::unique_lock<std::mutex>& lock) {
    if (closing.empty()) return;
    // Detaching is slow: outside the lock, and the places free only once the attachments
    // are really gone, so that Firebird never sees more than the limit.
    lock.unlock();
    size_t n = closing.size();
    {
        threads::BlockingCall detaching;
        closing.clear();
    }
    lock.lock();
    for (size_t i = 0; i < n; ++i) FreePlace(lock);
}

AttachmentPool::Turn AttachmentPool::TakeTurn(const std::string& id, bool wants_idle) {
    std::unique_lock lock(mutex_);
    Turn turn;
    Entry& e = entries_[id];
    // An idle attachment goes to whoever asks while it is idle, waiters or not: a waiter of
    // its key has been woken for it and takes the next one if this one is gone.
    if (wants_idle && !e.idle.empty()) {
        turn.generation = e.generation;
        turn.attachment = std::move(e.idle.back());
        e.idle.pop_back();
        return turn;
    }
    if (waiters_.empty()) {
        turn.generation = e.generation;
        if (open_ < limit_) {
            CountOpen();
            return turn;
        }
        // Room made by closing an idle attachment (of another key, or of this one for a
        // new attachment): the oldest one found.
        Attachment* oldest = nullptr;
        Entry* from = nullptr;
        for (auto& [other_id, other] : entries_)
            if (!other.idle.empty() &&
                (!oldest || other.idle.front()->idle_since < oldest->idle_since)) {
                oldest = other.idle.front().get();
                from = &other;
            }
        if (from) {
            std::unique_ptr<Attachment> evicted = std::move(from->idle.front());
            from->idle.erase(from->idle.begin());
            lock.unlock();
            threads::BlockingCall detaching;
            evicted.reset();  // the place passes on to us
            return turn;
        }
    }
    Waiter w;
    w.id = &id;
    w.wants_idle = wants_idle;
    w.fiber = CurrentFiberWait();
    waiters_.push_back(&w);
    if (!w.fiber) {
        threads::BlockingCall waiting;
        w.cv.wait(lock, [&] { return w.given || w.place; });
    }
    for (;;) {
        while (!w.given && !w.place && !w.woken) {
            lock.unlock();
            try {
                w.fiber->suspend();
            } catch (...) {
                lock.lock();
                GiveUpTurn(w, id, lock);
                throw;
            }
            lock.lock();
        }
        if (!w.woken) break;
        w.woken = false;
        if (!e.idle.empty()) {
            turn.attachment = std::move(e.idle.back());
            e.idle.pop_back();
            break;
        }
        if (waiters_.empty() && open_ < limit_) {  // closed meanwhile: room to attach anew
            CountOpen();
            break;
        }
        // Taken meanwhile by a command that was running: first in the queue again.
        ++w.lost;
        waiters_.push_front(&w);
    }
    if (w.given) turn.attachment = std::move(w.given);
    turn.generation = e.generation;
    return turn;
}

void AttachmentPool::GiveUpTurn(Waiter& w, const std::string& id,
                                std::unique_lock<std::mutex>& lock) {
    Deferred later;
    Entry& e = entries_[id];
    if (w.given)
        ReturnLocked(e, id, std::move(w.given), later);
    else if (w.place)
        FreePlace(lock);
    else if (w.woken)
        WakeForIdle(e, id, later);  // the idle attachment it was woken for: to the next
    else
        std::erase(waiters_, &w);
    Finish(later, lock);
}

void AttachmentPool::WakeForIdle(Entry& e, const std::string& id, Deferred& later) {
    if (e.idle.empty() || waiters_.empty()) return;
    Waiter* w = waiters_.front();
    if (!w->wants_idle || *w->id != id) return;
    waiters_.pop_front();
    if (w->fiber && w->lost < kMaxLost) {
        w->woken = true;
        later.wakes.push_back(w->fiber->wake);
        return;
    }
    w->given = std::move(e.idle.back());
    e.idle.pop_back();
    if (w->fiber)
        later.wakes.push_back(w->fiber->wake);
    else
        w->cv.notify_one();  // under the lock: the waiter and its cv go once it sees `given`
}

void AttachmentPool::Finish(Deferred& later, std::unique_lock<std::mutex>& lock) {
    CloseAll(later.closing, lock);
    lock.unlock();
    for (const auto& wake : later.wakes) wake();
}

std::unique_ptr<Attachment> AttachmentPool::Attach(const AttachmentKey& key,
                                                   const std::function<IAttachment*()>& attach) {
    std::mutex* attaching = nullptr;
    {
        std::lock_guard lock(mutex_);
        attaching = entries_[key.Id()].attaching.get();
    }
    std::unique_ptr<Attachment> a;
    threads::BlockingCall attaching_now;
    try {
        // Firebird makes attachments to a database that start at the same moment wait for
        // each other, about a second each (3-5 ms one at a time): a burst that finds none idle
        // attaches one after the other.
        std::lock_guard one_at_a_time(*attaching);
        a = std::make_unique<Attachment>(attach());
    } catch (...) {
        std::unique_lock lock(mutex_);
        FreePlace(lock);
        throw;
    }
    std::lock_guard lock(mutex_);
    ++attached_;
    a->generation = entries_[key.Id()].generation;
    return a;
}

std::unique_ptr<Attachment> AttachmentPool::Acquire(const AttachmentKey& key) {
    const std::string id = key.Id();
    Turn turn = TakeTurn(id, true);
    if (std::unique_ptr<Attachment> a = std::move(turn.attachment)) {
        threads::BlockingCall checking;
        bool usable = a->Alive();
        if (usable && a->generation != turn.generation) {
            try {
                a->Reset();
                a->generation = turn.generation;
            } catch (const DbError&) {
                usable = false;  // no read transaction
            }
        }
        if (usable) return a;
        a.reset();  // closed; its place is ours to attach anew
    }
    return Attach(key, [&] {
        return fb::Call([&](fb::Status* st) {
            IProvider* prov = fb::Master()->getDispatcher();
            try {
                IAttachment* r = prov->attachDatabase(
                    st, key.target.c_str(), static_cast<unsigned>(key.dpb.size()), key.dpb.data());
                prov->release();
                return r;
            } catch (...) {
                prov->release();
                throw;
            }
        });
    });
}

std::unique_ptr<Attachment> AttachmentPool::AcquireNew(
    const AttachmentKey& key, const std::function<IAttachment*()>& attach) {
    Turn turn = TakeTurn(key.Id(), false);
    turn.attachment.reset();
    return Attach(key, attach);
}

std::vector<std::unique_ptr<Attachment>> AttachmentPool::TakeExpired(Entry& e) {
    std::vector<std::unique_ptr<Attachment>> out;
    if (e.users == 0) {
        out = std::move(e.idle);
        e.idle.clear();
        return out;
    }
    // Oldest first; the newest kKeepIdle always stay.
    const auto now = Clock::now();
    size_t expired = 0;
    while (expired + kKeepIdle < e.idle.size() &&
           now - e.idle[expired]->idle_since >= idle_lifetime_)
        ++expired;
    for (size_t i = 0; i < expired; ++i) out.push_back(std::move(e.idle[i]));
    e.idle.erase(e.idle.begin(), e.idle.begin() + static_cast<std::ptrdiff_t>(expired));
    return out;
}

void AttachmentPool::ReturnLocked(Entry& e, const std::string& id, std::unique_ptr<Attachment> a,
                                  Deferred& later) {
    if (a->generation != e.generation) a->ClearCache();  // reset when next borrowed
    a->idle_since = Clock::now();
    if (open_ - later.closing.size() > limit_) {
        later.closing.push_back(std::move(a));  // the limit was lowered meanwhile
        return;
    }
    if (!waiters_.empty()) {
        Waiter* w = waiters_.front();
        if (w->wants_idle && *w->id == id) {
            e.idle.push_back(std::move(a));
            WakeForIdle(e, id, later);
        } else {
            later.closing.push_back(std::move(a));  // its place goes to the waiter once closed
        }
        return;
    }
    e.idle.push_back(std::move(a));
    auto expired = TakeExpired(e);
    for (auto& x : expired) later.closing.push_back(std::move(x));
}

void AttachmentPool::Release(const AttachmentKey& key, std::unique_ptr<Attachment> a, bool check) {
    if (!a) return;
    if (check && !a->Alive()) {
        Discard(std::move(a));
        return;
    }
    const std::string id = key.Id();
    Deferred later;
    std::unique_lock lock(mutex_);
    Entry& e = entries_[id];
    e.target = key.target;
    if (a->pinned) {
        a->pinned = false;
        if (open_ >= limit_) {
            // No place for it now: it closes instead of coming back.
            lock.unlock();
            a.reset();
            return;
        }
        CountOpen();
    }
    ReturnLocked(e, id, std::move(a), later);
    Finish(later, lock);
}

void AttachmentPool::Discard(std::unique_ptr<Attachment> a) {
    threads::BlockingCall closing;
    if (!a) return;
    bool counted = !a->pinned;
    a.reset();
    if (!counted) return;
    std::unique_lock lock(mutex_);
    FreePlace(lock);
}

void AttachmentPool::Pin(Attachment& a) {
    std::unique_lock lock(mutex_);
    if (a.pinned) return;
    a.pinned = true;
    FreePlace(lock);
}

void AttachmentPool::AddUser(const AttachmentKey& key) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key.Id()];
    e.target = key.target;
    ++e.users;
}

void AttachmentPool::RemoveUser(const AttachmentKey& key) {
    std::vector<std::unique_ptr<Attachment>> closing;
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key.Id());
    if (it == entries_.end()) return;
    if (it->second.users > 0) --it->second.users;
    closing = TakeExpired(it->second);
    CloseAll(closing, lock);
}

void AttachmentPool::ClearStatements(const AttachmentKey& key) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key.Id()];
    ++e.generation;
    for (auto& a : e.idle) a->ClearCache();  // the read transaction renews when borrowed
}

size_t AttachmentPool::CachedStatements(const AttachmentKey& key) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    auto it = entries_.find(key.Id());
    if (it != entries_.end())
        for (auto& a : it->second.idle) n += a->CachedStatements();
    return n;
}

void AttachmentPool::CloseIdle(const std::string& target) {
    std::vector<std::unique_ptr<Attachment>> closing;
    std::unique_lock lock(mutex_);
    for (auto& [id, e] : entries_) {
        if (e.target != target) continue;
        for (auto& a : e.idle) closing.push_back(std::move(a));
        e.idle.clear();
    }
    CloseAll(closing, lock);
}

void AttachmentPool::SetIdleLifetime(std::chrono::milliseconds lifetime) {
    std::lock_guard lock(mutex_);
    idle_lifetime_ = std::max(lifetime, std::chrono::milliseconds::zero());
}

std::chrono::milliseconds AttachmentPool::IdleLifetime() const {
    std::lock_guard lock(mutex_);
    return idle_lifetime_;
}

size_t AttachmentPool::CloseExpired() {
    std::vector<std::unique_ptr<Attachment>> closing;
    std::unique_lock lock(mutex_);
    for (auto& [id, e] : entries_)
        for (auto& a : TakeExpired(e)) closing.push_back(std::move(a));
    const size_t closed = closing.size();
    CloseAll(closing, lock);
    return closed;
}

size_t AttachmentPool::IdleCount(const std::string& target) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& [id, e] : entries_)
        if (e.target == target) n += e.idle.size();
    return n;
}

size_t AttachmentPool::Attached() const {
    std::lock_guard lock(mutex_);
    return attached_;
}

size_t AttachmentPool::OpenCount() const {
    std::lock_guard lock(mutex_);
    return open_;
}

size_t AttachmentPool::PeakOpen() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void AttachmentPool::ResetPeak() {
    std::lock_guard lock(mutex_);
    peak_ = open_;
}

size_t AttachmentPool::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace platform::db
