/*
 * Sums elapsed milliseconds across readings that wrap at kMsPerDay, one step per call.
 */
#include "dbf/RetryClock.h"

#include "dbf/NumberText.h"

namespace dbf {

RetryClock::RetryClock() : last_(TimeMs() % kMsPerDay) {}

RetryClock::RetryClock(std::uint32_t startMs) : last_(startMs % kMsPerDay) {}

std::uint32_t RetryClock::MsBetween(std::uint32_t earlier, std::uint32_t later) {
    earlier %= kMsPerDay;
    later %= kMsPerDay;
    // A smaller later reading counts as one wrap: kMsPerDay - 10 to 5 gives 15.
    return later >= earlier ? later - earlier : kMsPerDay - earlier + later;
}

std::uint64_t RetryClock::Advance(std::uint32_t nowMs) {
    // Gaps of kMsPerDay or more lose their whole days here.
    total_ += MsBetween(last_, nowMs);
    last_ = nowMs % kMsPerDay;
    return total_;
}

std::uint64_t RetryClock::Elapsed() { return Advance(TimeMs()); }

}  // namespace dbf
