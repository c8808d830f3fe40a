#include "platform/db/attachment_pool.h"

#include "platform/db/fb_client.h"

namespace platform::db {

using namespace Firebird;
using Clock = std::chrono::steady_clock;

AttachmentPool& AttachmentPool::Instance() {
    // Never destroyed: connections closing during static destruction still find it.
    static auto* pool = new AttachmentPool;
    return *pool;
}

std::unique_ptr<Attachment> AttachmentPool::Acquire(const AttachmentKey& key) {
    const std::string id = key.Id();
    while (true) {
        std::unique_ptr<Attachment> a;
        uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            Entry& e = entries_[id];
            e.target = key.target;
            generation = e.generation;
            if (e.idle.empty()) break;
            a = std::move(e.idle.back());
            e.idle.pop_back();
        }
        if (!a->Alive()) continue;  // destroyed outside the lock; try the next one
        if (a->generation != generation) {
            try {
                a->Reset();
            } catch (const DbError&) {
                continue;  // no read transaction: closed, try the next one
            }
            a->generation = generation;
        }
        return a;
    }
    IAttachment* att = fb::Call([&](fb::Status* st) {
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
    auto a = std::make_unique<Attachment>(att);
    std::lock_guard lock(mutex_);
    ++attached_;
    a->generation = entries_[id].generation;
    return a;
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
           now - e.idle[expired]->idle_since >= kIdleLifetime)
        ++expired;
    for (size_t i = 0; i < expired; ++i) out.push_back(std::move(e.idle[i]));
    e.idle.erase(e.idle.begin(), e.idle.begin() + static_cast<std::ptrdiff_t>(expired));
    return out;
}

void AttachmentPool::Release(const AttachmentKey& key, std::unique_ptr<Attachment> a, bool check) {
    if (!a) return;
    if (check && !a->Alive()) return;  // detached by the destructor
    std::vector<std::unique_ptr<Attachment>> closing;
    {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[key.Id()];
        e.target = key.target;
        if (a->generation != e.generation) a->ClearCache();  // reset when next borrowed
        a->idle_since = Clock::now();
        e.idle.push_back(std::move(a));
        closing = TakeExpired(e);
    }
}

void AttachmentPool::AddUser(const AttachmentKey& key) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key.Id()];
    e.target = key.target;
    ++e.users;
}

void AttachmentPool::RemoveUser(const AttachmentKey& key) {
    std::vector<std::unique_ptr<Attachment>> closing;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key.Id());
    if (it == entries_.end()) return;
    if (it->second.users > 0) --it->second.users;
    closing = TakeExpired(it->second);
    // `closing` detaches after the lock is released (declared before it).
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
    std::lock_guard lock(mutex_);
    for (auto& [id, e] : entries_) {
        if (e.target != target) continue;
        for (auto& a : e.idle) closing.push_back(std::move(a));
        e.idle.clear();
    }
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

}  // namespace platform::db
