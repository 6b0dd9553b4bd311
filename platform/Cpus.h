// The processors this process may run on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The CPUs this process may use: those of its affinity mask (on Windows the
// process's, on Linux the calling thread's, which a new process inherits),
// fewer where a CPU quota of its control group allows less time (a quota of
// 1.5 CPUs counts as 2). At least 1.
unsigned UsableCpus();

// ---- Linux control groups, on the texts the system gives ------------------
// Kept apart from the system calls so that every case of a text can be
// tried; 0 in the results means "no limit found".

// A quota of quota microseconds of CPU time in every period microseconds
// (cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us): the CPUs it allows,
// rounded up; 0 for no limit (a negative quota) or numbers that make no sense.
unsigned CpusOfQuota(std::int64_t quota, std::int64_t period);

// The text of a cgroup v2 cpu.max file, "max" or a quota, each optionally
// followed by a period ("150000 100000"; the period defaults to 100000): the
// CPUs it allows, 0 for "max" and for a text that is not of that form.
unsigned CpusOfCpuMax(std::string_view text);

// The path of this process's group in a hierarchy, from the text of
// /proc/self/cgroup: the cgroup v2 line ("0::/path") where v2, else the v1
// line whose controllers include cpu. Empty when there is none.
std::string CgroupPathOf(std::string_view procCgroup, bool v2);

// Reads a file's whole text; nullopt when it cannot be read.
using TextReader = std::function<std::optional<std::string>(const std::string& path)>;

// The fewest CPUs that a quota of the process's group or of any group above
// it allows, in the cgroup v2 hierarchy and in the v1 hierarchy of the cpu
// controller, where they are mounted (mountinfo: the text of
// /proc/self/mountinfo; procCgroup: that of /proc/self/cgroup). 0 when no
// quota is found.
unsigned CgroupQuotaCpus(std::string_view mountinfo, std::string_view procCgroup, const TextReader& read);

}  // namespace plat
