#include "platform/db/connection.h"

#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <unordered_map>

#include "platform/db/fb_client.h"
#include "platform/db/params.h"

namespace platform::db {

using namespace Firebird;

// ---- Firebird helpers ----

namespace fb {

IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

IUtil* Util() {
    return Master()->getUtilInterface();
}

std::string FormatStatus(IStatus* status) {
    char buf[4096];
    Util()->formatStatus(buf, sizeof buf, status);
    return buf;
}

void Raise(const FbException& e) {
    const intptr_t* v = e.getStatus()->getErrors();
    int64_t code = (v && v[0] == isc_arg_gds) ? v[1] : 0;
    throw DbError(FormatStatus(e.getStatus()), code);
}

}  // namespace fb

namespace {

constexpr int kDateOffset = 15018;                // ISC_DATE of 30/12/1899 (days since 17/11/1858)
constexpr double kTimeUnitsPerDay = 864000000.0;  // ISC_TIME counts 1/10000 s
constexpr size_t kCacheCapacity = 32;             // per connection: one per session, many sessions
constexpr unsigned kCharsetUtf8 = 4;

unsigned BytesPerChar(unsigned charset) {
    switch (charset & 0xFF) {
        case 3:
            return 3;  // UNICODE_FSS
        case 4:
            return 4;  // UTF8
        default:
            return 1;
    }
}

ISC_DATE ToIscDate(DateTime d) {
    return static_cast<ISC_DATE>(d.WholeDays() + kDateOffset);
}

ISC_TIME ToIscTime(DateTime d) {
    double frac = d.Days() - std::floor(d.Days());
    auto t = static_cast<int64_t>(std::llround(frac * kTimeUnitsPerDay));
    if (t >= static_cast<int64_t>(kTimeUnitsPerDay)) t = static_cast<int64_t>(kTimeUnitsPerDay) - 1;
    return static_cast<ISC_TIME>(t);
}

DateTime FromIsc(ISC_DATE date, ISC_TIME time) {
    return DateTime(static_cast<double>(date - kDateOffset) + time / kTimeUnitsPerDay);
}

int64_t Pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

FieldType ColumnType(unsigned type, int scale, unsigned sub_type) {
    switch (type) {
        case SQL_TEXT:
            return FieldType::FixedChar;
        case SQL_VARYING:
            return FieldType::String;
        case SQL_SHORT:
            return scale ? FieldType::Decimal : FieldType::SmallInt;
        case SQL_LONG:
            return scale ? FieldType::Decimal : FieldType::Integer;
        case SQL_INT64:
            return scale ? FieldType::Decimal : FieldType::LargeInt;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return FieldType::Float;
        case SQL_TYPE_DATE:
            return FieldType::Date;
        case SQL_TYPE_TIME:
            return FieldType::Time;
        case SQL_TIMESTAMP:
            return FieldType::Timestamp;
        case SQL_BOOLEAN:
            return FieldType::Boolean;
        case SQL_BLOB:
            return sub_type == 1 ? FieldType::Memo : FieldType::Blob;
        default:
            return FieldType::String;
    }
}

std::string TrimRight(const char* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
}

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

// Where and how a result column lies in the output message.
struct Slot {
    unsigned type = 0, length = 0, offset = 0, null_offset = 0;
    int scale = 0;
};

struct Prepared {
    std::vector<Slot> slots;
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
    std::vector<unsigned char> BuildInput(Prepared& p, const std::vector<Binding>& params,
                                          ITransaction* tx, IMessageMetadata** meta);
    Value ReadColumn(const Slot& slot, const unsigned char* buf, ITransaction* tx);
    std::string ReadBlob(ISC_QUAD id, ITransaction* tx);
    ISC_QUAD WriteBlob(const std::string& data, ITransaction* tx);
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
        unsigned n = p.out_meta->getCount(&st);
        for (unsigned i = 0; i < n; ++i) {
            Column c;
            c.name = p.out_meta->getAlias(&st, i);
            c.relation = p.out_meta->getRelation(&st, i);
            c.origin = p.out_meta->getField(&st, i);
            unsigned type = p.out_meta->getType(&st, i);
            int scale = p.out_meta->getScale(&st, i);
            p.slots.push_back(Slot{type, p.out_meta->getLength(&st, i),
                                   p.out_meta->getOffset(&st, i), p.out_meta->getNullOffset(&st, i),
                                   scale});
            c.type = ColumnType(type, scale, static_cast<unsigned>(p.out_meta->getSubType(&st, i)));
            c.scale = -scale;
            if (type == SQL_TEXT || type == SQL_VARYING)
                c.size = static_cast<int>(p.out_meta->getLength(&st, i) /
                                          BytesPerChar(p.out_meta->getCharSet(&st, i)));
            p.columns.push_back(std::move(c));
        }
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

std::string Connection::Impl::ReadBlob(ISC_QUAD id, ITransaction* tx) {
    std::string out;
    fb::Status st;
    IBlob* blob = nullptr;
    try {
        blob = att->openBlob(&st, tx, &id, 0, nullptr);
        char buf[32768];
        for (;;) {
            unsigned got = 0;
            int rc = blob->getSegment(&st, sizeof buf, buf, &got);
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                out.append(buf, got);
            else
                break;
        }
        blob->close(&st);
    } catch (const FbException& e) {
        if (blob) blob->release();
        fb::Raise(e);
    }
    return out;
}

ISC_QUAD Connection::Impl::WriteBlob(const std::string& data, ITransaction* tx) {
    ISC_QUAD id{};
    fb::Status st;
    IBlob* blob = nullptr;
    try {
        blob = att->createBlob(&st, tx, &id, 0, nullptr);
        for (size_t pos = 0; pos < data.size(); pos += 32768) {
            size_t n = std::min<size_t>(32768, data.size() - pos);
            blob->putSegment(&st, static_cast<unsigned>(n), data.data() + pos);
        }
        blob->close(&st);
    } catch (const FbException& e) {
        if (blob) blob->release();
        fb::Raise(e);
    }
    return id;
}

Value Connection::Impl::ReadColumn(const Slot& slot, const unsigned char* buf, ITransaction* tx) {
    int16_t null_flag;
    std::memcpy(&null_flag, buf + slot.null_offset, sizeof null_flag);
    if (null_flag) return Value();
    const unsigned char* p = buf + slot.offset;
    int scale = slot.scale;
    auto scaled = [scale](int64_t v) -> Value {
        if (scale == 0) return v;
        if (scale >= -4) return Money::FromScaled(v, scale);
        return static_cast<double>(v) / static_cast<double>(Pow10(-scale));
    };
    switch (slot.type) {
        case SQL_TEXT:
            return TrimRight(reinterpret_cast<const char*>(p), slot.length);
        case SQL_VARYING: {
            uint16_t n;
            std::memcpy(&n, p, 2);
            return std::string(reinterpret_cast<const char*>(p + 2), n);
        }
        case SQL_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return scaled(v);
        }
        case SQL_LONG: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return scaled(v);
        }
        case SQL_INT64: {
            int64_t v;
            std::memcpy(&v, p, 8);
            return scaled(v);
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return static_cast<double>(v);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            return FromIsc(d, 0);
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, sizeof t);
            return DateTime(t / kTimeUnitsPerDay);
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            return FromIsc(ts.timestamp_date, ts.timestamp_time);
        }
        case SQL_BOOLEAN:
            return *p != 0;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            return ReadBlob(id, tx);
        }
        default:
            return Value();
    }
}

