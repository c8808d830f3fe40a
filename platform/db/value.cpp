/*
 * Converts the variant Value to and from the layer's field types. Text is parsed with a comma
 * decimal mark and dates through DateTime::TryParseBr, and numbers are rendered with comma
 * decimals. CoerceValue dispatches on the target type to the ValueToX functions, each of which
 * visits the variant and handles every alternative. FormatNumber and FormatMoney share one pattern
 * parser and renderer for display formats.
 */
#include "platform/db/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/db/errors.h"

namespace platform::db {

// Name for messages; "?" covers values outside the enumerators.
const char* FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::String:
            return "String";
        case FieldType::FixedChar:
            return "FixedChar";
        case FieldType::SmallInt:
            return "SmallInt";
        case FieldType::Integer:
            return "Integer";
        case FieldType::LargeInt:
            return "LargeInt";
        case FieldType::Float:
            return "Float";
        case FieldType::Money:
            return "Money";
        case FieldType::Decimal:
            return "Decimal";
        case FieldType::Date:
            return "Date";
        case FieldType::Time:
            return "Time";
        case FieldType::Timestamp:
            return "Timestamp";
        case FieldType::Boolean:
            return "Boolean";
        case FieldType::Memo:
            return "Memo";
        case FieldType::Blob:
            return "Blob";
    }
    return "?";
}

