#pragma once
// Date and time as a count of days since 30/12/1899 with the time of day as the
// fraction, the representation the business rules compute with (zero date
// 30/12/1899, "empty" marker 01/01/1900, whole-day differences by subtraction).
#include <compare>
#include <cstdint>
#include <string>

namespace platform::db {

struct DateParts {
    int year = 1899, month = 12, day = 30;
};

class DateTime {
public:
    constexpr DateTime() = default;
    constexpr explicit DateTime(double days) : days_(days) {}

    static DateTime EncodeDate(int year, int month, int day);  // throws on an invalid date
    static bool TryEncodeDate(int year, int month, int day, DateTime& out);
    static DateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                   int millisecond = 0);
    static DateTime Now();    // local time
    static DateTime Today();  // local date, time 00:00
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    constexpr double Days() const { return days_; }
    int32_t WholeDays() const;  // date part (floor)
    DateTime DateOnly() const { return DateTime(static_cast<double>(WholeDays())); }
    DateParts Date() const;
    void Time(int& hour, int& minute, int& second, int& millisecond) const;
    int Year() const { return Date().year; }
    int Month() const { return Date().month; }
    int Day() const { return Date().day; }
    int DayOfWeek() const;  // 1 = Sunday .. 7 = Saturday

    DateTime AddDays(double n) const { return DateTime(days_ + n); }
    // Same day n months later, clipped to the last day of the target month; keeps the time.
    DateTime IncMonth(int n) const;
    DateTime StartOfMonth() const;
    DateTime EndOfMonth() const;  // last day, 00:00

    // "dd/mm/yyyy" and "dd/mm/yyyy hh:nn:ss".
    std::string FormatDate() const;
    std::string FormatDateTime() const;
    // Database forms "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss".
    std::string IsoDate() const;
    // Parses "dd/mm/yyyy" (also "d/m/yy"); false on anything else.
    static bool TryParseBr(const std::string& text, DateTime& out);

    constexpr auto operator<=>(const DateTime&) const = default;
    double operator-(DateTime o) const { return days_ - o.days_; }

private:
    double days_ = 0;
};

constexpr DateTime kZeroDate{};                 // 30/12/1899
inline DateTime EmptyDateMarker() { return DateTime::EncodeDate(1900, 1, 1); }

}  // namespace platform::db
