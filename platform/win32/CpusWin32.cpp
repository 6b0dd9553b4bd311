// The processors this process may run on, on Windows: the process's
// affinity mask (the CPUs of its processor group), fewer where a job object
// caps the process's CPU rate.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/Cpus.h"

namespace plat {

namespace {

constexpr unsigned kFullRate = 10000;  // CpuRate in hundredths of a percent of all CPUs

unsigned AffinityCpus() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    return std::thread::hardware_concurrency();
}

// The CPUs a hard cap on the job's CPU rate leaves; 0 for none.
unsigned RateCapCpus() {
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) return 0;
    const DWORD flags = rate.ControlFlags;
    if (!(flags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) || !(flags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) ||
        (flags & JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED))
        return 0;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const std::uint64_t all = info.dwNumberOfProcessors;
    const std::uint64_t share = std::min<std::uint64_t>(rate.CpuRate, kFullRate);
    return static_cast<unsigned>((share * all + kFullRate - 1) / kFullRate);
}

}  // namespace

unsigned UsableCpus() {
    unsigned cpus = std::max(1u, AffinityCpus());
    if (const unsigned cap = RateCapCpus(); cap > 0) cpus = std::min(cpus, cap);
    return cpus;
}

}  // namespace plat
