/*
 * Implements Connection on top of the process-wide AttachmentPool, keyed by the connection string
 * and a parameter block built from the case-insensitive Params list. Open and Close register and
 * unregister the connection as a user of its key, so the pool keeps idle attachments only while
 * some connection of that key is open. Each command goes through Impl::With, which borrows an
 * attachment and gives it back, asking for a check when the command threw. StartTransaction
 * instead keeps one attachment pinned in Impl until EndTransaction returns it, and every command
 * runs on it meanwhile. Primary-key lists are cached per table until Close.
 */
#include "platform/db/connection.h"

#include <map>

#include "platform/db/attachment_pool.h"
#include "platform/db/fb_client.h"
#include "platform/db/params.h"
#include "platform/threads/blocking_call.h"

namespace platform::db {

using namespace Firebird;

// ---- parameters ----

void ConnectionParams::Add(std::string name, std::string value) {
    // A case-insensitive match replaces only the value, keeping the first spelling and position:
    // Add("password","x") after Add("Password","y") leaves one item named "Password" with value
    // "x".
    for (auto& [n, v] : items_)
        if (EqualsNoCase(n, name)) {
            v = std::move(value);
            return;
        }
    items_.emplace_back(std::move(name), std::move(value));
}

// A parameter that is present but empty returns the empty string, not the fallback, which is why
// Dpb tests for empty after each Get.
std::string ConnectionParams::Get(std::string_view name, std::string fallback) const {
    for (const auto& [n, v] : items_)
        if (EqualsNoCase(n, name)) return v;
    return fallback;
}

bool ConnectionParams::Has(std::string_view name) const {
    for (const auto& item : items_)
        if (EqualsNoCase(item.first, name)) return true;
    return false;
}

// ---- implementation ----

struct Connection::Impl {
    bool open = false;
    AttachmentKey key;
    // Lent by the pool for one command, or kept for an explicit transaction.
    std::unique_ptr<Attachment> pinned;
    // Null when no explicit transaction is open; it is set only together with pinned, and
    // EndTransaction clears it.
    ITransaction* explicit_tx = nullptr;
    // Keyed by the table name exactly as passed to PrimaryKey; cleared by Close.
    std::map<std::string, std::vector<std::string>> primary_keys;

    static std::vector<unsigned char> Dpb(const ConnectionParams& p, bool create);
    void CheckOpen() const {
        if (!open) throw DbError("Connection is not active");
    }
    // Runs f(attachment) on the pinned attachment, or on one borrowed for the call. The
    // command counts as waiting (BlockingCall), its wait for an attachment does not: a
    // session's fiber suspends there and gives its thread back.
    template <class F>
    auto With(F&& f) {
        // The pinned attachment stays with the connection whatever f does; only a borrowed one is
        // released here.
        if (pinned) {
            threads::BlockingCall command;
            return f(*pinned);
        }
        AttachmentPool& pool = AttachmentPool::Instance();
        // The attachment is acquired before BlockingCall starts, so a wait for the pool is not
        // counted as a command.
        std::unique_ptr<Attachment> a = pool.Acquire(key);
        threads::BlockingCall command;
        try {
            // f's result is stored and returned, so f must return a value; callers with nothing to
            // return hand back a dummy.
            auto r = f(*a);
            pool.Release(key, std::move(a), false);
            return r;
        } catch (...) {
            // A throwing command may have broken the attachment, so the pool checks it before
            // reusing it.
            pool.Release(key, std::move(a), true);
            throw;
        }
    }
    void EndTransaction(bool commit);
};

std::vector<unsigned char> Connection::Impl::Dpb(const ConnectionParams& p, bool create) {
    return fb::Call([&](fb::Status* st) {
        IXpbBuilder* b = fb::Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        std::string user = p.Get("User_Name", "SYSDBA");
        // A User_Name given as empty falls back to SYSDBA, like a missing one.
        if (user.empty()) user = "SYSDBA";
        b->insertString(st, isc_dpb_user_name, user.c_str());
        std::string password = p.Get("Password");
        if (!password.empty()) b->insertString(st, isc_dpb_password, password.c_str());
        std::string charset = p.Get("CharacterSet", "UTF8");
        b->insertString(st, isc_dpb_lc_ctype, charset.empty() ? "UTF8" : charset.c_str());
        b->insertInt(st, isc_dpb_sql_dialect, 3);
        // Page size goes only into the create block, so the pool key, always built with create
        // false, is the same for CreateDatabase and Open.
        if (create) {
            std::string page = p.Get("PageSize", "8192");
            // std::stoi throws std::invalid_argument for a PageSize that is not a number.
            b->insertInt(st, isc_dpb_page_size, std::stoi(page));
        }
        std::string forced = p.Get("ForcedWrites");
        // Any value but "false", in any case, turns forced writes on; "0", for example, yields 1.
        if (!forced.empty())
            b->insertInt(st, isc_dpb_force_write, EqualsNoCase(forced, "false") ? 0 : 1);
        const unsigned char* buf = b->getBuffer(st);
        // The buffer belongs to the builder, so it is copied before dispose.
        std::vector<unsigned char> out(buf, buf + b->getBufferLength(st));
        b->dispose();
        return out;
    });
}

void Connection::Impl::EndTransaction(bool commit) {
    threads::BlockingCall command;
    ITransaction* tx = explicit_tx;
    if (commit) {
        // If commit throws, explicit_tx and pinned are left as they are, so a later Rollback or
        // Close can still end the transaction.
        fb::Call([&](fb::Status* st) { tx->commit(st); });
    } else {
        fb::Status st;
        try {
            // A failing rollback releases the handle, and the transaction is forgotten anyway,
            // which keeps Rollback and Close from throwing.
            tx->rollback(&st);
        } catch (const FbException&) {
            tx->release();
        }
    }
    explicit_tx = nullptr;
    // After a rollback the attachment is checked before reuse, since a rollback may follow an
    // error.
    AttachmentPool::Instance().Release(key, std::move(pinned), !commit);
}

// ---- Connection ----

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
    Close();
}

