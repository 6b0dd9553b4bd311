// Local date and time of day on POSIX systems.
#include <ctime>
#include <sys/time.h>
#include <time.h>

#include "platform/Clock.h"

namespace plat {

namespace {

struct LocalNow {
    std::tm tm;
    long ms;
};

// Takes seconds and milliseconds from one clock reading, so they belong to the same instant.
LocalNow ReadLocalNow() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    LocalNow n{};
    localtime_r(&secs, &n.tm);
    n.ms = ts.tv_nsec / 1000000;
    return n;
}
}  // namespace

Ymd Today() {
    LocalNow n = ReadLocalNow();
    // tm_year counts from 1900 and tm_mon from 0: 124 and 1 mean February 2024.
    return {n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday};
}

std::uint32_t TimeOfDayMs() {
    LocalNow n = ReadLocalNow();
    // tm_sec can be 60 in a leap second; held at 59, 23:59:60.5 gives 86399500 and does not run
    // into the next day.
    std::uint32_t ms = static_cast<std::uint32_t>(((n.tm.tm_hour * 60 + n.tm.tm_min) * 60 +
                                                   (n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec)) * 1000 + n.ms);
    return static_cast<std::uint32_t>(ms % kMsPerDay);
}

double Now() {
    // One reading serves both day and time, so midnight cannot fall between them.
    LocalNow n = ReadLocalNow();
    double day = EncodeDate(n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday);
    double ms = ((n.tm.tm_hour * 60.0 + n.tm.tm_min) * 60.0 + (n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec)) * 1000.0 + n.ms;
    return day + ms / kMsPerDay;
}

void SleepMs(std::uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in req, so the loop sleeps only
    // the rest.
    while (nanosleep(&req, &req) != 0) {
    }
}

}  // namespace plat
