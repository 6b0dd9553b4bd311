// Calendar arithmetic, proleptic Gregorian, years 1..9999.
#include "platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Errors.h"

namespace plat {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

std::int64_t DayNumber(int year, int month, int day) {
    std::int64_t y = year - 1;
    std::int64_t n = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) n += DaysInMonth(year, m);
    return n + day;
}

bool DayNumberToYmd(std::int64_t dayNumber, Ymd& out) {
    if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber) return false;
    std::int64_t d = dayNumber - 1;  // days since 1 January 0001
    std::int64_t y400 = d / 146097;
    d %= 146097;
    std::int64_t y100 = d / 36524;
    if (y100 == 4) y100 = 3;
    d -= y100 * 36524;
    std::int64_t y4 = d / 1461;
    d %= 1461;
    std::int64_t y1 = d / 365;
    if (y1 == 4) y1 = 3;
    d -= y1 * 365;
    int year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    int month = 1;
    while (d >= DaysInMonth(year, month)) {
        d -= DaysInMonth(year, month);
        ++month;
    }
    out = {year, month, static_cast<int>(d) + 1};
    return true;
}

double EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day))
        throw DateConversionError(InvalidDateMessage(year, month, day));
    return static_cast<double>(DayNumber(year, month, day) - kDateTimeEpochDay);
}

bool DecodeDate(double dateTime, Ymd& out) {
    if (!std::isfinite(dateTime)) return false;
    double day = std::floor(dateTime);
    if (day < -1e9 || day > 1e9) return false;
    return DayNumberToYmd(static_cast<std::int64_t>(day) + kDateTimeEpochDay, out);
}

std::string CompactDateText(const Ymd& date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", date.year, date.month, date.day);
    return buf;
}

std::string TimeOfDayText(std::int64_t ms) {
    const long long s = ms / 1000, frac = ms % 1000;
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    if (frac) std::snprintf(buf + n, sizeof buf - n, ".%03lld", frac);
    return buf;
}

}  // namespace plat
