#include "platform/db/attachment.h"

#include <atomic>
#include <thread>

#include "platform/db/fb_client.h"
#include "platform/db/params.h"

namespace platform::db {

using namespace Firebird;

namespace {

// Per attachment; attachments are shared by the sessions through the pool.
constexpr size_t kCacheCapacity = 32;

std::atomic<int64_t> read_wait_seconds{1};
std::atomic<uint64_t> reads_run_again{0};
std::atomic<uint64_t> reads_given_up{0};

// A select whose wait for a row's writer runs out runs again, up to this many runs in all;
// then it fails. Between runs it pauses (the wait itself, when there is none) a little
// longer each time.
constexpr int kReadRuns = 3;
constexpr std::chrono::milliseconds kPauseBeforeRunningAgain{1};

bool IsSelect(unsigned type) {
    return type == isc_info_sql_stmt_select;
}

bool ReturnsRows(unsigned type) {
    return IsSelect(type) || type == isc_info_sql_stmt_select_for_upd;
}

void EndTx(ITransaction*& tx, bool commit) noexcept {
    if (!tx) return;
    fb::Status st;
    try {
        commit ? tx->commit(&st) : tx->rollback(&st);
    } catch (const FbException&) {
        tx->release();
    }
    tx = nullptr;
}

// Firebird fills the monitoring tables (MON$...) once per transaction: read in the shared
// long-lived read transaction they would show the first query's state for ever.
bool ReadsMonitoring(const std::string& sql) {
    for (size_t i = 0; i + 4 <= sql.size(); ++i)
        if (EqualsNoCase(std::string_view(sql).substr(i, 4), "mon$")) return true;
    return false;
}

}  // namespace

void Prepared::Release() {
    if (out_meta) out_meta->release();
    if (in_meta) in_meta->release();
    if (stmt) {
        fb::Status st;
        try {
            stmt->free(&st);
        } catch (const FbException&) {
            stmt->release();
        }
    }
    stmt = nullptr, in_meta = out_meta = nullptr;
}

Attachment::Attachment(IAttachment* att) : att_(att) {
    try {
        read_tx_ = StartTx(true);
    } catch (...) {
        Detach();
        throw;
    }
}

Attachment::~Attachment() {
    Detach();
}

void Attachment::Detach() noexcept {
    ClearCache();
    EndTx(read_tx_, true);
    if (!att_) return;
    fb::Status st;
    try {
        att_->detach(&st);
    } catch (const FbException&) {
        att_->release();
    }
    att_ = nullptr;
}

bool Attachment::Alive() noexcept {
    if (!att_) return false;
    fb::Status st;
    try {
        att_->ping(&st);
        return true;
    } catch (const FbException&) {
        return false;
    }
}

void Attachment::SetReadWait(std::chrono::seconds wait) {
    read_wait_seconds = wait.count() > 0 ? wait.count() : 0;
}

std::chrono::seconds Attachment::ReadWait() {
    return std::chrono::seconds(read_wait_seconds.load());
}

uint64_t Attachment::ReadsRunAgain() {
    return reads_run_again.load();
}

uint64_t Attachment::ReadsGivenUp() {
    return reads_given_up.load();
}

ITransaction* Attachment::StartTx(bool read_only, const std::vector<std::string>& protect) {
    const int64_t wait = read_only ? read_wait_seconds.load() : 10;
    ITransaction* tx = fb::Call([&](fb::Status* st) {
        IXpbBuilder* b = fb::Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
        b->insertTag(st, read_only ? isc_tpb_read : isc_tpb_write);
        b->insertTag(st, isc_tpb_read_committed);
        // The shared read transaction reads no back versions (see ReadCommitted).
        b->insertTag(st, read_only ? isc_tpb_no_rec_version : isc_tpb_rec_version);
        if (wait > 0) {
            b->insertTag(st, isc_tpb_wait);
            b->insertInt(st, isc_tpb_lock_timeout, static_cast<int>(wait));
        } else {
            b->insertTag(st, isc_tpb_nowait);
        }
        for (const std::string& table : protect) {
            b->insertString(st, isc_tpb_lock_write, table.c_str());
            b->insertTag(st, isc_tpb_protected);
        }
        ITransaction* started =
            att_->startTransaction(st, b->getBufferLength(st), b->getBuffer(st));
        b->dispose();
        return started;
    });
    if (read_only) read_tx_wait_ = wait;
    return tx;
}

Prepared Attachment::Prepare(const std::string& sql) {
    Prepared p;
    fb::Status st;
    try {
        p.stmt = att_->prepare(&st, read_tx_, 0, sql.c_str(), SQL_DIALECT_V6,
                               IStatement::PREPARE_PREFETCH_METADATA);
        p.type = p.stmt->getType(&st);
        p.in_meta = p.stmt->getInputMetadata(&st);
        p.out_meta = p.stmt->getOutputMetadata(&st);
        fb::DescribeOutput(p.out_meta, p.columns, p.slots);
    } catch (const FbException& e) {
        p.Release();
        fb::Raise(e);
    }
    return p;
}

void Attachment::ClearCache() {
    for (auto& [sql, p] : cache_) p.Release();
    cache_.clear();
    lru_.clear();
}

void Attachment::Reset() {
    ClearCache();
    EndTx(read_tx_, true);
    read_tx_ = StartTx(true);
}

Prepared* Attachment::Cached(const std::string& sql, Prepared& uncached) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        return &it->second;
    }
    Prepared p = Prepare(sql);
    if (p.type == isc_info_sql_stmt_ddl) {
        uncached = p;
        return nullptr;
    }
    if (cache_.size() >= kCacheCapacity) {
        auto old = cache_.find(lru_.back());
        old->second.Release();
        cache_.erase(old);
        lru_.pop_back();
    }
    lru_.push_front(sql);
    p.lru = lru_.begin();
    return &cache_.emplace(sql, p).first->second;
}

