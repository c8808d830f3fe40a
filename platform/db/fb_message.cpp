/*
 * Moves values between the dataset layer and Firebird message buffers. DescribeOutput reads a
 * statement's output metadata into Column descriptions and matching Slot positions. ReadColumn
 * then decodes one column of a fetched buffer by its Slot, reading blob contents through ReadBlob.
 * InputMessage goes the other way: it picks a Firebird type for each parameter from its Value and
 * builds its own metadata, so Firebird converts to the server's types. It then fills the buffer,
 * writing blob parameters through WriteBlob in the given transaction.
 */
#include "platform/db/fb_message.h"

#include <cmath>
#include <cstring>

namespace platform::db::fb {

using namespace Firebird;

namespace {

constexpr int kDateOffset = 15018;                // ISC_DATE of 30/12/1899 (days since 17/11/1858)
constexpr double kTimeUnitsPerDay = 864000000.0;  // ISC_TIME counts 1/10000 s
constexpr unsigned kCharsetUtf8 = 4;

// Gives the maximum bytes per character, used to turn a text column's byte length into a character
// count. Only the low byte of the charset id is compared.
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
    // Adding the offset turns DateTime's day number into Firebird's day number for the same date.
    return static_cast<ISC_DATE>(d.WholeDays() + kDateOffset);
}

ISC_TIME ToIscTime(DateTime d) {
    double frac = d.Days() - std::floor(d.Days());
    auto t = static_cast<int64_t>(std::llround(frac * kTimeUnitsPerDay));
    // Rounding can produce a full day of units, so the value is held at the last unit before
    // midnight.
    if (t >= static_cast<int64_t>(kTimeUnitsPerDay)) t = static_cast<int64_t>(kTimeUnitsPerDay) - 1;
    return static_cast<ISC_TIME>(t);
}

DateTime FromIsc(ISC_DATE date, ISC_TIME time) {
    // Time units divided by units per day become the fraction: 432,000,000 gives 0.5, which is
    // noon.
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
            // A non-zero scale means a numeric value stored in an integer, so it maps to Decimal
            // whatever the storage width.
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
            // Sub-type 1 is a text blob and is read as Memo; every other sub-type is a binary
            // Blob.
            return sub_type == 1 ? FieldType::Memo : FieldType::Blob;
        default:
            // Types without a mapping are exposed as String.
            return FieldType::String;
    }
}

std::string TrimRight(const char* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
}

}  // namespace

void DescribeOutput(IMessageMetadata* meta, std::vector<Column>& columns,
                    std::vector<Slot>& slots) {
    Status st;
    // Fills columns and slots in step, so index i of each describes the same output column. Both
    // vectors are appended to, not cleared.
    unsigned n = meta->getCount(&st);
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = meta->getAlias(&st, i);
        c.relation = meta->getRelation(&st, i);
        c.origin = meta->getField(&st, i);
        unsigned type = meta->getType(&st, i);
        int scale = meta->getScale(&st, i);
        slots.push_back(Slot{type, meta->getLength(&st, i), meta->getOffset(&st, i),
                             meta->getNullOffset(&st, i), scale});
        c.type = ColumnType(type, scale, static_cast<unsigned>(meta->getSubType(&st, i)));
        // Firebird gives scale as a negative power of ten, and Column keeps the positive digit
        // count, so -2 becomes 2.
        c.scale = -scale;
        if (type == SQL_TEXT || type == SQL_VARYING)
            c.size =
                static_cast<int>(meta->getLength(&st, i) / BytesPerChar(meta->getCharSet(&st, i)));
        columns.push_back(std::move(c));
    }
}

std::string ReadBlob(IAttachment* att, ISC_QUAD id, ITransaction* tx) {
    std::string out;
    Status st;
    IBlob* blob = nullptr;
    try {
        blob = att->openBlob(&st, tx, &id, 0, nullptr);
        char buf[32768];
        // A result of SEGMENT means the segment did not fit in buf, and OK means a segment ended;
        // either way the bytes read are kept. The loop ends on any other result, which marks the
        // end of the blob.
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
        // On failure the blob interface is released here before the error is rethrown as a
        // DbError; on success, close() ends its use.
        if (blob) blob->release();
        Raise(e);
    }
    return out;
}

