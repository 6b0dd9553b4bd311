// The CPU quota of Linux control groups, read from the texts the system
// gives. Every text is taken as untrusted: anything not of the expected form
// counts as no limit.
//
// /proc/self/cgroup, a line per hierarchy:
//   hierarchy-id ':' controllers ':' path     v2: "0::/path"; v1: "4:cpu,cpuacct:/path"
// /proc/self/mountinfo, a line per mount, fields separated by blanks (blanks
// and backslashes inside a field written as \ooo octal):
//   0 mount id   1 parent id   2 major:minor   3 root (the folder of the
//   hierarchy seen at the mount point)   4 mount point   5 options
//   optional fields, then "-"   then: file system type, source, super options
//   (comma-separated; a v1 cgroup mount names its controllers there)
// Quota files in each group's folder:
//   v2 cpu.max            "max [period]" or "quota [period]" (microseconds)
//   v1 cpu.cfs_quota_us   quota in microseconds, -1 for none
//   v1 cpu.cfs_period_us  period in microseconds
#include "platform/Cpus.h"

#include <charconv>
#include <limits>
#include <vector>

namespace plat {

namespace {

constexpr std::int64_t kDefaultPeriod = 100000;  // of cpu.max without one
constexpr std::string_view kNoQuota = "max";
constexpr std::string_view kCpuController = "cpu";
constexpr std::string_view kV2Type = "cgroup2", kV1Type = "cgroup";
constexpr std::string_view kMountSeparator = "-";
constexpr std::size_t kMountRootField = 3, kMountPointField = 4, kMountFieldsBefore = 6;
constexpr const char* kCpuMaxFile = "/cpu.max";
constexpr const char* kQuotaFile = "/cpu.cfs_quota_us";
constexpr const char* kPeriodFile = "/cpu.cfs_period_us";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string_view> Split(std::string_view text, bool (*isSeparator)(char)) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

std::vector<std::string_view> Lines(std::string_view text) {
    return Split(text, [](char c) { return c == '\n' || c == '\r'; });
}

// A whole token as a decimal number.
std::optional<std::int64_t> Number(std::string_view token) {
    std::int64_t v = 0;
    const char* end = token.data() + token.size();
    const auto [at, ec] = std::from_chars(token.data(), end, v);
    if (ec != std::errc() || at != end || token.empty()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> NumberText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::vector<std::string_view> tokens = Split(*text, IsBlank);
    if (tokens.size() != 1) return std::nullopt;
    return Number(tokens[0]);
}

// A mountinfo field with its \ooo escapes undone.
std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
                out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool HasToken(std::string_view list, std::string_view token) {
    for (std::string_view t : Split(list, [](char c) { return c == ','; }))
        if (t == token) return true;
    return false;
}

// The folder of group path under a mount of its hierarchy whose root is
// root, as a path below the mount point ("" for the mount point itself);
// nullopt when the group lies outside what the mount shows.
std::optional<std::string> BelowMount(std::string_view root, std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    std::string rel;
    if (root == "/")
        rel = path;
    else if (path == root || (path.substr(0, root.size()) == root && path.size() > root.size() && path[root.size()] == '/'))
        rel = path.substr(root.size());
    else
        return std::nullopt;
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    return rel;
}

}  // namespace

unsigned CpusOfQuota(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return 0;
    const std::int64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<std::int64_t>(cpus, std::numeric_limits<unsigned>::max()));
}

unsigned CpusOfCpuMax(std::string_view text) {
    const std::vector<std::string_view> tokens = Split(text, IsBlank);
    if (tokens.empty() || tokens.size() > 2) return 0;
    std::int64_t period = kDefaultPeriod;
    if (tokens.size() == 2) {
        const std::optional<std::int64_t> p = Number(tokens[1]);
        if (!p) return 0;
        period = *p;
    }
    if (tokens[0] == kNoQuota) return 0;
    const std::optional<std::int64_t> quota = Number(tokens[0]);
    return quota ? CpusOfQuota(*quota, period) : 0;
}

std::string CgroupPathOf(std::string_view procCgroup, bool v2) {
    for (std::string_view line : Lines(procCgroup)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        const bool match = v2 ? id == "0" && controllers.empty() : HasToken(controllers, kCpuController);
        if (match) return std::string(line.substr(second + 1));
    }
    return {};
}

unsigned CgroupQuotaCpus(std::string_view mountinfo, std::string_view procCgroup, const TextReader& read) {
    unsigned fewest = 0;
    auto take = [&](unsigned cpus) {
        if (cpus > 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
    };
    // From the group's folder up to the mount point.
    auto walk = [&](const std::string& point, std::string_view root, const std::string& path, auto quotaOf) {
        std::optional<std::string> rel = BelowMount(root, path);
        if (!rel) return;
        for (;;) {
            take(quotaOf(point + *rel));
            if (rel->empty()) break;
            rel->resize(rel->rfind('/'));
        }
    };
    bool v2Seen = false, v1Seen = false;
    for (std::string_view line : Lines(mountinfo)) {
        const std::vector<std::string_view> f = Split(line, [](char c) { return c == ' '; });
        std::size_t sep = kMountFieldsBefore;
        while (sep < f.size() && f[sep] != kMountSeparator) ++sep;
        if (sep + 2 >= f.size()) continue;  // no type and source after it
        const std::string_view type = f[sep + 1];
        const std::string_view options = sep + 3 < f.size() ? f[sep + 3] : std::string_view();
        const std::string root = Unescaped(f[kMountRootField]), point = Unescaped(f[kMountPointField]);
        if (type == kV2Type && !v2Seen) {
            v2Seen = true;
            walk(point, root, CgroupPathOf(procCgroup, true),
                 [&](const std::string& dir) { return CpusOfCpuMax(read(dir + kCpuMaxFile).value_or("")); });
        } else if (type == kV1Type && !v1Seen && HasToken(options, kCpuController)) {
            v1Seen = true;
            walk(point, root, CgroupPathOf(procCgroup, false), [&](const std::string& dir) -> unsigned {
                const std::optional<std::int64_t> quota = NumberText(read(dir + kQuotaFile));
                const std::optional<std::int64_t> period = NumberText(read(dir + kPeriodFile));
                return quota && period ? CpusOfQuota(*quota, *period) : 0;
            });
        }
    }
    return fewest;
}

}  // namespace plat