bool Connection::Connected() const {
    return impl_->open;
}

std::string Connection::ConnectionString() const {
    std::string host = Params.Get("Server");
    std::string path = Params.Get("Database");
    if (host.empty()) return path;
    std::string port = Params.Get("Port");
    return host + (port.empty() ? "" : "/" + port) + ":" + path;
}

void Connection::Open() {
    // Closing first drops the user count of any previous key before the new one is counted.
    Close();
    AttachmentKey key{ConnectionString(), Impl::Dpb(Params, false)};
    // Really attaches (or finds a pooled attachment that still answers), so a wrong
    // path, password or server fails here with Firebird's text.
    AttachmentPool& pool = AttachmentPool::Instance();
    // The user is counted before the test attach, so the attachment released afterwards can stay
    // idle for this key; a failure undoes the count.
    pool.AddUser(key);
    try {
        pool.Release(key, pool.Acquire(key), false);
    } catch (...) {
        pool.RemoveUser(key);
        throw;
    }
    impl_->key = std::move(key);
    impl_->open = true;
}

void Connection::CreateDatabase() {
    Close();
    // Two blocks: the create block carries the page size, while the key uses the attach block so
    // that Open later shares the same pool entry.
    std::vector<unsigned char> dpb = Impl::Dpb(Params, true);
    AttachmentKey key{ConnectionString(), Impl::Dpb(Params, false)};
    AttachmentPool& pool = AttachmentPool::Instance();
    std::unique_ptr<Attachment> a = pool.AcquireNew(key, [&] {
        return fb::Call([&](fb::Status* st) {
            IProvider* prov = fb::Master()->getDispatcher();
            try {
                IAttachment* r = prov->createDatabase(
                    st, key.target.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
                // The provider is released on both the success and the failure path.
                prov->release();
                return r;
            } catch (...) {
                prov->release();
                throw;
            }
        });
    });
    // The user is counted only after creation succeeded, so a failed create leaves nothing to
    // undo.
    pool.AddUser(key);
    pool.Release(key, std::move(a), false);
    impl_->key = std::move(key);
    impl_->open = true;
}

void Connection::DropDatabase() {
    Impl& d = *impl_;
    d.CheckOpen();
    AttachmentPool& pool = AttachmentPool::Instance();
    if (d.pinned) {
        // Ends the explicit transaction so its pinned attachment does not keep the file in use.
        Rollback();
    }
    // Firebird refuses to drop a file other attachments use: idle pooled ones close first.
    pool.CloseIdle(d.key.target);
    std::unique_ptr<Attachment> a = pool.Acquire(d.key);
    try {
        threads::BlockingCall command;
        a->DropDatabase();
    } catch (...) {
        pool.Release(d.key, std::move(a), true);
        throw;
    }
    // The attachment belongs to a dropped database and must not go back to the pool.
    pool.Discard(std::move(a));
    Close();
}

void Connection::Close() noexcept {
    Impl& d = *impl_;
    // Cleared even when already closed, since Params may now name another database.
    d.primary_keys.clear();
    if (!d.open) return;
    if (d.explicit_tx) d.EndTransaction(false);
    d.pinned.reset();
    d.open = false;
    // When this was the key's last open connection, the pool closes its idle attachments.
    AttachmentPool::Instance().RemoveUser(d.key);
}

Result Connection::Execute(const std::string& sql, const std::vector<Binding>& params,
                           bool cursor_only) {
    Impl& d = *impl_;
    d.CheckOpen();
    return d.With(
        [&](Attachment& a) { return a.Execute(sql, params, cursor_only, d.explicit_tx); });
}

void Connection::ExecuteImmediate(const std::string& sql) {
    Impl& d = *impl_;
    d.CheckOpen();
    d.With([&](Attachment& a) {
        a.ExecuteImmediate(sql, d.explicit_tx);
        // With needs a value to return; the true is ignored.
        return true;
    });
}

void Connection::StartTransaction(const std::vector<std::string>& protected_tables) {
    Impl& d = *impl_;
    d.CheckOpen();
    if (d.explicit_tx) throw DbError("A transaction is already active");
    AttachmentPool& pool = AttachmentPool::Instance();
    std::unique_ptr<Attachment> a = pool.Acquire(d.key);
    try {
        threads::BlockingCall command;
        // If StartTx throws, the attachment goes back checked and no transaction is recorded.
        d.explicit_tx = a->StartTx(false, protected_tables);
    } catch (...) {
        pool.Release(d.key, std::move(a), true);
        throw;
    }
    // Outside the pool's limit until Commit or Rollback: the transaction may span a wait
    // for the user (a dialog) without holding a place others need.
    pool.Pin(*a);
    d.pinned = std::move(a);
}

void Connection::Commit() {
    if (!impl_->explicit_tx) throw DbError("No transaction is active");
    impl_->EndTransaction(true);
}

void Connection::Rollback() noexcept {
    if (!impl_->explicit_tx) return;
    impl_->EndTransaction(false);
}

bool Connection::InTransaction() const {
    return impl_->explicit_tx != nullptr;
}

std::vector<std::string> Connection::PrimaryKey(const std::string& table) {
    // Names are matched exactly: "clients" and "CLIENTS" are separate entries, and since the query
    // compares the stored upper-case name, "clients" gets an empty list, which is cached as well.
    auto it = impl_->primary_keys.find(table);
    if (it != impl_->primary_keys.end()) return it->second;
    Result r = Execute(
        "select s.rdb$field_name from rdb$relation_constraints c "
        "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
        "where c.rdb$relation_name = ? and c.rdb$constraint_type = 'PRIMARY KEY' "
        "order by s.rdb$field_position",
        {Binding{table}});
    std::vector<std::string> keys;
    for (auto& row : r.rows) keys.push_back(ValueToString(row[0], FieldType::String));
    impl_->primary_keys[table] = keys;
    return keys;
}

void Connection::ClearStatementCache() {
    Impl& d = *impl_;
    // The pinned attachment is outside the pool while the transaction lasts, so the pool call
    // would not reach it.
    if (d.pinned) d.pinned->ClearCache();  // its transaction is the explicit one
    if (d.open) AttachmentPool::Instance().ClearStatements(d.key);
}

size_t Connection::CachedStatements() const {
    const Impl& d = *impl_;
    if (!d.open) return 0;
    // Sums the pinned attachment's statements and those the pool holds for the key.
    return (d.pinned ? d.pinned->CachedStatements() : 0) +
           AttachmentPool::Instance().CachedStatements(d.key);
}

}  // namespace platform::db
