#pragma once
// One Firebird attachment with what lives on it: the read-only read-committed
// transaction shared by selects (reading newest committed versions only) and the prepared
// statements cached by text. Used by one thread at a time (the pool hands it to one command or
// transaction).
#include <firebird/Interface.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/fb_message.h"

namespace platform::db {

struct Prepared {
    std::vector<fb::Slot> slots;
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* in_meta = nullptr;
    Firebird::IMessageMetadata* out_meta = nullptr;
    unsigned type = 0;
    std::vector<Column> columns;
    std::list<std::string>::iterator lru;

    void Release();
};

class Attachment {
  public:
    // Takes ownership of `att` and starts the shared read transaction (detaching on failure).
    explicit Attachment(Firebird::IAttachment* att);
    ~Attachment();  // detaches
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // Runs one statement; `explicit_tx` (when not null) carries every kind of statement.
    Result Execute(const std::string& sql, const std::vector<Binding>& params, bool cursor_only,
                   Firebird::ITransaction* explicit_tx);
    void ExecuteImmediate(const std::string& sql, Firebird::ITransaction* explicit_tx);
    // `protect`: tables reserved for protected write from the start (see
    // Connection::StartTransaction).
    Firebird::ITransaction* StartTx(bool read_only, const std::vector<std::string>& protect = {});
    // Ends the read transaction and drops the database; the attachment is gone after it.
    void DropDatabase();
    // True when the attachment still answers (a lost server or a shut-down database fail).
    bool Alive() noexcept;

    void ClearCache();
    // Frees the prepared statements and renews the read transaction: Firebird keeps every
    // table a transaction's statements used "in use" until that transaction ends.
    void Reset();
    size_t CachedStatements() const { return cache_.size(); }

    // How long a select waits for the transaction that is writing a row it reads (default
    // 1 s; 0: not at all) before it runs again (ReadCommitted). Taken by every attachment at
    // its next select. Process-wide; tests set 0 to run again at every row being written.
    static void SetReadWait(std::chrono::seconds wait);
    static std::chrono::seconds ReadWait();
    // Since the process started: selects run again after their wait for a writer ran out, and
    // selects that failed because every run's wait ran out (tests, benchmarks).
    static uint64_t ReadsRunAgain();
    static uint64_t ReadsGivenUp();

    // Bookkeeping of the pool.
    uint64_t generation = 0;
    std::chrono::steady_clock::time_point idle_since;
    bool pinned = false;  // kept by an explicit transaction, outside the pool's limit

  private:
    Prepared Prepare(const std::string& sql);
    Prepared* Cached(const std::string& sql, Prepared& uncached);
    // A select in the shared read transaction, run again while rows it reads stay locked.
    Result ReadCommitted(Prepared& p, const std::vector<Binding>& params);
    Result Run(Prepared& p, const std::vector<Binding>& params, Firebird::ITransaction* tx);
    void Detach() noexcept;

    Firebird::IAttachment* att_ = nullptr;
    Firebird::ITransaction* read_tx_ = nullptr;
    int64_t read_tx_wait_ = 0;  // seconds the read transaction waits for a row's writer
    std::unordered_map<std::string, Prepared> cache_;
    std::list<std::string> lru_;  // most recent first
};

}  // namespace platform::db