ISC_QUAD WriteBlob(IAttachment* att, const std::string& data, ITransaction* tx) {
    ISC_QUAD id{};
    Status st;
    IBlob* blob = nullptr;
    try {
        blob = att->createBlob(&st, tx, &id, 0, nullptr);
        // Data is written in chunks of 32768 bytes. Empty data creates a blob with no segments and
        // still returns its id.
        for (size_t pos = 0; pos < data.size(); pos += 32768) {
            size_t n = std::min<size_t>(32768, data.size() - pos);
            blob->putSegment(&st, static_cast<unsigned>(n), data.data() + pos);
        }
        blob->close(&st);
    } catch (const FbException& e) {
        if (blob) blob->release();
        Raise(e);
    }
    return id;
}

Value ReadColumn(const Slot& slot, const unsigned char* buf, IAttachment* att, ITransaction* tx) {
    int16_t null_flag;
    std::memcpy(&null_flag, buf + slot.null_offset, sizeof null_flag);
    // The null indicator is a 16-bit flag at its own offset, and any non-zero value means NULL.
    if (null_flag) return Value();
    const unsigned char* p = buf + slot.offset;
    int scale = slot.scale;
    // Scaled integers are handled here. Scale 0 stays int64, and scales -1 to -4 become Money, so
    // 12345 at -2 is 123.45. Smaller scales fall back to double, so 1234567 at -6 is 1.234567.
    auto scaled = [scale](int64_t v) -> Value {
        if (scale == 0) return v;
        if (scale >= -4) return Money::FromScaled(v, scale);
        return static_cast<double>(v) / static_cast<double>(Pow10(-scale));
    };
    switch (slot.type) {
        case SQL_TEXT:
            // slot.length is the fixed byte length of the column, and the trailing padding is
            // dropped.
            return TrimRight(reinterpret_cast<const char*>(p), slot.length);
        case SQL_VARYING: {
            uint16_t n;
            // VARCHAR data begins with a 2-byte length, followed by that many bytes.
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
            // A time alone becomes a fraction of day 0, that is, 30/12/1899 at that time.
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
            // The whole blob is read during decoding, in the transaction passed in.
            return ReadBlob(att, id, tx);
        }
        default:
            // Any other type is read as null.
            return Value();
    }
}