namespace {

std::string Trim(const std::string& s) {
    // Only space, tab, CR and LF are stripped, and all-blank input gives an empty string.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

[[noreturn]] void NotA(const std::string& text, const char* what) {
    throw DbError("'" + text + "' is not a valid " + what);
}

int64_t ParseInt(const std::string& raw) {
    std::string s = Trim(raw);
    // A leading '+' is dropped because from_chars rejects it. The whole trimmed text must be
    // consumed, so " 12 " parses, while "12a", "" and values beyond int64 throw.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) NotA(raw, "integer value");
    return v;
}

// Decimal text with a comma (and points as thousands separators) or a point as decimal mark.
std::string NormaliseDecimal(const std::string& raw) {
    std::string s = Trim(raw), out;
    // When any comma is present, points are thousands separators and are dropped: "1.234,5"
    // becomes "1234.5". Without a comma the point stays the decimal mark, so "1.234" reads as one
    // point two three four.
    bool has_comma = s.find(',') != std::string::npos;
    for (char c : s) {
        if (has_comma && c == '.') continue;
        out += (c == ',') ? '.' : c;
    }
    return out;
}

double ParseDouble(const std::string& raw) {
    std::string s = NormaliseDecimal(raw);
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    double v = 0;
    // from_chars expects a point regardless of locale, which is why the text is normalised first.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        NotA(raw, "floating point value");
    return v;
}

// Builds the amount from digits by hand, as whole units plus up to four decimals, with no floating
// point involved. A fifth decimal of 5 or more adds one unit, and later digits are ignored. For
// example, "1,23456" gives whole 1, frac 2345, and a round-up from the 6, for 1.2346.
Money ParseMoney(const std::string& raw) {
    std::string s = NormaliseDecimal(raw);
    bool neg = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int64_t whole = 0, frac = 0;
    int frac_digits = 0, digits = 0;
    bool point = false, round_up = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') NotA(raw, "currency value");
        ++digits;
        if (!point) {
            // Checked before each integer digit so that whole times Money::kScale, plus the
            // fraction and rounding, stays inside int64. Too large an amount throws instead of
            // wrapping.
            if (whole > (INT64_MAX / Money::kScale - 9) / 10) NotA(raw, "currency value");
            whole = whole * 10 + (c - '0');
        } else if (frac_digits < 4) {
            frac = frac * 10 + (c - '0');
            ++frac_digits;
        } else if (frac_digits == 4) {
            round_up = c >= '5';
            ++frac_digits;
        }
    }
    // Text with only a sign or a mark, such as "-" or ",", has no digits and is rejected.
    if (digits == 0) NotA(raw, "currency value");
    // Pads the fraction to four digits: ",5" gives frac 5, then 5000.
    for (int k = std::min(frac_digits, 4); k < 4; ++k) frac *= 10;
    int64_t units = whole * Money::kScale + frac + (round_up ? 1 : 0);
    return Money::FromUnits(neg ? -units : units);
}

DateTime ParseDateTime(const std::string& raw) {
    std::string s = Trim(raw);
    DateTime d;
    // The date is the part before the first blank. A time after it needs hours and minutes, and
    // seconds are optional.
    size_t blank = s.find(' ');
    std::string date_part = blank == std::string::npos ? s : s.substr(0, blank);
    if (!DateTime::TryParseBr(date_part, d)) NotA(raw, "date");
    if (blank == std::string::npos) return d;
    int h = 0, m = 0, sec = 0;
    if (std::sscanf(s.c_str() + blank + 1, "%d:%d:%d", &h, &m, &sec) < 2 || h > 23 || m > 59 ||
        sec > 59 || h < 0 || m < 0 || sec < 0)
        NotA(raw, "date and time");
    // The time is added as a fraction of a day: "13:45" adds 49500 / 86400, about 0.5729.
    return DateTime(d.Days() + (h * 3600 + m * 60 + sec) / 86400.0);
}

std::string TimeText(const DateTime& t) {
    int h, m, s, ms;
    // Milliseconds are read but not shown.
    t.Time(h, m, s, ms);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
    return buf;
}

std::string DoubleText(double v) {
    // Fifteen significant digits, as FloatToStr: 0.1 + 0.2 shows as 0,3.
    char buf[64];
    // %.15g trims trailing zeros and may switch to exponent form for very large or very small
    // values. The point becomes a comma afterwards.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

std::string MoneyText(Money m) {
    // CurrToStr: no trailing zeros after the decimal comma.
    std::string s = m.ToString();
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

}  // namespace

std::string ValueToString(const Value& v, FieldType type) {
    return std::visit(
        [type](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, int64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>)
                return DoubleText(x);
            else if constexpr (std::is_same_v<T, Money>)
                return MoneyText(x);
            else if constexpr (std::is_same_v<T, DateTime>) {
                // The field type matters only for DateTime. Date and Time fields show their own
                // part; otherwise a value with no time of day shows the date alone.
                if (type == FieldType::Date) return x.FormatDate();
                if (type == FieldType::Time) return TimeText(x);
                double frac = x.Days() - std::floor(x.Days());
                return frac == 0 ? x.FormatDate() : x.FormatDateTime();
            } else if constexpr (std::is_same_v<T, std::string>)
                return x;
            else
                return x ? "True" : "False";
        },
        v);
}

int64_t ValueToInt64(const Value& v) {
    return std::visit(
        [](const auto& x) -> int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, int64_t>)
                return x;
            else if constexpr (std::is_same_v<T, double>)
                return std::llround(x);
            else if constexpr (std::is_same_v<T, Money>)
                return x.ToScaled(0);
            else if constexpr (std::is_same_v<T, DateTime>)
                return x.WholeDays();
            else if constexpr (std::is_same_v<T, std::string>)
                return ParseInt(x);
            else
                return x ? 1 : 0;
        },
        v);
}

double ValueToDouble(const Value& v) {
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, int64_t>)
                return static_cast<double>(x);
            else if constexpr (std::is_same_v<T, double>)
                return x;
            else if constexpr (std::is_same_v<T, Money>)
                return x.ToDouble();
            else if constexpr (std::is_same_v<T, DateTime>)
                return x.Days();
            else if constexpr (std::is_same_v<T, std::string>)
                return ParseDouble(x);
            else
                return x ? 1 : 0;
        },
        v);
}

