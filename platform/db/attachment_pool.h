#pragma once
// Process-wide pool of Firebird attachments, keyed by everything that was handed to
// Firebird when attaching (connection string and parameter block). A connection
// borrows an attachment for each command and gives it back afterwards, so idle
// sessions hold none; Firebird keeps metadata and statements per attachment.
//
// An attachment is lent to one borrower at a time. Idle ones are reused newest first;
// beyond kKeepIdle per key, those idle for kIdleLifetime are closed. When the last
// open connection of a key closes, the key's idle attachments close too.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/attachment.h"

namespace platform::db {

struct AttachmentKey {
    std::string target;              // "path" or "host/port:path"
    std::vector<unsigned char> dpb;  // the parameter block of the attach

    std::string Id() const { return target + '\0' + std::string(dpb.begin(), dpb.end()); }
};

class AttachmentPool {
  public:
    static constexpr size_t kKeepIdle = 2;
    static constexpr std::chrono::seconds kIdleLifetime{30};

    static AttachmentPool& Instance();

    // An idle attachment of the key that still answers, or a new one (Firebird's
    // error raised as DbError when attaching fails).
    std::unique_ptr<Attachment> Acquire(const AttachmentKey& key);
    // Gives an attachment back; one that may be broken (after an error) is checked first.
    void Release(const AttachmentKey& key, std::unique_ptr<Attachment> a, bool check);

    // Open connections per key: idle attachments of a key nobody uses are closed.
    void AddUser(const AttachmentKey& key);
    void RemoveUser(const AttachmentKey& key);

    // Forgets the prepared statements of the key's attachments: idle ones now, lent
    // ones when they are next borrowed.
    void ClearStatements(const AttachmentKey& key);
    size_t CachedStatements(const AttachmentKey& key);
    // Closes every idle attachment to the connection string (before dropping the file).
    void CloseIdle(const std::string& target);

    // Idle attachments to the connection string, whatever their other parameters.
    size_t IdleCount(const std::string& target);
    // Attachments made since the process started (for tests and benchmarks).
    size_t Attached() const;

  private:
    struct Entry {
        std::string target;
        size_t users = 0;
        uint64_t generation = 0;
        std::vector<std::unique_ptr<Attachment>> idle;  // newest last
    };
    std::vector<std::unique_ptr<Attachment>> TakeExpired(Entry& e);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    size_t attached_ = 0;
};

}  // namespace platform::db
