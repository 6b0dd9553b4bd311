// Elapsed time for the timed open-retry policies, measured with TimeMs, the
// time of day in milliseconds, which restarts at 0 at midnight.
//
// Each reading is compared with the one before it; a reading below the
// previous one means that midnight passed in between, so the step is taken
// modulo one day. The steps add up, so a wait that crosses midnight, or one
// longer than a day, still ends when its time is spent.
#pragma once

#include <cstdint>

namespace dbf {

class RetryClock {
public:
    static constexpr std::uint32_t kMsPerDay = 86400000u;

    // Starts at the current time of day.
    RetryClock();
    // Starts at the given time of day (for callers that supply readings).
    explicit RetryClock(std::uint32_t startMs);

    // Milliseconds from one time of day to a later one, across midnight.
    static std::uint32_t MsBetween(std::uint32_t earlier, std::uint32_t later);

    // Takes a reading of the time of day and returns the total elapsed time.
    std::uint64_t Advance(std::uint32_t nowMs);
    // Advance with the current time of day.
    std::uint64_t Elapsed();

private:
    std::uint32_t last_;
    std::uint64_t total_ = 0;
};

}  // namespace dbf
