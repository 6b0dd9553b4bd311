// The processors this process may run on, on POSIX systems: on Linux the
// affinity mask and the CPU quota of the process's control groups.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "platform/Cpus.h"

namespace plat {

namespace {

constexpr std::size_t kMostTextBytes = 1u << 20;  // of a /proc or cgroup file

[[maybe_unused]] std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[4096];
    while (text.size() < kMostTextBytes && in.read(buf, sizeof buf).gcount() > 0)
        text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return text;
}

unsigned AffinityCpus() {
#ifdef __linux__
    // The mask may be wider than cpu_set_t on machines of many CPUs.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int rc = sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (rc == 0) return static_cast<unsigned>(count);
        if (error != EINVAL) break;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : std::thread::hardware_concurrency();
}

}  // namespace

unsigned UsableCpus() {
    unsigned cpus = std::max(1u, AffinityCpus());
#ifdef __linux__
    const unsigned quota = CgroupQuotaCpus(ReadText("/proc/self/mountinfo").value_or(""),
                                           ReadText("/proc/self/cgroup").value_or(""), ReadText);
    if (quota > 0) cpus = std::min(cpus, quota);
#endif
    return cpus;
}

}  // namespace plat
