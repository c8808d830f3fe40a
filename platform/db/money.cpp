#include "platform/db/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::db {

namespace {
int64_t Pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}
int64_t RoundHalfAway(long double v) {
    // 2^63 is exact in long double; anything at or beyond it (or NaN) has no int64 value.
    constexpr long double kLimit = 9223372036854775808.0L;
    long double r = std::round(v);
    if (!(r < kLimit && r >= -kLimit)) throw MoneyOverflow();
    return static_cast<int64_t>(r);
}
int64_t Times(int64_t value, int64_t factor) {
    int64_t r = 0;
    if (__builtin_mul_overflow(value, factor, &r)) throw MoneyOverflow();
    return r;
}
}  // namespace

Money Money::FromDouble(double value) {
    return Money(RoundHalfAway(static_cast<long double>(value) * kScale));
}

Money Money::FromScaled(int64_t value, int scale) {
    // scale is the database's (0 or negative): value * 10^scale is the amount.
    int digits = -scale;
    if (digits == 4) return Money(value);
    if (digits < 4) return Money(Times(value, Pow10(4 - digits)));
    int64_t div = Pow10(digits - 4);
    int64_t q = value / div, r = value % div;
    if (std::llabs(r) * 2 >= div) q += (value < 0 ? -1 : 1);
    return Money(q);
}

int64_t Money::ToScaled(int scale) const {
    int digits = -scale;
    if (digits == 4) return units_;
    if (digits > 4) return Times(units_, Pow10(digits - 4));
    int64_t div = Pow10(4 - digits);
    int64_t q = units_ / div, r = units_ % div;
    if (std::llabs(r) * 2 >= div) q += (units_ < 0 ? -1 : 1);
    return q;
}

Money Money::Cents() const {
    // units are 1/10000; a cent is 100 units. Banker's rounding on the remainder.
    int64_t q = units_ / 100, r = units_ % 100;
    if (r < 0) {
        r += 100;
        q -= 1;
    }
    if (r > 50 || (r == 50 && (q % 2 != 0))) q += 1;
    return Money(Times(q, 100));
}

Money Money::operator*(double factor) const {
    return Money(RoundHalfAway(static_cast<long double>(units_) * factor));
}

Money Money::operator/(double divisor) const {
    return Money(RoundHalfAway(static_cast<long double>(units_) / divisor));
}

std::string Money::ToString() const {
    // Magnitude as unsigned: the most negative amount has no positive counterpart.
    uint64_t a = units_ < 0 ? 0 - static_cast<uint64_t>(units_) : static_cast<uint64_t>(units_);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", units_ < 0 ? "-" : "",
                  static_cast<unsigned long long>(a / kScale),
                  static_cast<unsigned long long>(a % kScale));
    return buf;
}

}  // namespace platform::db
