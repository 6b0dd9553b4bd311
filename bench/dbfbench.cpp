// Scan benchmark: writes test tables of a given size in a temporary folder,
// times the batch test (TestTable without window, result file open) and the
// interactive scan (TestTable with a status sink that only counts) of each,
// and compares them with reading the same files sequentially into a 1 MiB
// buffer with plain read calls, the files being in the page cache.
//
// Every measurement runs in a child process (this program started again with
// --child), so that its peak memory (VmHWM) is its own.
//
//   dbfbench [--size N[K|M|G]] [--cases LIST] [--repeat N] [--threads N] [--dir DIR] [--keep]
//     --size    size of each .dbf, binary units (default 1G)
//     --cases   comma-separated: clean,faulty1,faulty100,memo (default all)
//     --repeat  runs per measurement, the fastest counts (default 1)
//     --threads workers that read and screen the runs ahead of the scan; the
//               one-thread scan is measured beside them (default: as many as
//               the program starts by default on this machine; 0: only it)
//     --dir     folder in which the temporary folder is made (default $TMPDIR or /tmp)
//     --keep    leave the tables in place
#include <bitset>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/batch/BatchRun.h"
#include "bench/BenchTable.h"
#include "bench/CountingSeam.h"
#include "bench/ShapeTable.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "check/scan/RunReader.h"
#include "platform/TextFile.h"

namespace {

using bench::BenchTable;
using bench::BenchTableInfo;
using bench::BenchVariant;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 1u << 20;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kLimitRuns = 3;
// One seed for all tables, so that repeated runs measure the same content.
constexpr std::uint64_t kSeed = 0x6462666368656BULL;
constexpr const char* kChildFlag = "--child";

// Batch target: peak memory of the batch test below this, any table size.
constexpr double kBatchPeakLimitMiB = 64.0;
// The interactive scan of a table whose every record is faulty, x cat: on
// one thread and with the workers. The memo table with workers, x cat of
// both files.
constexpr double kAllFaultyOneThreadXCat = 8.0;
constexpr double kAllFaultyWorkersXCat = 5.0;
constexpr double kMemoWorkersXCat = 1.2;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double TimevalSeconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// User and system CPU seconds of this process so far.
void CpuSeconds(double& user, double& sys) {
    // RUSAGE_SELF sums over all threads of the process, so with workers the CPU time can exceed
    // the wall time.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    user = TimevalSeconds(u.ru_utime);
    sys = TimevalSeconds(u.ru_stime);
}

// Peak resident set of this process in KiB (VmHWM), 0 when unknown.
std::uint64_t PeakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The line reads like VmHWM: 12345 kB; strtoull skips the blanks after the colon and stops at
    // the unit.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// FNV-1a over everything an ErrorList entry holds, in order.
struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void Add(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
    }
    // Hashes the raw bytes, so the width of the type is part of the result, which is why sizes are
    // cast to a fixed width first. The type must have no padding bytes, as their content is not
    // fixed.
    template <class T>
    void AddValue(T v) { Add(&v, sizeof v); }
};

// Two scans give the same digest when they found the same entries in the same order; RunShapes and
// main use that to hold a threaded scan against the one-thread scan.
std::uint64_t ErrorListDigest() {
    Digest d;
    for (const rars& e : ErrorList) {
        d.AddValue(e.RecNum);
        const std::bitset<256> faulty = e.ErrFields();
        for (unsigned i = 0; i < 256; ++i)
            if (faulty.test(i)) d.AddValue(static_cast<std::uint16_t>(i));
        // Counts and lengths go in ahead of the contents, so that cells ab, c and cells a, bc hash
        // differently.
        d.AddValue(static_cast<std::uint64_t>(e.Cells.size()));
        for (const rcell& c : e.Cells) {
            d.AddValue(static_cast<std::uint64_t>(c.Value.size()));
            d.Add(c.Value.data(), c.Value.size());
            d.AddValue(c.ErrPos);
        }
    }
    return d.h;
}

// ---- child side ------------------------------------------------------------

