#include "platform/db/connection.h"

#include <list>
#include <map>
#include <unordered_map>

#include "platform/db/fb_client.h"
#include "platform/db/fb_message.h"
#include "platform/db/params.h"

namespace platform::db {

using namespace Firebird;

namespace {

constexpr size_t kCacheCapacity = 32;  // per connection: one per session, many sessions

bool IsSelect(unsigned type) {
    return type == isc_info_sql_stmt_select;
}

}  // namespace

// ---- parameters ----

void ConnectionParams::Add(std::string name, std::string value) {
    for (auto& [n, v] : items_)
        if (EqualsNoCase(n, name)) {
            v = std::move(value);
            return;
        }
    items_.emplace_back(std::move(name), std::move(value));
}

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

struct Prepared {
    std::vector<fb::Slot> slots;
    IStatement* stmt = nullptr;
    IMessageMetadata* in_meta = nullptr;
    IMessageMetadata* out_meta = nullptr;
    unsigned type = 0;
    std::vector<Column> columns;
    std::list<std::string>::iterator lru;

    void Release() {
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
};

struct Connection::Impl {
    IAttachment* att = nullptr;
    ITransaction* read_tx = nullptr;
    ITransaction* explicit_tx = nullptr;
    std::unordered_map<std::string, Prepared> cache;
    std::list<std::string> lru;  // most recent first
    std::map<std::string, std::vector<std::string>> primary_keys;

