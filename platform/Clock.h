// Dates and times.
//
// A date-time is a day count held as a double: days since 30 December 1899,
// 00:00, the fraction being the time of day. Dates are proleptic Gregorian,
// years 1 to 9999.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Day numbers count 1 January 0001 as day 1.
inline constexpr std::int64_t kFirstDayNumber = 1;
inline constexpr std::int64_t kLastDayNumber = 3652059;     // 31 December 9999
inline constexpr std::int64_t kDateTimeEpochDay = 693594;   // 30 December 1899, date-time 0
inline constexpr std::int64_t kMsPerDay = 86400000;

struct Ymd {
    int year;
    int month;
    int day;
};

// Today's local date.
Ymd Today();
// Milliseconds since local midnight.
std::uint32_t TimeOfDayMs();
// The current local date and time as a date-time.
double Now();

// Waits about ms milliseconds.
void SleepMs(std::uint32_t ms);

// A date of the proleptic Gregorian calendar in the years 1..9999.
bool IsValidDate(int year, int month, int day);

// The date-time of a date; DateConversionError naming the numbers when the
// combination is no valid date.
double EncodeDate(int year, int month, int day);
// The calendar date of a date-time's day part (fraction dropped toward minus
// infinity). Returns false, leaving out untouched, outside years 1..9999.
bool DecodeDate(double dateTime, Ymd& out);

// Day number of a valid date (IsValidDate), 1 January 0001 being day 1.
std::int64_t DayNumber(int year, int month, int day);
// Calendar date of a day number; false outside years 1..9999.
bool DayNumberToYmd(std::int64_t dayNumber, Ymd& out);

// YYYYMMDD of a date of the years 1..9999.
std::string CompactDateText(const Ymd& date);
// HH:MM:SS, with .zzz when the milliseconds are not 0, of a time of day
// (0..kMsPerDay - 1 milliseconds).
std::string TimeOfDayText(std::int64_t ms);

}  // namespace plat
