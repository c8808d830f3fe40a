#pragma once
// Fixed-point money: signed 64-bit count of 1/10000 units (four decimals), as the
// database's NUMERIC(18,4) and the currency type of the business rules.
#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::db {

// An amount or a result of money arithmetic outside the signed 64-bit range of
// units. Every operation that could leave the range throws this instead of
// wrapping around, so a sum that does not fit is an error, never a wrong number.
class MoneyOverflow : public std::overflow_error {
  public:
    MoneyOverflow() : std::overflow_error("Valor fora do limite do tipo monetário") {}
};

class Money {
  public:
    static constexpr int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money FromUnits(int64_t units) { return Money(units); }
    // Nearest representable amount (ties away from zero), as a currency assignment does;
    // MoneyOverflow when the value is outside the range or not a number.
    static Money FromDouble(double value);
    // Database value with the given decimal scale (e.g. -2 for NUMERIC(18,2));
    // MoneyOverflow when it does not fit in four decimals.
    static Money FromScaled(int64_t value, int scale);

    constexpr int64_t Units() const { return units_; }
    double ToDouble() const { return static_cast<double>(units_) / kScale; }
    // Value in the given decimal scale, rounded half away from zero when digits are lost;
    // MoneyOverflow when more decimals than four do not fit.
    int64_t ToScaled(int scale) const;

    // Rounds to cents with ties to the even cent (value*100 rounded, times 0.01).
    Money Cents() const;

    // Sums and differences are checked: a result outside the range throws MoneyOverflow.
    constexpr Money operator+(Money o) const {
        int64_t r = 0;
        if (__builtin_add_overflow(units_, o.units_, &r)) throw MoneyOverflow();
        return Money(r);
    }
    constexpr Money operator-(Money o) const {
        int64_t r = 0;
        if (__builtin_sub_overflow(units_, o.units_, &r)) throw MoneyOverflow();
        return Money(r);
    }
    constexpr Money operator-() const { return Money() - *this; }
    Money& operator+=(Money o) { return *this = *this + o; }
    Money& operator-=(Money o) { return *this = *this - o; }
    // Product with a plain number, rounded to four decimals (ties away from zero);
    // a result outside the range (or not a number) throws MoneyOverflow.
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
