#pragma once
// Field and parameter values: one variant over the storage types of the layer.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/db/datetime.h"
#include "platform/db/money.h"

namespace platform::db {

enum class FieldType {
    String,     // VARCHAR
    FixedChar,  // CHAR (trailing blanks are trimmed when read, as FireDAC does by default)
    SmallInt,
    Integer,
    LargeInt,
    Float,    // double precision
    Money,    // four decimals, exact
    Decimal,  // NUMERIC(p,s); stored exactly as Money when s <= 4
    Date,
    Time,
    Timestamp,
    Boolean,
    Memo,  // text blob, read as a string
    Blob,  // binary blob, bytes in a string
};

const char* FieldTypeName(FieldType type);

// Null is monostate. Integers of every width are int64_t, exact decimals Money,
// dates and times DateTime, texts and blobs std::string.
using Value = std::variant<std::monostate, int64_t, double, Money, DateTime, std::string, bool>;

inline bool IsNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// Conversions with the rules of the layer (null reads as 0, empty text or the zero
// date; texts are parsed the Brazilian way). Throw DbError on text that does not convert.
std::string ValueToString(const Value& v, FieldType type);
int64_t ValueToInt64(const Value& v);
double ValueToDouble(const Value& v);
Money ValueToMoney(const Value& v);
DateTime ValueToDateTime(const Value& v);
bool ValueToBool(const Value& v);

// The value in the storage form of a field of the given type (scale for Decimal).
Value CoerceValue(const Value& v, FieldType type, int scale = 0);

// Delphi-style FormatFloat for display formats such as "#,##0.00" and "R$ #,0.0000":
// literal text around one numeric pattern; Brazilian separators (thousands ".", decimals ",").
std::string FormatNumber(double value, const std::string& format);
std::string FormatMoney(Money value, const std::string& format);

}  // namespace platform::db
