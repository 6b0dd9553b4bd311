// The affinity mask a test sets, put back when the test's scope ends (on
// Linux the calling thread's, which UsableCpus reads; on Windows the
// process's).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace testsupport {

class Affinity {
public:
    Affinity() {
#ifdef _WIN32
        DWORD_PTR system = 0;
        saved_ = GetProcessAffinityMask(GetCurrentProcess(), &process_, &system) != 0;
#else
        saved_ = sched_getaffinity(0, sizeof set_, &set_) == 0;
#endif
    }
    ~Affinity() {
#ifdef _WIN32
        if (saved_) SetProcessAffinityMask(GetCurrentProcess(), process_);
#else
        if (saved_) sched_setaffinity(0, sizeof set_, &set_);
#endif
    }
    // The first count CPUs of the mask saved; false when it has fewer.
    bool Limit(unsigned count) {
        if (!saved_) return false;
#ifdef _WIN32
        DWORD_PTR mask = 0;
        unsigned n = 0;
        for (unsigned i = 0; i < 8 * sizeof mask && n < count; ++i)
            if (process_ >> i & 1) {
                mask |= DWORD_PTR{1} << i;
                ++n;
            }
        return n == count && SetProcessAffinityMask(GetCurrentProcess(), mask);
#else
        cpu_set_t set;
        CPU_ZERO(&set);
        unsigned n = 0;
        for (int i = 0; i < CPU_SETSIZE && n < count; ++i)
            if (CPU_ISSET(i, &set_)) {
                CPU_SET(i, &set);
                ++n;
            }
        return n == count && sched_setaffinity(0, sizeof set, &set) == 0;
#endif
    }

private:
    bool saved_ = false;
#ifdef _WIN32
    DWORD_PTR process_ = 0;
#else
    cpu_set_t set_{};
#endif
};

}  // namespace testsupport