    std::vector<unsigned char> Dpb(const ConnectionParams& p, bool create);
    ITransaction* StartTx(bool read_only);
    Prepared Prepare(const std::string& sql);
    // The cached statement, or nullptr with a DDL statement left in `uncached`.
    Prepared* Cached(const std::string& sql, Prepared& uncached);
    void ClearCache();
    Result Run(Prepared& p, const std::vector<Binding>& params, ITransaction* tx);
};

std::vector<unsigned char> Connection::Impl::Dpb(const ConnectionParams& p, bool create) {
    return fb::Call([&](fb::Status* st) {
        IXpbBuilder* b = fb::Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        std::string user = p.Get("User_Name", "SYSDBA");
        if (user.empty()) user = "SYSDBA";
        b->insertString(st, isc_dpb_user_name, user.c_str());
        std::string password = p.Get("Password");
        if (!password.empty()) b->insertString(st, isc_dpb_password, password.c_str());
        std::string charset = p.Get("CharacterSet", "UTF8");
        b->insertString(st, isc_dpb_lc_ctype, charset.empty() ? "UTF8" : charset.c_str());
        b->insertInt(st, isc_dpb_sql_dialect, 3);
        if (create) {
            std::string page = p.Get("PageSize", "8192");
            b->insertInt(st, isc_dpb_page_size, std::stoi(page));
        }
        std::string forced = p.Get("ForcedWrites");
        if (!forced.empty())
            b->insertInt(st, isc_dpb_force_write, EqualsNoCase(forced, "false") ? 0 : 1);
        const unsigned char* buf = b->getBuffer(st);
        std::vector<unsigned char> out(buf, buf + b->getBufferLength(st));
        b->dispose();
        return out;
    });
}

ITransaction* Connection::Impl::StartTx(bool read_only) {
    return fb::Call([&](fb::Status* st) {
        IXpbBuilder* b = fb::Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
        b->insertTag(st, read_only ? isc_tpb_read : isc_tpb_write);
        b->insertTag(st, isc_tpb_read_committed);
        b->insertTag(st, isc_tpb_rec_version);
        if (read_only) {
            b->insertTag(st, isc_tpb_nowait);
        } else {
            b->insertTag(st, isc_tpb_wait);
            b->insertInt(st, isc_tpb_lock_timeout, 10);
        }
        ITransaction* tx = att->startTransaction(st, b->getBufferLength(st), b->getBuffer(st));
        b->dispose();
        return tx;
    });
}

Prepared Connection::Impl::Prepare(const std::string& sql) {
    Prepared p;
    fb::Status st;
    try {
        p.stmt = att->prepare(&st, read_tx, 0, sql.c_str(), SQL_DIALECT_V6,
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

void Connection::Impl::ClearCache() {
    for (auto& [sql, p] : cache) p.Release();
    cache.clear();
    lru.clear();
}

Prepared* Connection::Impl::Cached(const std::string& sql, Prepared& uncached) {
    auto it = cache.find(sql);
    if (it != cache.end()) {
        lru.splice(lru.begin(), lru, it->second.lru);
        return &it->second;
    }
    Prepared p = Prepare(sql);
    if (p.type == isc_info_sql_stmt_ddl) {
        uncached = p;
        return nullptr;
    }
    if (cache.size() >= kCacheCapacity) {
        auto old = cache.find(lru.back());
        old->second.Release();
        cache.erase(old);
        lru.pop_back();
    }
    lru.push_front(sql);
    p.lru = lru.begin();
    return &cache.emplace(sql, p).first->second;
}

Result Connection::Impl::Run(Prepared& p, const std::vector<Binding>& params, ITransaction* tx) {
    Result r;
    r.columns = p.columns;
    fb::Status st;
    IResultSet* rs = nullptr;
    try {
        fb::InputMessage in(p.in_meta, params, att, tx);
        unsigned out_len = p.out_meta->getMessageLength(&st);
        std::vector<unsigned char> out(out_len);
        unsigned ncols = static_cast<unsigned>(p.columns.size());
        if (IsSelect(p.type) || p.type == isc_info_sql_stmt_select_for_upd) {
            rs = p.stmt->openCursor(&st, tx, in.Meta(), in.Data(), p.out_meta, 0);
            while (rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK) {
                std::vector<Value> row;
                row.reserve(ncols);
                for (unsigned i = 0; i < ncols; ++i)
                    row.push_back(fb::ReadColumn(p.slots[i], out.data(), att, tx));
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
                    row.push_back(fb::ReadColumn(p.slots[i], out.data(), att, tx));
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

// ---- Connection ----

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
    Close();
}

bool Connection::Connected() const {
    return impl_->att != nullptr;
}

std::string Connection::ConnectionString() const {
    std::string host = Params.Get("Server");
    std::string path = Params.Get("Database");
    if (host.empty()) return path;
    std::string port = Params.Get("Port");
    return host + (port.empty() ? "" : "/" + port) + ":" + path;
}

void Connection::Open() {
    Close();
    std::vector<unsigned char> dpb = impl_->Dpb(Params, false);
    std::string target = ConnectionString();
    fb::Call([&](fb::Status* st) {
        IProvider* prov = fb::Master()->getDispatcher();
        try {
            impl_->att = prov->attachDatabase(st, target.c_str(), static_cast<unsigned>(dpb.size()),
                                              dpb.data());
        } catch (...) {
            prov->release();
            throw;
        }
        prov->release();
    });
    try {
        impl_->read_tx = impl_->StartTx(true);
    } catch (...) {
        Close();
        throw;
    }
}

void Connection::CreateDatabase() {
    Close();
    std::vector<unsigned char> dpb = impl_->Dpb(Params, true);
    std::string target = ConnectionString();
    fb::Call([&](fb::Status* st) {
        IProvider* prov = fb::Master()->getDispatcher();
        try {
            impl_->att = prov->createDatabase(st, target.c_str(), static_cast<unsigned>(dpb.size()),
                                              dpb.data());
        } catch (...) {
            prov->release();
            throw;
        }
        prov->release();
    });
    impl_->read_tx = impl_->StartTx(true);
}

void Connection::DropDatabase() {
    if (!Connected()) throw DbError("Connection is not active");
    Impl& d = *impl_;
    d.ClearCache();
    fb::Call([&](fb::Status* st) {
        if (d.explicit_tx) d.explicit_tx->rollback(st);
        d.explicit_tx = nullptr;
        if (d.read_tx) d.read_tx->commit(st);
        d.read_tx = nullptr;
        d.att->dropDatabase(st);
        d.att = nullptr;
    });
}

void Connection::Close() noexcept {
    Impl& d = *impl_;
    d.ClearCache();
    d.primary_keys.clear();
    fb::Status st;
    auto end_tx = [&st](ITransaction*& tx, bool commit) {
        if (!tx) return;
        try {
            commit ? tx->commit(&st) : tx->rollback(&st);
        } catch (const FbException&) {
            tx->release();
        }
        tx = nullptr;
    };
    end_tx(d.explicit_tx, false);
    end_tx(d.read_tx, true);
    if (d.att) {
        try {
            d.att->detach(&st);
        } catch (const FbException&) {
            d.att->release();
        }
        d.att = nullptr;
    }
}

Result Connection::Execute(const std::string& sql, const std::vector<Binding>& params,
                           bool cursor_only) {
    if (!Connected()) throw DbError("Connection is not active");
    Impl& d = *impl_;
    Prepared uncached;  // DDL: not kept
    Prepared* cached = d.Cached(sql, uncached);
    Prepared& p = cached ? *cached : uncached;
    struct Cleanup {
        Prepared* p;
        ~Cleanup() {
            if (p) p->Release();
        }
    } cleanup{cached ? nullptr : &uncached};
    if (cursor_only && !IsSelect(p.type) && p.type != isc_info_sql_stmt_select_for_upd)
        throw DbError("Cannot open a statement that does not return a result set");

    if (d.explicit_tx) return d.Run(p, params, d.explicit_tx);
    if (IsSelect(p.type)) {
        try {
            return d.Run(p, params, d.read_tx);
        } catch (const DbError& e) {
            // A select with side effects (a procedure that writes) needs a write transaction.
            if (e.GdsCode() != isc_read_only_trans) throw;
        }
    }
    ITransaction* tx = d.StartTx(false);
    Result r;
    try {
        r = d.Run(p, params, tx);
        fb::Call([&](fb::Status* st) { tx->commit(st); });
    } catch (...) {
        fb::Status st;
        try {
            tx->rollback(&st);
        } catch (const FbException&) {
            tx->release();
        }
        throw;
    }
    return r;
}

void Connection::ExecuteImmediate(const std::string& sql) {
    if (!Connected()) throw DbError("Connection is not active");
    Impl& d = *impl_;
    ITransaction* tx = d.explicit_tx ? d.explicit_tx : d.StartTx(false);
    fb::Status st;
    try {
        d.att->execute(&st, tx, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        if (!d.explicit_tx) tx->commit(&st);
    } catch (const FbException& e) {
        if (!d.explicit_tx) {
            fb::Status st2;
            try {
                tx->rollback(&st2);
            } catch (const FbException&) {
                tx->release();
            }
        }
        fb::Raise(e);
    }
}

void Connection::StartTransaction() {
    if (!Connected()) throw DbError("Connection is not active");
    if (impl_->explicit_tx) throw DbError("A transaction is already active");
    impl_->explicit_tx = impl_->StartTx(false);
}

void Connection::Commit() {
    if (!impl_->explicit_tx) throw DbError("No transaction is active");
    ITransaction* tx = impl_->explicit_tx;
    fb::Call([&](fb::Status* st) { tx->commit(st); });
    impl_->explicit_tx = nullptr;
}

void Connection::Rollback() noexcept {
    if (!impl_->explicit_tx) return;
    fb::Status st;
    try {
        impl_->explicit_tx->rollback(&st);
    } catch (const FbException&) {
        impl_->explicit_tx->release();
    }
    impl_->explicit_tx = nullptr;
}

bool Connection::InTransaction() const {
    return impl_->explicit_tx != nullptr;
}

std::vector<std::string> Connection::PrimaryKey(const std::string& table) {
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
    impl_->ClearCache();
}

size_t Connection::CachedStatements() const {
    return impl_->cache.size();
}

}  // namespace platform::db
