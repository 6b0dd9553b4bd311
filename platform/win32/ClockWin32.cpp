// Local date and time of day on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/Clock.h"

namespace plat {

namespace {

std::uint32_t MsOfDay(const SYSTEMTIME& t) {
    std::uint32_t second = t.wSecond > 59 ? 59 : t.wSecond;
    return ((t.wHour * 60u + t.wMinute) * 60u + second) * 1000u + t.wMilliseconds;
}
}  // namespace

Ymd Today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay};
}

std::uint32_t TimeOfDayMs() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return static_cast<std::uint32_t>(MsOfDay(t) % kMsPerDay);
}

double Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return EncodeDate(t.wYear, t.wMonth, t.wDay) + static_cast<double>(MsOfDay(t) % kMsPerDay) / kMsPerDay;
}

void SleepMs(std::uint32_t ms) {
    // INFINITE (0xFFFFFFFF) would never return: sleep it in two halves.
    if (ms == INFINITE) {
        Sleep(ms / 2);
        ms -= ms / 2;
    }
    Sleep(ms);
}

}  // namespace plat