Money ValueToMoney(const Value& v) {
    return std::visit(
        [](const auto& x) -> Money {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Money();
            else if constexpr (std::is_same_v<T, int64_t>)
                return Money::FromScaled(x, 0);
            else if constexpr (std::is_same_v<T, double>)
                return Money::FromDouble(x);
            else if constexpr (std::is_same_v<T, Money>)
                return x;
            else if constexpr (std::is_same_v<T, DateTime>)
                return Money::FromDouble(x.Days());
            else if constexpr (std::is_same_v<T, std::string>)
                return ParseMoney(x);
            else
                return Money::FromScaled(x ? 1 : 0, 0);
        },
        v);
}

DateTime ValueToDateTime(const Value& v) {
    return std::visit(
        [](const auto& x) -> DateTime {
            using T = std::decay_t<decltype(x)>;
            // Null and blank text both give kZeroDate, numbers are taken as day counts, and a
            // Boolean throws.
            if constexpr (std::is_same_v<T, std::monostate>)
                return kZeroDate;
            else if constexpr (std::is_same_v<T, int64_t>)
                return DateTime(static_cast<double>(x));
            else if constexpr (std::is_same_v<T, double>)
                return DateTime(x);
            else if constexpr (std::is_same_v<T, Money>)
                return DateTime(x.ToDouble());
            else if constexpr (std::is_same_v<T, DateTime>)
                return x;
            else if constexpr (std::is_same_v<T, std::string>) {
                if (Trim(x).empty()) return kZeroDate;
                return ParseDateTime(x);
            } else
                throw DbError("A Boolean is not a valid date");
        },
        v);
}

bool ValueToBool(const Value& v) {
    return std::visit(
        [](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return false;
            else if constexpr (std::is_same_v<T, int64_t>)
                return x != 0;
            else if constexpr (std::is_same_v<T, double>)
                return x != 0;
            else if constexpr (std::is_same_v<T, Money>)
                return x.Units() != 0;
            else if constexpr (std::is_same_v<T, DateTime>)
                return x.Days() != 0;
            else if constexpr (std::is_same_v<T, std::string>) {
                std::string s = Trim(x);
                if (s.empty()) return false;
                char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
                // Only the first non-blank character counts, ignoring case: "Sim", "yes", "true"
                // and "1" read true, "no", "false" and "0" false, and "10" also reads true.
                // Anything else throws.
                if (c == 'T' || c == 'Y' || c == 'S' || c == '1') return true;
                if (c == 'F' || c == 'N' || c == '0') return false;
                NotA(x, "Boolean value");
            } else
                return x;
        },
        v);
}

Value CoerceValue(const Value& v, FieldType type, int scale) {
    // Null passes through for every type, so it is never turned into 0 or empty text.
    if (IsNull(v)) return v;
    switch (type) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
        case FieldType::Blob:
            // A string stays as it is for text types; other values are rendered with the field's
            // text rules.
            return std::holds_alternative<std::string>(v) ? v : Value(ValueToString(v, type));
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
            return ValueToInt64(v);
        case FieldType::Float:
            return ValueToDouble(v);
        case FieldType::Money:
            return ValueToMoney(v);
        case FieldType::Decimal: {
            Money m = ValueToMoney(v);
            // A scale of 1 to 3 takes the value to 10^-scale units and back, so scale 2 keeps two
            // decimals; other scales leave the value as it is.
            if (scale > 0 && scale < 4) m = Money::FromScaled(m.ToScaled(-scale), -scale);
            return m;
        }
        case FieldType::Date:
            return ValueToDateTime(v).DateOnly();
        case FieldType::Time: {
            double d = ValueToDateTime(v).Days();
            // Only the fractional day is kept: 45000.75 becomes 0.75, which is 18:00.
            return DateTime(d - std::floor(d));
        }
        case FieldType::Timestamp:
            return ValueToDateTime(v);
        case FieldType::Boolean:
            return ValueToBool(v);
    }
    return v;
}