InputMessage::InputMessage(IMessageMetadata* server, const std::vector<Binding>& params,
                           IAttachment* att, ITransaction* tx) {
    Status st;
    unsigned n = server->getCount(&st);
    // The parameter count must match the statement exactly; a mismatch raises before anything is
    // built.
    if (params.size() != n)
        throw DbError("The statement expects " + std::to_string(n) + " parameters, " +
                      std::to_string(params.size()) + " given");
    // Without parameters, no metadata or buffer is built.
    if (n == 0) return;
    // What goes into the message for each parameter: our own type, Firebird converts.
    struct InSlot {
        // The defaults describe a VARCHAR parameter in UTF8.
        unsigned type = SQL_VARYING, length = 0, sub_type = 0, charset = kCharsetUtf8;
        int scale = 0;
        Value value;
    };
    std::vector<InSlot> slots(n);
    IMetadataBuilder* b = Master()->getMetadataBuilder(&st, n);
    for (unsigned i = 0; i < n; ++i) {
        InSlot& s = slots[i];
        unsigned server_type = server->getType(&st, i);
        int server_scale = server->getScale(&st, i);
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
            // A scaled server column receives Money, SQL_FLOAT and SQL_DOUBLE receive double, and
            // the rest receive int64.
            if (server_scale != 0)
                s.value = ValueToMoney(v);
            else if (server_type == SQL_FLOAT || server_type == SQL_DOUBLE)
                s.value = ValueToDouble(v);
            else
                s.value = ValueToInt64(v);
        }
        const Value& sv = s.value;
        if (IsNull(sv)) {
            // A null takes the server's own description. An untyped parameter (SQL_NULL) is sent
            // as VARCHAR, and a zero length is raised to 1.
            s.type = server_type == SQL_NULL ? SQL_VARYING : server_type;
            s.length = server->getLength(&st, i);
            s.scale = server_scale;
            s.sub_type = static_cast<unsigned>(server->getSubType(&st, i));
            s.charset = server->getCharSet(&st, i);
            if (s.type == SQL_VARYING && s.length == 0) s.length = 1;
        } else if (std::holds_alternative<int64_t>(sv)) {
            s.type = SQL_INT64, s.length = 8;
        } else if (std::holds_alternative<double>(sv)) {
            s.type = SQL_DOUBLE, s.length = 8;
        } else if (std::holds_alternative<Money>(sv)) {
            // Money travels as its Units() in an int64 with scale -4, and Firebird rescales it to
            // the column.
            s.type = SQL_INT64, s.length = 8, s.scale = -4;
        } else if (std::holds_alternative<DateTime>(sv)) {
            FieldType hint = params[i].hint;
            // A server date or time column decides first, then the field hint; anything else is
            // sent as a timestamp.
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
            s.sub_type = static_cast<unsigned>(server->getSubType(&st, i));
            s.charset = server->getCharSet(&st, i);
        } else {
            const std::string& text = std::get<std::string>(sv);
            // A value over 32765 bytes raises, and an empty string still declares length 1.
            if (text.size() > 32765) throw DbError("Parameter text longer than 32765 bytes");
            s.type = SQL_VARYING;
            s.length = static_cast<unsigned>(std::max<size_t>(text.size(), 1));
            // Text columns use the server's charset, and text bound to other column types stays
            // UTF8.
            if (server_text) s.charset = server->getCharSet(&st, i);
        }
        b->setType(&st, i, s.type);
        b->setLength(&st, i, s.length);
        b->setScale(&st, i, s.scale);
        b->setSubType(&st, i, static_cast<int>(s.sub_type));
        b->setCharSet(&st, i, s.charset);
    }
    // Offsets and the message length come from the metadata built here, not the server's, because
    // the types chosen may differ.
    meta_ = b->getMetadata(&st);
    b->release();
    IMessageMetadata* meta = meta_;
    std::vector<unsigned char>& buf = buffer_;
    buf.resize(meta->getMessageLength(&st));
    for (unsigned i = 0; i < n; ++i) {
        InSlot& s = slots[i];
        unsigned char* p_val = buf.data() + meta->getOffset(&st, i);
        // -1 marks NULL, and the value area of a null parameter is not written.
        short null_flag = IsNull(s.value) ? -1 : 0;
        std::memcpy(buf.data() + meta->getNullOffset(&st, i), &null_flag, sizeof null_flag);
        if (null_flag) continue;
        const Value& v = s.value;
        switch (s.type) {
            case SQL_INT64: {
                // The int64 slot holds either a plain integer or Money's Units().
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
                // The blob is created and written now, in tx, and only its id goes into the
                // message.
                ISC_QUAD id = WriteBlob(att, std::get<std::string>(v), tx);
                std::memcpy(p_val, &id, sizeof id);
                break;
            }
            default: {
                // The layout is a 2-byte length followed by the bytes; the length fits because
                // text was limited to 32765 bytes above.
                const std::string& text = std::get<std::string>(v);
                auto len = static_cast<uint16_t>(text.size());
                std::memcpy(p_val, &len, 2);
                std::memcpy(p_val + 2, text.data(), text.size());
            }
        }
    }
}

InputMessage::~InputMessage() {
    // Releases the metadata built by the constructor; the buffer is freed along with the object.
    if (meta_) meta_->release();
}

}  // namespace platform::db::fb
