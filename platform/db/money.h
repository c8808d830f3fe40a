#pragma once
// Fixed-point money: signed 64-bit count of 1/10000 units (four decimals), as the
// database's NUMERIC(18,4) and the currency type of the business rules.
#include <compare>
#include <cstdint>
#include <string>

namespace platform::db {

class Money {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money FromUnits(int64_t units) { return Money(units); }
    // Nearest representable amount (ties away from zero), as a currency assignment does.
    static Money FromDouble(double value);
    // Database value with the given decimal scale (e.g. -2 for NUMERIC(18,2)).
    static Money FromScaled(int64_t value, int scale);

    constexpr int64_t Units() const { return units_; }
    double ToDouble() const { return static_cast<double>(units_) / kScale; }
    // Value in the given decimal scale, rounded half away from zero when digits are lost.
    int64_t ToScaled(int scale) const;

    // Rounds to cents with ties to the even cent (value*100 rounded, times 0.01).
    Money Cents() const;

    constexpr Money operator+(Money o) const { return Money(units_ + o.units_); }
    constexpr Money operator-(Money o) const { return Money(units_ - o.units_); }
    constexpr Money operator-() const { return Money(-units_); }
    Money& operator+=(Money o) { units_ += o.units_; return *this; }
    Money& operator-=(Money o) { units_ -= o.units_; return *this; }
    // Product with a plain number, rounded to four decimals (ties away from zero).
    Money operator*(double factor) const;
    Money operator/(double divisor) const;
    constexpr auto operator<=>(const Money&) const = default;

    // "1234.5000" style text with a point, for logs and tests.
    std::string ToString() const;

private:
    constexpr explicit Money(int64_t units) : units_(units) {}
    int64_t units_ = 0;
};

}  // namespace platform::db