namespace {

// min_int is the count of forced integer digits; decimals run from min_dec forced up to max_dec
// allowed.
struct NumberPattern {
    std::string prefix, suffix;
    bool thousands = false;
    int min_int = 0, min_dec = 0, max_dec = 0;
};

// The numeric part is the first run of '#', '0', ',' and '.', and the text around it is literal. A
// '0' before the point adds a forced integer digit; after it, a forced decimal. A '#' after the
// point adds an optional decimal, and a comma before the point turns on grouping. "#,##0.00" gives
// grouping, min_int 1, min_dec 2 and max_dec 2.
NumberPattern ParsePattern(const std::string& f) {
    NumberPattern p;
    size_t b = f.find_first_of("#0");
    // A format with no digit placeholder becomes all prefix, with one integer digit shown.
    if (b == std::string::npos) {
        p.prefix = f;
        p.min_int = 1;
        return p;
    }
    size_t e = b;
    while (e < f.size() && std::string("#0,.").find(f[e]) != std::string::npos) ++e;
    p.prefix = f.substr(0, b);
    p.suffix = f.substr(e);
    bool after_point = false;
    for (size_t i = b; i < e; ++i) {
        char c = f[i];
        if (c == '.')
            after_point = true;
        else if (c == ',' && !after_point)
            p.thousands = true;
        else if (c == '0')
            (after_point ? (++p.min_dec, ++p.max_dec) : ++p.min_int);
        else if (c == '#' && after_point)
            ++p.max_dec;
    }
    return p;
}

// digits: the absolute value scaled by 10^max_dec, as decimal text.
std::string Render(const NumberPattern& p, bool negative, std::string digits) {
    while (digits.size() < static_cast<size_t>(p.max_dec) + 1) digits.insert(0, "0");
    std::string int_part = digits.substr(0, digits.size() - p.max_dec);
    std::string dec_part = digits.substr(digits.size() - p.max_dec);
    // Optional decimals lose their trailing zeros, down to min_dec.
    while (static_cast<int>(dec_part.size()) > p.min_dec && dec_part.back() == '0')
        dec_part.pop_back();
    size_t nz = int_part.find_first_not_of('0');
    // Leading zeros are stripped and then padded back to min_int. With min_int 0, "#.##" shows 0.5
    // as ",5".
    int_part = nz == std::string::npos ? "" : int_part.substr(nz);
    while (static_cast<int>(int_part.size()) < p.min_int) int_part.insert(0, "0");
    if (p.thousands)
        for (int i = static_cast<int>(int_part.size()) - 3; i > 0; i -= 3) int_part.insert(i, ".");
    // The sign is dropped when all digits are zero, so -0.001 with "0.00" shows 0,00.
    bool is_zero = digits.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !is_zero) ? "-" : "";
    out += p.prefix + int_part;
    if (!dec_part.empty()) out += "," + dec_part;
    return out + p.suffix;
}

}  // namespace

std::string FormatNumber(double value, const std::string& format) {
    NumberPattern p = ParsePattern(format);
    // Scales the absolute value by 10^max_dec in long double and rounds before rendering. For
    // example, 1234.5 with "#,##0.00" gives 123450, shown as "1.234,50".
    long double scaled = std::fabs(static_cast<long double>(value));
    for (int i = 0; i < p.max_dec; ++i) scaled *= 10;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0Lf", std::roundl(scaled));
    return Render(p, value < 0, buf);
}

std::string FormatMoney(Money value, const std::string& format) {
    NumberPattern p = ParsePattern(format);
    // Money holds at most four decimals, so more placeholders cannot add digits.
    if (p.max_dec > 4) p.max_dec = 4;
    int64_t scaled = value.ToScaled(-p.max_dec);
    // The magnitude is computed in unsigned arithmetic, so even the most negative int64 converts
    // without overflow.
    uint64_t abs = scaled < 0 ? static_cast<uint64_t>(-(scaled + 1)) + 1 : scaled;
    return Render(p, scaled < 0, std::to_string(abs));
}

}  // namespace platform::db