std::vector<unsigned char> Connection::Impl::BuildInput(Prepared& p,
                                                        const std::vector<Binding>& params,
                                                        ITransaction* tx, IMessageMetadata** out) {
    fb::Status st;
    unsigned n = p.in_meta->getCount(&st);
    if (params.size() != n)
        throw DbError("The statement expects " + std::to_string(n) + " parameters, " +
                      std::to_string(params.size()) + " given");
    *out = nullptr;
    if (n == 0) return {};
    // What goes into the message for each parameter: our own type, Firebird converts.
    struct InSlot {
        unsigned type = SQL_VARYING, length = 0, sub_type = 0, charset = kCharsetUtf8;
        int scale = 0;
        Value value;
    };
    std::vector<InSlot> slots(n);
    IMetadataBuilder* b = fb::Master()->getMetadataBuilder(&st, n);
    for (unsigned i = 0; i < n; ++i) {
        InSlot& s = slots[i];
        unsigned server_type = p.in_meta->getType(&st, i);
        int server_scale = p.in_meta->getScale(&st, i);
        const Value& v = params[i].value;
        bool server_text = server_type == SQL_TEXT || server_type == SQL_VARYING;
        bool server_blob = server_type == SQL_BLOB;
        bool server_time = server_type == SQL_TYPE_DATE || server_type == SQL_TYPE_TIME ||
                           server_type == SQL_TIMESTAMP;
        bool server_number = server_type == SQL_SHORT || server_type == SQL_LONG ||
                             server_type == SQL_INT64 || server_type == SQL_FLOAT ||
                             server_type == SQL_DOUBLE || server_type == SQL_D_FLOAT;
        s.value = v;
        // Text for a date or number column is read the Brazilian way here, not by Firebird.
        if (std::holds_alternative<std::string>(v) && server_time) {
            s.value = ValueToDateTime(v);
        } else if (std::holds_alternative<std::string>(v) && server_number) {
            if (server_scale != 0)
                s.value = ValueToMoney(v);
            else if (server_type == SQL_FLOAT || server_type == SQL_DOUBLE)
                s.value = ValueToDouble(v);
            else
                s.value = ValueToInt64(v);
        }
        const Value& sv = s.value;
        if (IsNull(sv)) {
            s.type = server_type == SQL_NULL ? SQL_VARYING : server_type;
            s.length = p.in_meta->getLength(&st, i);
            s.scale = server_scale;
            s.sub_type = static_cast<unsigned>(p.in_meta->getSubType(&st, i));
            s.charset = p.in_meta->getCharSet(&st, i);
            if (s.type == SQL_VARYING && s.length == 0) s.length = 1;
        } else if (std::holds_alternative<int64_t>(sv)) {
            s.type = SQL_INT64, s.length = 8;
        } else if (std::holds_alternative<double>(sv)) {
            s.type = SQL_DOUBLE, s.length = 8;
        } else if (std::holds_alternative<Money>(sv)) {
            s.type = SQL_INT64, s.length = 8, s.scale = -4;
        } else if (std::holds_alternative<DateTime>(sv)) {
            FieldType hint = params[i].hint;
            if (server_type == SQL_TYPE_DATE || hint == FieldType::Date)
                s.type = SQL_TYPE_DATE, s.length = 4;
            else if (server_type == SQL_TYPE_TIME || hint == FieldType::Time)
                s.type = SQL_TYPE_TIME, s.length = 4;
            else
                s.type = SQL_TIMESTAMP, s.length = 8;
        } else if (std::holds_alternative<bool>(sv)) {
            s.type = SQL_BOOLEAN, s.length = 1;
        } else if (server_blob) {
            s.type = SQL_BLOB, s.length = 8;
            s.sub_type = static_cast<unsigned>(p.in_meta->getSubType(&st, i));
            s.charset = p.in_meta->getCharSet(&st, i);
        } else {
            const std::string& text = std::get<std::string>(sv);
            if (text.size() > 32765) throw DbError("Parameter text longer than 32765 bytes");
            s.type = SQL_VARYING;
            s.length = static_cast<unsigned>(std::max<size_t>(text.size(), 1));
            if (server_text) s.charset = p.in_meta->getCharSet(&st, i);
        }
        b->setType(&st, i, s.type);
        b->setLength(&st, i, s.length);
        b->setScale(&st, i, s.scale);
        b->setSubType(&st, i, static_cast<int>(s.sub_type));
        b->setCharSet(&st, i, s.charset);
    }
    IMessageMetadata* meta = b->getMetadata(&st);
    b->release();
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    for (unsigned i = 0; i < n; ++i) {
        InSlot& s = slots[i];
        unsigned char* p_val = buf.data() + meta->getOffset(&st, i);
        short null_flag = IsNull(s.value) ? -1 : 0;
        std::memcpy(buf.data() + meta->getNullOffset(&st, i), &null_flag, sizeof null_flag);
        if (null_flag) continue;
        const Value& v = s.value;
        switch (s.type) {
            case SQL_INT64: {
                int64_t x = std::holds_alternative<Money>(v) ? std::get<Money>(v).Units()
                                                             : std::get<int64_t>(v);
                std::memcpy(p_val, &x, 8);
                break;
            }
            case SQL_DOUBLE:
                std::memcpy(p_val, &std::get<double>(v), 8);
                break;
            case SQL_TYPE_DATE: {
                ISC_DATE d = ToIscDate(std::get<DateTime>(v));
                std::memcpy(p_val, &d, 4);
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME t = ToIscTime(std::get<DateTime>(v));
                std::memcpy(p_val, &t, 4);
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts{ToIscDate(std::get<DateTime>(v)),
                                 ToIscTime(std::get<DateTime>(v))};
                std::memcpy(p_val, &ts, sizeof ts);
                break;
            }
            case SQL_BOOLEAN:
                *p_val = std::get<bool>(v) ? 1 : 0;
                break;
            case SQL_BLOB: {
                ISC_QUAD id = WriteBlob(std::get<std::string>(v), tx);
                std::memcpy(p_val, &id, sizeof id);
                break;
            }
            default: {
                const std::string& text = std::get<std::string>(v);
                auto len = static_cast<uint16_t>(text.size());
                std::memcpy(p_val, &len, 2);
                std::memcpy(p_val + 2, text.data(), text.size());
            }
        }
    }
    *out = meta;
    return buf;
}

