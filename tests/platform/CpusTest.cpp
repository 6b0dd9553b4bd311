// The CPUs the process may run on: the quota texts of control groups, every
// form and damaged ones; the group tree walked up to its mount; the affinity
// mask as the system sets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "platform/Cpus.h"
#include "support/Affinity.h"

using namespace plat;

namespace {

TEST(Cpus, CpuMaxTexts) {
    struct Case {
        const char* text;
        unsigned cpus;
    };
    const Case cases[] = {
        {"max 100000\n", 0},
        {"max\n", 0},
        {"100000 100000\n", 1},
        {"150000 100000\n", 2},   // 1.5 CPUs count as 2
        {"50000 100000\n", 1},    // less than one CPU is one
        {"200000 100000\n", 2},
        {"400000 100000", 4},      // no line end
        {"1000 1000000\n", 1},
        {"300000\n", 3},           // the period left out: 100000
        {"  250000 \t 100000  \n", 3},
        {"9223372036854775807 1\n", 4294967295u},  // far beyond: as many as a count holds
        // Damaged or odd: no limit.
        {"", 0},
        {"\n", 0},
        {"0 100000\n", 0},
        {"-1 100000\n", 0},
        {"100000 0\n", 0},
        {"100000 -100000\n", 0},
        {"150000 100000 7\n", 0},
        {"max max\n", 0},
        {"1e5 100000\n", 0},
        {"150000x 100000\n", 0},
        {"150000 100000x\n", 0},
        {"99999999999999999999 100000\n", 0},  // beyond 64 bits
        {"max 0x10\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CpusOfCpuMax(c.text), c.cpus) << '"' << c.text << '"';
    // A text with a 0x00 inside.
    EXPECT_EQ(CpusOfCpuMax(std::string_view("200000\0 100000", 14)), 0u);
}

TEST(Cpus, QuotaAndPeriodOfTheOlderHierarchy) {
    struct Case {
        std::int64_t quota, period;
        unsigned cpus;
    };
    const Case cases[] = {{-1, 100000, 0}, {0, 100000, 0},      {100000, 100000, 1}, {100001, 100000, 2},
                          {99999, 100000, 1}, {350000, 100000, 4}, {100000, 0, 0},      {100000, -5, 0},
                          {INT64_MAX, 1, 4294967295u}};
    for (const Case& c : cases) EXPECT_EQ(CpusOfQuota(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

TEST(Cpus, GroupPathOfEachHierarchy) {
    const std::string hybrid = "9:name=systemd:/\n4:memory:/jobs/a\n2:cpuacct:/\n1:cpu,cpuacct:/jobs/b\n0::/user/c\n";
    EXPECT_EQ(CgroupPathOf(hybrid, true), "/user/c");
    EXPECT_EQ(CgroupPathOf(hybrid, false), "/jobs/b");  // cpuacct alone is not cpu
    EXPECT_EQ(CgroupPathOf("0::/\n", true), "/");
    EXPECT_EQ(CgroupPathOf("0::/\n", false), "");
    EXPECT_EQ(CgroupPathOf("3:cpuacct,cpu:/x:y\n", false), "/x:y");  // a colon in the path
    EXPECT_EQ(CgroupPathOf("12:cpuset:/\r\n1:cpu:/k\r\n", false), "/k");
    for (const char* damaged : {"", "\n\n", "0:/nope", "garbage", "1:cpu", "0:x:/v1-like"})
        EXPECT_EQ(CgroupPathOf(damaged, true), "") << damaged;
}

// The files of a made-up group tree.
struct Tree {
    std::map<std::string, std::string> files;
    TextReader Reader() const {
        return [this](const std::string& path) -> std::optional<std::string> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

const char* const kHybridMounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "34 32 0:31 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char* const kV2Mounts =
    "25 30 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";

TEST(Cpus, QuotaOfTheGroupOrOfAnyAboveIt) {
    {
        SCOPED_TRACE("v2, the parent's quota is the tighter one");
        Tree t;
        t.files["/sys/fs/cgroup/a/b/cpu.max"] = "max 100000\n";
        t.files["/sys/fs/cgroup/a/cpu.max"] = "200000 100000\n";
        t.files["/sys/fs/cgroup/cpu.max"] = "800000 100000\n";  // a namespace's root shows one
        EXPECT_EQ(CgroupQuotaCpus(kV2Mounts, "0::/a/b\n", t.Reader()), 2u);
        t.files["/sys/fs/cgroup/a/b/cpu.max"] = "50000 100000\n";
        EXPECT_EQ(CgroupQuotaCpus(kV2Mounts, "0::/a/b\n", t.Reader()), 1u);
    }
    {
        SCOPED_TRACE("v2 without any quota, or files that cannot be read");
        Tree t;
        t.files["/sys/fs/cgroup/a/cpu.max"] = "max 100000\n";
        EXPECT_EQ(CgroupQuotaCpus(kV2Mounts, "0::/a/b\n", t.Reader()), 0u);
        t.files["/sys/fs/cgroup/a/cpu.max"] = "\x01\x02garbage";
        EXPECT_EQ(CgroupQuotaCpus(kV2Mounts, "0::/a/b\n", t.Reader()), 0u);
    }
    {
        SCOPED_TRACE("hybrid: v1 cpu controller and v2 side by side, the fewest counts");
        Tree t;
        t.files["/sys/fs/cgroup/cpu,cpuacct/jobs/b/cpu.cfs_quota_us"] = "300000\n";
        t.files["/sys/fs/cgroup/cpu,cpuacct/jobs/b/cpu.cfs_period_us"] = "100000\n";
        t.files["/sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_quota_us"] = "-1\n";
        t.files["/sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_period_us"] = "100000\n";
        t.files["/sys/fs/cgroup/unified/u/cpu.max"] = "max 100000\n";
        const std::string groups = "1:cpu,cpuacct:/jobs/b\n0::/u\n";
        EXPECT_EQ(CgroupQuotaCpus(kHybridMounts, groups, t.Reader()), 3u);
        t.files["/sys/fs/cgroup/unified/u/cpu.max"] = "100000 100000\n";
        EXPECT_EQ(CgroupQuotaCpus(kHybridMounts, groups, t.Reader()), 1u);
        // A quota without its period, or a damaged one, is no limit.
        Tree broken;
        broken.files["/sys/fs/cgroup/cpu,cpuacct/jobs/b/cpu.cfs_quota_us"] = "300000\n";
        broken.files["/sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_quota_us"] = "200000\n";
        broken.files["/sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_period_us"] = "100000 5\n";
        EXPECT_EQ(CgroupQuotaCpus(kHybridMounts, groups, broken.Reader()), 0u);
    }
    {
        SCOPED_TRACE("the mount shows a part of the hierarchy (its root), a blank escaped in a path");
        const std::string mounts =
            "50 40 0:40 /docker/x /sys/fs/cgroup/my\\040cpu rw - cgroup cgroup rw,cpu\n";
        Tree t;
        t.files["/sys/fs/cgroup/my cpu/cpu.cfs_quota_us"] = "150000";
        t.files["/sys/fs/cgroup/my cpu/cpu.cfs_period_us"] = "100000";
        EXPECT_EQ(CgroupQuotaCpus(mounts, "5:cpu:/docker/x\n", t.Reader()), 2u);
        // A group outside what the mount shows: its quota cannot be found.
        EXPECT_EQ(CgroupQuotaCpus(mounts, "5:cpu:/other\n", t.Reader()), 0u);
        EXPECT_EQ(CgroupQuotaCpus(mounts, "5:cpu:/docker/xy\n", t.Reader()), 0u);
    }
    {
        SCOPED_TRACE("damaged mount lines and group lines");
        Tree t;
        t.files["/sys/fs/cgroup/cpu.max"] = "100000 100000\n";
        for (const char* mounts : {"", "garbage\n", "1 2 3 4 /sys/fs/cgroup 6 -\n", "1 2 3 / /sys/fs/cgroup rw - cgroup2\n",
                                   "- - - - - - - cgroup2 x y\n"})
            EXPECT_EQ(CgroupQuotaCpus(mounts, "0::/\n", t.Reader()), 0u) << mounts;
        for (const char* groups : {"", "0::\n", "0::relative\n", "1:cpu:/\n"})
            EXPECT_EQ(CgroupQuotaCpus(kV2Mounts, groups, t.Reader()), 0u) << groups;
        EXPECT_EQ(CgroupQuotaCpus(kV2Mounts, "0::/\n", t.Reader()), 1u);
    }
}

TEST(Cpus, UsableCpusFollowTheAffinityMask) {
    const unsigned all = UsableCpus();
    EXPECT_GE(all, 1u);
    testsupport::Affinity affinity;
    ASSERT_TRUE(affinity.Limit(1));
    EXPECT_EQ(UsableCpus(), 1u);
    if (all >= 2) {
        ASSERT_TRUE(affinity.Limit(2));
        EXPECT_EQ(UsableCpus(), 2u);  // a quota of fewer than two would have made all 1
    }
}

// Run by ctest under "taskset -c 0" with DBFCHECK_TEST_CPUS=1: the mask the
// process starts with counts.
TEST(Cpus, UsableCpusOfTheProcessAsStarted) {
    const char* want = std::getenv("DBFCHECK_TEST_CPUS");
    if (!want) GTEST_SKIP() << "run under a set affinity by ctest";
    EXPECT_EQ(UsableCpus(), static_cast<unsigned>(std::atoi(want)));
}

}  // namespace
