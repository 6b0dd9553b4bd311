// Elapsed time for the timed open-retry policies, on the steady clock: it
// only moves forward, so a wait that crosses midnight or a change of the
// system time still ends when its time is spent.
#pragma once

#include <chrono>
#include <cstdint>

namespace dbf {

class RetryClock {
public:
    RetryClock() : start_(std::chrono::steady_clock::now()) {}

    // Whole milliseconds since the clock was made.
    std::uint64_t Elapsed() const {
        const auto spent = std::chrono::steady_clock::now() - start_;
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
    }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace dbf