// Prints: seconds user-s sys-s entries first-recnum digest status-calls peak-KiB
// thread-starts bytes-read (of the run readers)
int ChildMain(const std::string& mode, const std::string& base, unsigned threads) {
    SetRunWorkers(threads);
    if (mode == "idle") {
        std::printf("0 0 0 0 0 0 0 %" PRIu64 " 0 0\n", PeakKiB());
        return 0;
    }
    if (mode == "list") {
        // The batch run over a list file, in the list's folder (result.txt goes there).
        const std::filesystem::path list(base);
        std::filesystem::current_path(list.parent_path());
        double user0, sys0, user1, sys1;
        CpuSeconds(user0, sys0);
        auto t0 = Clock::now();
        RunBatch(list.filename().string());
        auto t1 = Clock::now();
        CpuSeconds(user1, sys1);
        const RunReaderTotals done = RunReaderDone();
        std::printf("%.6f %.6f %.6f 0 0 0 0 %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", Seconds(t0, t1), user1 - user0,
                    sys1 - sys0, PeakKiB(), done.threadStarts, done.bytesRead);
        return 0;
    }
    const bool interactive = mode == "interactive";
    bench::CountingSeam seam;
    plat::TextWriter result;
    try {
        if (interactive) {
            CheckerSeam = &seam;
        } else {
            result.Create(base + ".result.txt");
        }
        ErrorList.clear();
        double user0, sys0, user1, sys1;
        CpuSeconds(user0, sys0);
        auto t0 = Clock::now();
        if (interactive)
            TestTable(base, true);
        else
            TestTableInBatch(base, result);
        auto t1 = Clock::now();
        CpuSeconds(user1, sys1);
        if (!interactive) result.Close();
        std::uint64_t peak = PeakKiB();
        std::uint32_t first = ErrorList.empty() ? 0 : ErrorList.front().RecNum;
        // For a profile of the scan alone: no digest, no freeing.
        if (std::getenv("DBFBENCH_SCAN_ONLY")) {
            const auto reader = RunReaderDone();
            std::printf("%.6f %.6f %.6f %zu %u 0 %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", Seconds(t0, t1),
                        user1 - user0, sys1 - sys0, ErrorList.size(), first, seam.statusCalls, peak,
                        reader.threadStarts, reader.bytesRead);
            std::fflush(stdout);
            _exit(0);
        }
        const RunReaderTotals done = RunReaderDone();
        std::printf("%.6f %.6f %.6f %zu %u %016" PRIx64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                    Seconds(t0, t1), user1 - user0, sys1 - sys0, ErrorList.size(), first, ErrorListDigest(),
                    seam.statusCalls, peak, done.threadStarts, done.bytesRead);
        CheckTable.reset();  // the window's part in interactive mode; already released in batch
        ErrorList.clear();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dbfbench child: %s\n", e.what());
        return 2;
    }
    return 0;
}

// ---- parent side -----------------------------------------------------------

struct ChildResult {
    double seconds = 0;
    double user = 0, sys = 0;
    std::uint64_t entries = 0;
    std::uint32_t firstRec = 0;
    std::string digest;
    std::uint64_t statusCalls = 0;
    std::uint64_t peakKiB = 0;
    std::uint64_t threadStarts = 0, bytesRead = 0;
};

