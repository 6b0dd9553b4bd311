// Calendar arithmetic, proleptic Gregorian, years 1..9999.
#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Errors.h"

namespace plat {

namespace {

namespace chr = std::chrono;

// Day number 0, the day before 1 January 0001.
constexpr chr::sys_days kDayZero = chr::sys_days{chr::year{1} / chr::January / 1} - chr::days{1};

// The parts, already known to lie in the years 1..9999, months 1..12 and
// days 1..31 (chrono keeps them in narrower integers).
chr::year_month_day CalendarDate(int year, int month, int day) {
    return chr::year{year} / chr::month{static_cast<unsigned>(month)} / chr::day{static_cast<unsigned>(day)};
}

// The header's constants are checked against chrono at compile time, so a wrong epoch or last day
// stops the build.
static_assert((chr::sys_days{chr::year{1899} / chr::December / 30} - kDayZero).count() == kDateTimeEpochDay);
static_assert((chr::sys_days{chr::year{9999} / chr::December / 31} - kDayZero).count() == kLastDayNumber);

}  // namespace

bool IsValidDate(int year, int month, int day) {
    // The ranges are tested before chrono sees the numbers, because its narrow integers could turn
    // a month such as 257 into a valid one. ok() then settles month lengths and leap years: 29
    // February 1900 is refused.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    return CalendarDate(year, month, day).ok();
}

std::int64_t DayNumber(int year, int month, int day) {
    // Nothing is checked here: sys_days would silently carry 30 February 2023 over to 2 March, so
    // callers validate first, as EncodeDate does.
    return (chr::sys_days{CalendarDate(year, month, day)} - kDayZero).count();
}

bool DayNumberToYmd(std::int64_t dayNumber, Ymd& out) {
    if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber) return false;
    const chr::year_month_day date{kDayZero + chr::days{dayNumber}};
    out = {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
           static_cast<int>(static_cast<unsigned>(date.day()))};
    return true;
}

double EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day))
        throw DateConversionError(InvalidDateMessage(year, month, day));
    // 1 January 1900 is day 693596, which gives 693596 - 693594 = 2.
    return static_cast<double>(DayNumber(year, month, day) - kDateTimeEpochDay);
}

bool DecodeDate(double dateTime, Ymd& out) {
    // NaN would pass both comparisons below and reach the integer cast, which is undefined for it.
    if (!std::isfinite(dateTime)) return false;
    // Flooring, not truncating, keeps times before the epoch on their own day: -0.25 gives -1, 29
    // December 1899.
    double day = std::floor(dateTime);
    // This coarse bound only keeps the cast defined; DayNumberToYmd applies the exact calendar
    // limits.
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
    // 3723004 ms splits into 3723 s and 4 ms, giving 01:02:03 and then .004 appended at position
    // n.
    const int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    if (frac) std::snprintf(buf + n, sizeof buf - n, ".%03lld", frac);
    return buf;
}

}  // namespace plat