Result Attachment::Run(Prepared& p, const std::vector<Binding>& params, ITransaction* tx) {
    Result r;
    r.columns = p.columns;
    fb::Status st;
    IResultSet* rs = nullptr;
    try {
        fb::InputMessage in(p.in_meta, params, att_, tx);
        unsigned out_len = p.out_meta->getMessageLength(&st);
        std::vector<unsigned char> out(out_len);
        unsigned ncols = static_cast<unsigned>(p.columns.size());
        if (ReturnsRows(p.type)) {
            rs = p.stmt->openCursor(&st, tx, in.Meta(), in.Data(), p.out_meta, 0);
            while (rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK) {
                std::vector<Value> row;
                row.reserve(ncols);
                for (unsigned i = 0; i < ncols; ++i)
                    row.push_back(fb::ReadColumn(p.slots[i], out.data(), att_, tx));
                r.rows.push_back(std::move(row));
            }
            rs->close(&st);
            rs = nullptr;
        } else {
            p.stmt->execute(&st, tx, in.Meta(), in.Data(), ncols ? p.out_meta : nullptr,
                            ncols ? out.data() : nullptr);
            if (ncols) {
                std::vector<Value> row;
                for (unsigned i = 0; i < ncols; ++i)
                    row.push_back(fb::ReadColumn(p.slots[i], out.data(), att_, tx));
                r.rows.push_back(std::move(row));
            }
        }
        r.rows_affected = p.stmt->getAffectedRecords(&st);
    } catch (const FbException& e) {
        if (rs) rs->release();
        fb::Raise(e);
    } catch (...) {
        if (rs) rs->release();
        throw;
    }
    return r;
}

Result Attachment::Execute(const std::string& sql, const std::vector<Binding>& params,
                           bool cursor_only, ITransaction* explicit_tx) {
    Prepared uncached;  // DDL: not kept
    Prepared* cached = Cached(sql, uncached);
    Prepared& p = cached ? *cached : uncached;
    struct Cleanup {
        Prepared* p;
        ~Cleanup() {
            if (p) p->Release();
        }
    } cleanup{cached ? nullptr : &uncached};
    if (cursor_only && !ReturnsRows(p.type))
        throw DbError("Cannot open a statement that does not return a result set");

    if (explicit_tx) return Run(p, params, explicit_tx);
    Result r;
    if (IsSelect(p.type) && !ReadsMonitoring(sql)) {
        try {
            return ReadCommitted(p, params);
        } catch (const DbError& e) {
            // A select with side effects (a procedure that writes) needs a write transaction.
            if (e.GdsCode() != isc_read_only_trans) throw;
        }
    }
    ITransaction* tx = StartTx(false);
    try {
        r = Run(p, params, tx);
        fb::Call([&](fb::Status* st) { tx->commit(st); });
    } catch (...) {
        EndTx(tx, false);
        throw;
    }
    return r;
}

// Firebird 3 takes a read-only read-committed transaction as committed from its start, so it
// holds back no garbage collection: a record's back version that a select was about to read,
// because the newest version was not committed yet, can be collected the moment that version
// commits, and the select skips the record. No other transaction kind reads back versions
// airtight on 3.0 either (measured, see README): a read-write read-committed one, a snapshot
// reading for itself, and a read-committed one inside a snapshot kept open to hold the versions
// back all skipped a row now and then. So the shared read transaction never reads back
// versions: it waits for the newest version's transaction to end (commands commit at once) and
// reads what it committed. When that wait runs out (a writer kept open: a bulk load, a payment
// batch, a commit slowed down past the wait) the select runs again, from the start, and after
// kReadRuns runs it fails with a message that says so: a short list is never returned.
Result Attachment::ReadCommitted(Prepared& p, const std::vector<Binding>& params) {
    for (int run = 1;; ++run) {
        if (!read_tx_ || read_tx_wait_ != read_wait_seconds.load(std::memory_order_relaxed)) {
            EndTx(read_tx_, true);
            read_tx_ = StartTx(true);
        }
        try {
            return Run(p, params, read_tx_);
        } catch (const DbError& e) {
            if (!e.ConcurrentTransactionWon()) throw;
            if (run == kReadRuns) {
                ++reads_given_up;
                throw DbError(
                    "Read not done: a row it reads was still being written by another "
                    "transaction after " +
                        std::to_string(run) +
                        " tries; try again once that transaction has ended (" + e.what() + ")",
                    e.GdsCode());
            }
        }
        ++reads_run_again;
        std::this_thread::sleep_for(kPauseBeforeRunningAgain * run);
    }
}

void Attachment::ExecuteImmediate(const std::string& sql, ITransaction* explicit_tx) {
    ITransaction* tx = explicit_tx ? explicit_tx : StartTx(false);
    fb::Status st;
    try {
        att_->execute(&st, tx, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        if (!explicit_tx) tx->commit(&st);
    } catch (const FbException& e) {
        if (!explicit_tx) EndTx(tx, false);
        fb::Raise(e);
    }
}

void Attachment::DropDatabase() {
    ClearCache();
    EndTx(read_tx_, true);
    fb::Call([&](fb::Status* st) { att_->dropDatabase(st); });
    att_ = nullptr;
}

}  // namespace platform::db