Result Connection::Impl::Run(Prepared& p, const std::vector<Binding>& params, ITransaction* tx) {
    Result r;
    r.columns = p.columns;
    fb::Status st;
    IMessageMetadata* in_meta = nullptr;
    IResultSet* rs = nullptr;
    try {
        std::vector<unsigned char> in = BuildInput(p, params, tx, &in_meta);
        unsigned out_len = p.out_meta->getMessageLength(&st);
        std::vector<unsigned char> out(out_len);
        unsigned ncols = static_cast<unsigned>(p.columns.size());
        if (IsSelect(p.type) || p.type == isc_info_sql_stmt_select_for_upd) {
            rs = p.stmt->openCursor(&st, tx, in_meta, in.empty() ? nullptr : in.data(), p.out_meta,
                                    0);
            while (rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK) {
                std::vector<Value> row;
                row.reserve(ncols);
                for (unsigned i = 0; i < ncols; ++i)
                    row.push_back(ReadColumn(p.slots[i], out.data(), tx));
                r.rows.push_back(std::move(row));
            }
            rs->close(&st);
            rs = nullptr;
        } else {
            p.stmt->execute(&st, tx, in_meta, in.empty() ? nullptr : in.data(),
                            ncols ? p.out_meta : nullptr, ncols ? out.data() : nullptr);
            if (ncols) {
                std::vector<Value> row;
                for (unsigned i = 0; i < ncols; ++i)
                    row.push_back(ReadColumn(p.slots[i], out.data(), tx));
                r.rows.push_back(std::move(row));
            }
        }
        r.rows_affected = p.stmt->getAffectedRecords(&st);
    } catch (const FbException& e) {
        if (rs) rs->release();
        if (in_meta) in_meta->release();
        fb::Raise(e);
    } catch (...) {
        if (rs) rs->release();
        if (in_meta) in_meta->release();
        throw;
    }
    if (in_meta) in_meta->release();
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
