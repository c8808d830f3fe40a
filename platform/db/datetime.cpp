/*
 * Converts between calendar dates and a day count whose day 0 is 30/12/1899, with the fraction
 * holding the time of day. Encoding turns year, month and day into a civil day number and
 * subtracts kEpochOffset. Decoding floors the value, adds the offset back and splits the result
 * into parts. Month arithmetic and parsing build their results through EncodeDate or
 * TryEncodeDate, so they share that range check of years 1 to 9999.
 */
#include "platform/db/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace platform::db {

namespace {
// Days from 0001-03-01 style civil algorithm (Howard Hinnant's days_from_civil).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the previous year and the
    // leap day falls at the year's end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
DateParts CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the following calendar year, which undoes the shift made when
    // encoding.
    return DateParts{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}
constexpr int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // Unix-day of 30/12/1899
}  // namespace

bool DateTime::IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DateTime::DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Callers pass m in 1..12; TryEncodeDate checks the month before it calls this.
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool DateTime::TryEncodeDate(int y, int m, int d, DateTime& out) {
    // Years outside 1..9999 and days past the month's end are rejected. For example, 29/02/2023
    // returns false and leaves out untouched.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    out = DateTime(static_cast<double>(DaysFromCivil(y, m, d) - kEpochOffset));
    return true;
}

DateTime DateTime::EncodeDate(int y, int m, int d) {
    DateTime out;
    if (!TryEncodeDate(y, m, d, out)) throw std::invalid_argument("Invalid argument to date encode");
    return out;
}

DateTime DateTime::EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    DateTime date = EncodeDate(y, mo, d);
    // The time of day becomes a fraction of 86,400,000 ms, so 12:00:00 gives 0.5. The parts are
    // not range-checked, so 25 hours spills into the next day.
    double frac = (h * 3600000.0 + mi * 60000.0 + s * 1000.0 + ms) / 86400000.0;
    return DateTime(date.days_ + frac);
}

DateTime DateTime::Now() {
    std::timespec ts;
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

DateTime DateTime::Today() { return Now().DateOnly(); }

// The small tolerance stops a value a hair below a whole number, left by rounding error, from
// landing on the previous day.
int32_t DateTime::WholeDays() const { return static_cast<int32_t>(std::floor(days_ + 1e-9)); }

DateParts DateTime::Date() const { return CivilFromDays(WholeDays() + kEpochOffset); }

void DateTime::Time(int& hour, int& minute, int& second, int& millisecond) const {
    // This uses the same tolerance as WholeDays, so a value just under a whole day can give a
    // slightly negative fraction; that fraction is clamped to midnight.
    double frac = days_ - std::floor(days_ + 1e-9);
    if (frac < 0) frac = 0;
    int64_t ms = std::llround(frac * 86400000.0);
    // Rounding the last half millisecond could reach 24:00:00.000, so the value is held at
    // 23:59:59.999.
    if (ms >= 86400000) ms = 86399999;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

int DateTime::DayOfWeek() const {
    // 30/12/1899 was a Saturday (7).
    int r = ((WholeDays() % 7) + 7) % 7;  // 0 = Saturday
    return r == 0 ? 7 : r;
}

DateTime DateTime::IncMonth(int n) const {
    DateParts p = Date();
    // Months are counted from year 0 so that carries cross years. For 31/01/2024 plus 1, total is
    // 24289, which gives year 2024 and month 2, and the day is then clipped to 29.
    int total = p.year * 12 + (p.month - 1) + n;
    int y = total / 12, m = total % 12 + 1;
    int d = std::min(p.day, DaysInMonth(y, m));
    // The time of day carries over unchanged to the new date.
    double frac = days_ - WholeDays();
    return DateTime(EncodeDate(y, m, d).days_ + frac);
}

DateTime DateTime::StartOfMonth() const {
    DateParts p = Date();
    return EncodeDate(p.year, p.month, 1);
}

DateTime DateTime::EndOfMonth() const {
    DateParts p = Date();
    return EncodeDate(p.year, p.month, DaysInMonth(p.year, p.month));
}

std::string DateTime::FormatDate() const {
    DateParts p = Date();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.day, p.month, p.year);
    return buf;
}

std::string DateTime::FormatDateTime() const {
    int h, mi, s, ms;
    Time(h, mi, s, ms);
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", h, mi, s);
    return FormatDate() + buf;
}

std::string DateTime::IsoDate() const {
    DateParts p = Date();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

bool DateTime::TryParseBr(const std::string& text, DateTime& out) {
    int d = 0, m = 0, y = 0, used = 0;
    // %n records how many characters were consumed, so the length check below rejects trailing
    // text such as "01/02/2024x".
    if (std::sscanf(text.c_str(), "%d/%d/%d%n", &d, &m, &y, &used) != 3) return false;
    if (static_cast<size_t>(used) != text.size()) return false;
    // Two-digit years are taken as 20yy, so "5/3/24" becomes 05/03/2024.
    if (y < 100) y += 2000;
    return TryEncodeDate(y, m, d, out);
}

}  // namespace platform::db