std::optional<ChildResult> RunChild(const std::string& mode, const std::string& base, unsigned threads = 0) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(pipeFd[1], STDOUT_FILENO);
        close(pipeFd[0]);
        close(pipeFd[1]);
        const std::string workers = std::to_string(threads);
        const char* args[] = {"dbfbench", kChildFlag, mode.c_str(), base.c_str(), workers.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    close(pipeFd[1]);
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(pipeFd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    ChildResult r;
    std::istringstream in(out);
    if (!(in >> r.seconds >> r.user >> r.sys >> r.entries >> r.firstRec >> r.digest >> r.statusCalls >> r.peakKiB >>
          r.threadStarts >> r.bytesRead))
        return std::nullopt;
    return r;
}

// The fastest of repeat runs; peak memory is the highest seen.
std::optional<ChildResult> Measure(const std::string& mode, const std::string& base, int repeat, unsigned threads) {
    std::optional<ChildResult> best;
    for (int i = 0; i < repeat; ++i) {
        auto r = RunChild(mode, base, threads);
        if (!r) return std::nullopt;
        if (!best) {
            best = r;
        } else {
            // Runs of 2.0 s with 50 MiB and 1.8 s with 48 MiB give 1.8 s with 50 MiB. The peak is
            // saved first because best is replaced as a whole.
            std::uint64_t peak = std::max(best->peakKiB, r->peakKiB);
            if (r->seconds < best->seconds) best = r;
            best->peakKiB = peak;
        }
    }
    return best;
}

// Reads the files start to end with plain read calls into a 1 MiB buffer;
// returns the seconds taken, or a negative value when a file cannot be read.
double ReadFiles(const std::vector<std::string>& paths, std::vector<char>& buf) {
    auto t0 = Clock::now();
    for (const std::string& p : paths) {
        int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        for (;;) {
            // Each read overwrites the last; what counts is the time, or just that the pages are
            // cached afterwards.
            ssize_t n = read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        close(fd);
    }
    return Seconds(t0, Clock::now());
}

// The reading limit: the fastest of a few timed reads after one that brings
// the files into the page cache.
double ReadLimitSeconds(const std::vector<std::string>& paths) {
    std::vector<char> buf(kReadChunk);
    // Not timed: this pass may have to fetch from the disk.
    if (ReadFiles(paths, buf) < 0) return -1;
    double best = -1;
    for (int i = 0; i < kLimitRuns; ++i) {
        double s = ReadFiles(paths, buf);
        if (s < 0) return -1;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

// f must take one or two doubles; with one, printf ignores b. Fmt("(%.2fx)", 1.5) gives (1.50x).
std::string Fmt(const char* f, double a, double b = 0) {
    char s[128];
    std::snprintf(s, sizeof s, f, a, b);
    return s;
}

// cat of the files into /dev/null, as a separate process: the wall seconds,
// negative when it fails.
double CatSeconds(const std::vector<std::string>& paths) {
    // The clock starts before fork, so cat's time includes starting the process; the scans time
    // themselves inside the child and leave that out.
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) _exit(127);
        dup2(null, STDOUT_FILENO);
        std::vector<const char*> args{"cat"};
        for (const std::string& p : paths) args.push_back(p.c_str());
        args.push_back(nullptr);
        execvp("cat", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Seconds(t0, Clock::now());
}

// Takes a copy to sort. Of an even number the two middle values are averaged: 4, 1, 3, 2 gives
// 2.5. An empty list gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One verdict line of the targets, collected for the end of the run.
struct Verdicts {
    // Held back until both suites are through, so that main can print their verdicts together.
    std::vector<std::string> lines;
    void Add(const std::string& what, bool ok, const std::string& detail) {
        char s[256];
        std::snprintf(s, sizeof s, "  %-58s %-6s %s", what.c_str(), ok ? "met" : "MISSED", detail.c_str());
        lines.push_back(s);
    }
};

// The record shapes, clean: per pair of runs cat, a read() loop, the batch
// test and the interactive scan one after another, so that the ratios of a
// pair share the machine's load; the medians of the ratios count.
bool RunShapes(const std::string& dir, std::uint64_t size, int pairs, const std::string& only, bool keep,
               unsigned threads, Verdicts& verdicts) {
    bool allOk = true;
    std::printf("\nRecord shapes, clean tables of %.1f MiB, medians of %d paired runs (x cat = batch seconds / cat\n"
                "seconds of the same files; x read = batch / a read() loop of 1 MiB; window = the interactive scan):\n\n",
                size / kMiB, pairs);
    if (threads > 0)
        std::printf("With %u workers: batch and window seconds, x cat and win/batch of the same pairs, the\n"
                    "one-thread batch over the threaded one (gain; w gain: of the window scans), the worker\n"
                    "threads the threaded batch test started and how many times it read the .dbf's bytes.\n\n",
                    threads);
    std::printf("%-12s %8s %9s %8s %8s %8s %7s %7s %9s %9s %9s", "shape", "MiB", "records", "cat s", "read s",
                "batch s", "x cat", "x read", "window s", "win/batch", "batch MiB/s");
    if (threads > 0)
        std::printf(" | %8s %7s %8s %9s %9s %6s %6s %7s %7s", "batch Ns", "x cat N", "x read N", "window Ns",
                    "win/batch", "gain", "w gain", "starts", "reads");
    std::printf("\n");
    std::vector<char> buf(kReadChunk);
    for (const std::string& shape : bench::ShapeNames()) {
        if (!only.empty() && ("," + only + ",").find("," + shape + ",") == std::string::npos) continue;
        const std::string base = dir + "/" + shape;
        std::fprintf(stderr, "[%s] writing ...\n", shape.c_str());
        bench::ShapeInfo info;
        try {
            info = bench::WriteShape(shape, base, size, kSeed);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dbfbench: %s\n", e.what());
            return false;
        }
        std::vector<std::string> files{base + ".dbf"};
        if (info.dbtBytes) files.push_back(base + ".dbt");
        const double mib = (info.dbfBytes + info.dbtBytes) / kMiB;
        ReadFiles(files, buf);  // into the page cache
        std::vector<double> cat, rd, batch, window, xcat, xread, wb;
        std::vector<double> batchN, windowN, xcatN, xreadN, wbN, gain, windowGain, starts, reads;
        bool ok = true;
        for (int i = 0; i < pairs && ok; ++i) {
            const double c = CatSeconds(files);
            const double r = ReadFiles(files, buf);
            auto b = RunChild("batch", base);
            auto w = RunChild("interactive", base);
            if (c <= 0 || r <= 0 || !b || !w) {
                ok = false;
                break;
            }
            ok = b->entries == 0 && w->entries == 0 && w->statusCalls >= info.records / kDrawnRecordStride;
            if (threads > 0) {
                auto bn = RunChild("batch", base, threads);
                auto wn = RunChild("interactive", base, threads);
                // The same results and statuses as the one-thread scan.
                if (!bn || !wn || bn->digest != b->digest || wn->digest != w->digest ||
                    wn->statusCalls != w->statusCalls) {
                    ok = false;
                    break;
                }
                batchN.push_back(bn->seconds);
                windowN.push_back(wn->seconds);
                xcatN.push_back(bn->seconds / c);
                xreadN.push_back(bn->seconds / r);
                wbN.push_back(wn->seconds / bn->seconds);
                gain.push_back(b->seconds / bn->seconds);
                windowGain.push_back(w->seconds / wn->seconds);
                // Of the threaded batch test: threads started, the .dbf read so many times.
                starts.push_back(static_cast<double>(bn->threadStarts));
                reads.push_back(static_cast<double>(bn->bytesRead) / static_cast<double>(info.dbfBytes));
            }
            cat.push_back(c);
            rd.push_back(r);
            batch.push_back(b->seconds);
            window.push_back(w->seconds);
            xcat.push_back(b->seconds / c);
            xread.push_back(b->seconds / r);
            wb.push_back(w->seconds / b->seconds);
        }
        if (!keep) {
            std::filesystem::remove(base + ".dbf");
            std::filesystem::remove(base + ".dbt");
            std::filesystem::remove(base + ".result.txt");
        }
        if (!ok) {
            std::printf("%-12s  run failed or reported a fault in a clean table  RESULT MISMATCH\n", shape.c_str());
            allOk = false;
            continue;
        }
        std::printf("%-12s %8.1f %9u %8.3f %8.3f %8.3f %7.2f %7.2f %9.3f %9.2f %9.1f", shape.c_str(), mib,
                    info.records, Median(cat), Median(rd), Median(batch), Median(xcat), Median(xread),
                    Median(window), Median(wb), mib / Median(batch));
        if (threads > 0)
            std::printf(" | %8.3f %7.2f %8.2f %9.3f %9.2f %6.2f %6.2f %7.0f %7.2f", Median(batchN), Median(xcatN),
                        Median(xreadN), Median(windowN), Median(wbN), Median(gain), Median(windowGain), Median(starts), Median(reads));
        std::printf("\n");
        verdicts.Add(shape + ", batch: at most 2x cat", Median(xcat) <= 2.0, Fmt("(%.2fx cat)", Median(xcat)));
        verdicts.Add(shape + ", window: at most 1.1x the batch scan", Median(wb) <= 1.1,
                     Fmt("(%.2fx)", Median(wb)));
        if (threads > 0) {
            verdicts.Add(shape + ", batch: workers no slower than one thread", Median(gain) >= 1.0,
                         Fmt("(%.2fx the one-thread speed)", Median(gain)));
            verdicts.Add(shape + ", window: workers no slower than one thread", Median(windowGain) >= 1.0,
                         Fmt("(%.2fx the one-thread speed)", Median(windowGain)));
            if (info.dbtBytes)
                verdicts.Add(shape + ", batch: with workers at most 1.2x cat of both files",
                             Median(xcatN) <= kMemoWorkersXCat, Fmt("(%.2fx cat)", Median(xcatN)));
        }
    }
    return allOk;
}

// The batch run over a list of count tiny tables, all in one folder against
// folders of ten: the cost of a table must not grow with its folder.
bool RunFolders(const std::string& dir, unsigned count, int pairs, Verdicts& verdicts) {
    constexpr unsigned kRecords = 10, kPerFolder = 10;
    std::fprintf(stderr, "[folders] writing 2 x %u tables ...\n", count);
    const std::string one = dir + "/one", tens = dir + "/tens";
    std::filesystem::create_directories(one);
    std::vector<std::string> flat = bench::WriteTinyTables(one, count, kRecords, kSeed);
    std::vector<std::string> split;
    // 25 tables make folders of 10, 10 and 5. Table 13, counted from 0, is the fourth in D0001 and
    // gets kSeed + 10 + 3, the same seed as in the flat folder, so both lists hold the same
    // tables.
    for (unsigned f = 0; f * kPerFolder < count; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/D%04u", f);
        const std::string sub = tens + name;
        std::filesystem::create_directories(sub);
        for (const std::string& b : bench::WriteTinyTables(sub, std::min(kPerFolder, count - f * kPerFolder), kRecords,
                                                           kSeed + f * kPerFolder))
            split.push_back(b);
    }
    auto writeList = [](const std::string& path, const std::vector<std::string>& bases) {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& b : bases) out << b << "\r\n";
        return static_cast<bool>(out);
    };
    // Each list lies in its own folder, because the child changes to the list's folder and its
    // result file lands there; so the two runs do not overwrite each other's.
    if (!writeList(one + "/list.lst", flat) || !writeList(tens + "/list.lst", split)) return false;
    std::vector<double> flatS, splitS, ratio;
    for (int i = 0; i < pairs; ++i) {
        auto a = RunChild("list", one + "/list.lst");
        auto b = RunChild("list", tens + "/list.lst");
        if (!a || !b) return false;
        flatS.push_back(a->seconds);
        splitS.push_back(b->seconds);
        // Above 1 the one big folder is the slower.
        ratio.push_back(a->seconds / b->seconds);
    }
    std::printf("\nBatch run over %u tables of %u records (medians of %d paired runs):\n"
                "  all in one folder   %8.3f s  (%.3f ms a table)\n"
                "  in folders of %-4u  %8.3f s  (%.3f ms a table)\n"
                "  one folder / folders of ten: %.2fx\n",
                count, kRecords, pairs, Median(flatS), 1000 * Median(flatS) / count, kPerFolder, Median(splitS),
                1000 * Median(splitS) / count, Median(ratio));
    verdicts.Add("folders: one big folder within 3x of folders of ten", Median(ratio) <= 3.0,
                 Fmt("(%.2fx)", Median(ratio)));
    std::filesystem::remove_all(one);
    std::filesystem::remove_all(tens);
    return true;
}

// name is the word accepted by --cases and also the base name of the table's files.
struct CaseDef {
    const char* name;
    BenchVariant variant;
};
constexpr CaseDef kCases[] = {
    {"clean", BenchVariant::Clean},
    {"faulty1", BenchVariant::OnePercentFaulty},
    {"faulty100", BenchVariant::AllFaulty},
    {"memo", BenchVariant::Memo},
};

// Filled by position in main, so new members belong at the end. mode is the printed label, such as
// batch 4w, not the child's mode.
struct Row {
    std::string caseName, mode;
    double tableMiB = 0;
    std::uint32_t records = 0;
    ChildResult r;
    // Negative when a file could not be opened; PrintRow then shows 0 for the limit and the share.
    double limitSeconds = 0;
    bool resultOk = true;
    double catSeconds = 0;
};

// Fractions are allowed: 1.5G gives 1610612736. No unit means bytes, the letter may be small, and
// anything longer, such as MB, is refused. out is left alone on failure.
bool ParseSize(const std::string& text, std::uint64_t& out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || v <= 0) return false;
    double mult = 1;
    std::string unit(end);
    if (unit == "K" || unit == "k") mult = 1024.0;
    else if (unit == "M" || unit == "m") mult = kMiB;
    else if (unit == "G" || unit == "g") mult = kMiB * 1024.0;
    else if (!unit.empty()) return false;
    out = static_cast<std::uint64_t>(v * mult);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: dbfbench [--size N[K|M|G]] [--suite cases,shapes,folders]\n"
                 "                [--cases clean,faulty1,faulty100,memo] [--repeat N]\n"
                 "                [--shapes LIST] [--pairs N] [--tables N] [--threads N] [--dir DIR] [--keep]\n");
    return 2;
}

void PrintRow(const Row& row) {
    double mibs = row.r.seconds > 0 ? row.tableMiB / row.r.seconds : 0;
    double limit = row.limitSeconds > 0 ? row.tableMiB / row.limitSeconds : 0;
    double share = limit > 0 ? 100.0 * mibs / limit : 0;
    std::printf("%-10s %-15s %8.1f %9u %9" PRIu64 " %8.3f %6.1f%% %8.1f %11.1f %8.2f%% %6.2f %6.2f %9.1f  %s%s\n",
                row.caseName.c_str(), row.mode.c_str(), row.tableMiB, row.records, row.r.entries,
                row.r.seconds, row.r.seconds > 0 ? 100.0 * row.r.sys / row.r.seconds : 0.0, mibs,
                limit, share, row.catSeconds > 0 ? row.r.seconds / row.catSeconds : 0.0,
                row.limitSeconds > 0 ? row.r.seconds / row.limitSeconds : 0.0, row.r.peakKiB / 1024.0,
                row.r.digest.c_str(),
                row.resultOk ? "" : "  RESULT MISMATCH");
}

// The pointer leads into rows and is valid only until the next push_back. It is null when that run
// is missing, for instance after a failure or when --cases left it out.
const Row* Find(const std::vector<Row>& rows, const std::string& c, const std::string& m) {
    for (const Row& r : rows)
        if (r.caseName == c && r.mode == m) return &r;
    return nullptr;
}

// Prints at once, unlike Verdicts::Add; with measured false it shows n/a whatever ok says.
void Verdict(const char* what, bool measured, bool ok, const std::string& detail) {
    std::printf("  %-58s %-5s %s\n", what, !measured ? "n/a" : ok ? "met" : "MISSED", detail.c_str());
}

void PrintTargets(const std::vector<Row>& rows) {
    std::printf("\nTargets:\n");
    const Row* cb = Find(rows, "clean", "batch");
    const Row* ci = Find(rows, "clean", "interactive");
    if (cb) {
        double share = cb->limitSeconds / cb->r.seconds;
        Verdict("clean, batch: at least 1/4 of the reading limit", true, share >= 0.25,
                Fmt("(%.1f%% of the limit)", 100 * share));
    }
    if (cb && ci) {
        double f = ci->r.seconds / cb->r.seconds;
        Verdict("clean, interactive: within 1.2x the batch time", true, f <= 1.2, Fmt("(%.2fx)", f));
    }
    // The one-thread scan, and with workers (which check the runs and keep
    // their entries) where they were measured.
    for (const Row& fi : rows) {
        if (fi.caseName != "faulty100" || fi.mode.rfind("interactive", 0) != 0) continue;
        const std::string mode = fi.mode;
        double f = fi.r.peakKiB / 1024.0 / fi.tableMiB;
        Verdict(("every record faulty, " + mode + ": peak at most 1.2x the table").c_str(), true, f <= 1.2,
                Fmt("(%.2fx the table)", f));
        const double xc = fi.catSeconds > 0 ? fi.r.seconds / fi.catSeconds : 0;
        const bool threaded = mode.find(' ') != std::string::npos;
        const double most = threaded ? kAllFaultyWorkersXCat : kAllFaultyOneThreadXCat;
        Verdict(("every record faulty, " + mode + ": at most " + Fmt("%.0f", most) + "x cat").c_str(),
                fi.catSeconds > 0, xc <= most, Fmt("(%.2fx cat)", xc));
    }
    // The memo table with workers, against cat of both files.
    for (const Row& m : rows) {
        if (m.caseName != "memo" || m.mode.find(' ') == std::string::npos || m.catSeconds <= 0) continue;
        const double xc = m.r.seconds / m.catSeconds;
        Verdict(("memo, " + m.mode + ": at most 1.2x cat of both files").c_str(), true, xc <= kMemoWorkersXCat,
                Fmt("(%.2fx cat)", xc));
    }
    // Every threaded figure against the one-thread figure of its case and
    // mode (a batch test that ends at its first record measures nothing).
    for (const Row& r : rows) {
        const std::size_t blank = r.mode.find(' ');
        if (blank == std::string::npos) continue;
        const Row* one = Find(rows, r.caseName, r.mode.substr(0, blank));
        if (!one || one->r.seconds < 0.001) continue;
        Verdict((r.caseName + ", " + r.mode + ": no slower than one thread").c_str(), true,
                r.r.seconds <= one->r.seconds, Fmt("(%.2fx the one-thread speed)", one->r.seconds / r.r.seconds));
    }
    double worst = 0;
    bool anyBatch = false;
    for (const Row& r : rows)
        if (r.mode == "batch") {
            anyBatch = true;
            worst = std::max(worst, r.r.peakKiB / 1024.0);
        }
    Verdict("batch: peak memory below 64 MiB in every case", anyBatch, worst < kBatchPeakLimitMiB,
            Fmt("(highest %.1f MiB)", worst));
    const Row* mb = Find(rows, "memo", "batch");
    const Row* mr = Find(rows, "memo", "records-only");
    if (mb && mr && mb->tableMiB > mr->tableMiB) {
        double recordRate = mr->tableMiB / mr->r.seconds;
        double extra = mb->r.seconds - mr->r.seconds;
        double memoMiB = mb->tableMiB - mr->tableMiB;
        double memoRate = extra > 0 ? memoMiB / extra : 1e12;
        Verdict("memo: memo bytes at least half the record scan's speed", true,
                memoRate >= 0.5 * recordRate,
                Fmt("(memo %.1f MiB/s, records %.1f MiB/s)", memoRate, recordRate));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return ChildMain(argv[2], argv[3], argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the table between the progress lines, in order

    std::uint64_t size = 1ull << 30;
    std::string caseList = "clean,faulty1,faulty100,memo";
    int repeat = 1;
    const char* tmp = std::getenv("TMPDIR");
    std::string parent = tmp && *tmp ? tmp : "/tmp";
    bool keep = false;
    std::string suites = "cases,shapes,folders";
    std::string shapes;
    int pairs = 5;
    unsigned tables = 10000;
    // The workers the program starts by default here, beside one thread.
    unsigned threads = DefaultRunWorkers();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--size" && more) {
            if (!ParseSize(argv[++i], size)) return Usage();
        } else if (a == "--cases" && more) {
            caseList = argv[++i];
        } else if (a == "--repeat" && more) {
            repeat = std::atoi(argv[++i]);
            if (repeat < 1) return Usage();
        } else if (a == "--dir" && more) {
            parent = argv[++i];
        } else if (a == "--suite" && more) {
            suites = argv[++i];
        } else if (a == "--shapes" && more) {
            shapes = argv[++i];
        } else if (a == "--pairs" && more) {
            pairs = std::atoi(argv[++i]);
            if (pairs < 1) return Usage();
        } else if (a == "--tables" && more) {
            tables = static_cast<unsigned>(std::atoi(argv[++i]));
            if (tables < 1) return Usage();
        } else if (a == "--threads" && more) {
            const int n = std::atoi(argv[++i]);
            if (n < 0) return Usage();
            threads = static_cast<unsigned>(n);
        } else if (a == "--keep") {
            keep = true;
        } else {
            return Usage();
        }
    }
    auto wants = [&](const char* suite) { return ("," + suites + ",").find("," + std::string(suite) + ",") != std::string::npos; };
    std::vector<const CaseDef*> cases;
    if (!wants("cases")) caseList.clear();
    std::stringstream list(caseList);
    for (std::string c; std::getline(list, c, ',');) {
        const CaseDef* found = nullptr;
        for (const CaseDef& d : kCases)
            if (c == d.name) found = &d;
        if (!found) return Usage();
        cases.push_back(found);
    }

    std::string templ = parent + "/dbfbench.XXXXXX";
    std::vector<char> dirBuf(templ.begin(), templ.end());
    dirBuf.push_back('\0');
    if (!mkdtemp(dirBuf.data())) {
        std::fprintf(stderr, "dbfbench: cannot make a folder in %s\n", parent.c_str());
        return 1;
    }
    const std::string dir = dirBuf.data();

    auto idle = RunChild("idle", "");
    std::vector<Row> rows;
    bool allOk = true;
    for (const CaseDef* c : cases) {
        const std::string base = dir + "/" + c->name;
        std::fprintf(stderr, "[%s] writing %.1f MiB ...\n", c->name, size / kMiB);
        BenchTableInfo info;
        try {
            auto t0 = Clock::now();
            info = BenchTable(c->variant, kSeed).Write(base, size);
            std::fprintf(stderr, "[%s] %u records, %u faulty, %u memos, written in %.1f s\n", c->name,
                         info.records, info.faultyRecords, info.memos, Seconds(t0, Clock::now()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dbfbench: %s\n", e.what());
            return 1;
        }
        std::vector<std::string> files{base + ".dbf"};
        if (info.dbtBytes) files.push_back(base + ".dbt");
        const double tableMiB = (info.dbfBytes + info.dbtBytes) / kMiB;
        const double limit = ReadLimitSeconds(files);
        std::vector<double> cats;
        for (int k = 0; k < 3; ++k) cats.push_back(CatSeconds(files));
        const double cat = Median(cats);

        struct Plan {
            const char* mode;
            const char* childMode;
            std::string base;
            double tableMiB;
            double limit;
        };
        std::vector<Plan> plans{{"batch", "batch", base, tableMiB, limit},
                                {"interactive", "interactive", base, tableMiB, limit}};
        const std::string batchN = "batch " + std::to_string(threads) + "w";
        const std::string interactiveN = "interactive " + std::to_string(threads) + "w";
        std::string recordsOnly;
        if (info.dbtBytes) {
            // The same .dbf under a name without memo file: the memo fields
            // then read as their block numbers, so this is the record scan alone.
            recordsOnly = dir + "/" + c->name + "_records";
            std::error_code ec;
            std::filesystem::create_hard_link(base + ".dbf", recordsOnly + ".dbf", ec);
            if (ec) std::filesystem::copy_file(base + ".dbf", recordsOnly + ".dbf", ec);
            if (ec) {
                std::fprintf(stderr, "dbfbench: cannot make %s.dbf: %s\n", recordsOnly.c_str(),
                             ec.message().c_str());
                return 1;
            }
            plans.push_back({"records-only", "batch", recordsOnly, info.dbfBytes / kMiB,
                             ReadLimitSeconds({recordsOnly + ".dbf"})});
        }
        if (threads > 0) {
            plans.push_back({batchN.c_str(), "batch", base, tableMiB, limit});
            plans.push_back({interactiveN.c_str(), "interactive", base, tableMiB, limit});
        }
        for (const Plan& p : plans) {
            const bool threaded = p.mode == batchN || p.mode == interactiveN;
            std::fprintf(stderr, "[%s] %s ...\n", c->name, p.mode);
            auto r = Measure(p.childMode, p.base, repeat, threaded ? threads : 0);
            if (!r) {
                std::fprintf(stderr, "dbfbench: the %s run of %s failed\n", p.mode, c->name);
                allOk = false;
                continue;
            }
            Row row{c->name, p.mode, p.tableMiB, info.records, *r, p.limit, true, cat};
            // The scan must report exactly the records written faulty; the
            // batch test needs only to know whether there are any.
            bool any = info.faultyRecords > 0;
            if (threaded) {
                // The same ErrorList and as many statuses as the one-thread scan.
                const Row* one = Find(rows, c->name, p.childMode);
                row.resultOk = one && one->r.digest == r->digest && one->r.entries == r->entries &&
                               one->r.statusCalls == r->statusCalls;
            } else if (std::string(p.mode) == "interactive")
                row.resultOk = r->entries == info.faultyRecords && r->firstRec == info.firstFaulty &&
                               r->statusCalls >= info.records / kDrawnRecordStride;
            else
                row.resultOk = (r->entries > 0) == any;
            allOk = allOk && row.resultOk;
            rows.push_back(row);
        }
        if (!keep) {
            std::filesystem::remove(base + ".dbf");
            std::filesystem::remove(base + ".dbt");
            std::filesystem::remove(base + ".result.txt");
            if (!recordsOnly.empty()) {
                std::filesystem::remove(recordsOnly + ".dbf");
                std::filesystem::remove(recordsOnly + ".result.txt");
            }
        }
    }
    std::printf("\ndbfbench: .dbf of %.1f MiB each, fastest of %d run(s); MiB = 2^20 bytes;\n"
                "limit = sequential read() into a 1 MiB buffer from the page cache; in sys = share of\n"
                "the time spent in the kernel; peak = VmHWM of the measuring process (an idle one:\n"
                "%.1f MiB)%s\n\n",
                size / kMiB, repeat, idle ? idle->peakKiB / 1024.0 : 0.0,
                keep ? ("; tables kept in " + dir).c_str() : "");
    if (!rows.empty()) {
        std::printf("%-10s %-15s %8s %9s %9s %8s %7s %8s %11s %9s %6s %6s %9s  %s\n", "case", "mode", "MiB",
                    "records", "entries", "seconds", "in sys", "MiB/s", "limit MiB/s", "of limit", "x cat",
                    "x read", "peak MiB", "ErrorList digest");
        for (const Row& r : rows) PrintRow(r);
    }
    if (!rows.empty()) PrintTargets(rows);
    Verdicts verdicts;
    if (wants("shapes")) allOk = RunShapes(dir, size, pairs, shapes, keep, threads, verdicts) && allOk;
    if (wants("folders")) allOk = RunFolders(dir, tables, pairs, verdicts) && allOk;
    if (!keep) std::filesystem::remove_all(dir);
    if (!verdicts.lines.empty()) {
        std::printf("\nTargets (shapes, folders):\n");
        for (const std::string& l : verdicts.lines) std::printf("%s\n", l.c_str());
    }
    if (!allOk) {
        std::printf("\nSome run failed or reported other records than the ones written faulty.\n");
        return 1;
    }
    return 0;
}
