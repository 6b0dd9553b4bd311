// The runs of a table read and screened by worker threads ahead of the scan
// (RunReader): the scan must give what the one-thread scan gives, entry for
// entry, status for status, with the table object left in the same state;
// the same end where the file is shorter than the records; a read error at
// the run where it strikes and nowhere else; no worker left once the scan is
// over.
//
// DBFCHECK_TEST_RUN_WORKERS and DBFCHECK_TEST_RUN_BYTES set the workers and
// the run size for the whole program: the build runs the checker tests once
// as they are and once with workers and small runs (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "check/scan/ByteScreen.h"
#include "check/scan/RecordScreen.h"
#include "check/scan/RunReader.h"
#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "support/Affinity.h"
#include "support/PythonDbf.h"
#include "support/TableBuilder.h"
#include "dbf/DbfFormat.h"

using dbf::TDBF_Data;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// ---- the switch for the whole program, from the environment -------------------

class RunSettings : public ::testing::Environment {
public:
    void SetUp() override {
        // Test tables are small: the workers start on any that makes enough runs.
        SetWorkersWorth(std::chrono::microseconds{0});
        if (const char* w = std::getenv("DBFCHECK_TEST_RUN_WORKERS")) SetRunWorkers(static_cast<unsigned>(std::atoi(w)));
        if (const char* b = std::getenv("DBFCHECK_TEST_RUN_BYTES")) SetRunBytes(static_cast<std::size_t>(std::atol(b)));
        workers_ = RunWorkers();
    }
    static unsigned Workers() { return workers_; }

private:
    static inline unsigned workers_ = 0;
};
[[maybe_unused]] ::testing::Environment* const kRunSettings = ::testing::AddGlobalTestEnvironment(new RunSettings);

// Workers and run size for one scope; the program's settings come back after it.
class RunsAs {
public:
    RunsAs(unsigned workers, std::size_t bytes) {
        SetRunWorkers(workers);
        SetRunBytes(bytes);
    }
    ~RunsAs() {
        SetRunWorkers(RunSettings::Workers());
        const char* b = std::getenv("DBFCHECK_TEST_RUN_BYTES");
        SetRunBytes(b ? static_cast<std::size_t>(std::atol(b)) : RunReader::kRunBytes);
    }
};

// ---- a scan and what it leaves ------------------------------------------------

// Every status the scan shows, in order.
struct RecordingUi : CheckerUi {
    std::vector<std::string> shown;
    void ShowStatus(const plat::Variant& v, const std::string& prefix) override { shown.push_back(prefix + v.ToText()); }
    bool AskYesNo(const std::string&) override { return false; }
    void SetStartEnabled(bool) override {}
};

struct Outcome {
    std::vector<std::string> entries;  // record number, then each cell's text and position
    std::vector<std::string> statuses;
    std::string error;  // what() of an error that ended the scan
    std::uint32_t recNo = 0;
    std::uint64_t pos = 0;
    bool eof = false;
    std::string curField;
    std::uint8_t curIndex = 0;
    std::string buffer;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << o.entries.size() << " entries, " << o.statuses.size() << " statuses, record " << o.recNo
       << (o.error.empty() ? "" : ", error ") << o.error;
    return os;
}

Outcome Scan(const std::string& base, std::uint32_t stride, bool firstFaultOnly, bool withUi = true) {
    Outcome o;
    RecordingUi ui;
    ui.SetRecordStride(stride);
    TDBF_Data t(base, "r", 0, true, true);
    EXPECT_GT(t.FHandle, 0);
    t.AsText = true;
    ErrorList.clear();
    try {
        ScanTable(t, withUi ? &ui : nullptr, firstFaultOnly);
    } catch (const plat::IoError& e) {
        o.error = e.what();
    }
    for (const rars& e : ErrorList) {
        std::string s = std::to_string(e.RecNum);
        for (std::size_t j = 0; j < e.Cells.size(); ++j)
            s += "|" + std::string(e.Cells.Value(j)) + "@" + std::to_string(e.Cells.ErrPos(j));
        o.entries.push_back(std::move(s));
    }
    ErrorList.clear();
    o.statuses = std::move(ui.shown);
    o.recNo = t.FRecNo;
    o.pos = t.FPos;
    o.eof = t.Eof();
    o.curField = t.FCurField;
    o.curIndex = t.FCurIndex;
    o.buffer.assign(t.FBuffer.begin(), t.FBuffer.end());
    t.Close();
    return o;
}

// The one-thread scan at the program's run size against the scans with 1 to 3
// workers at that size and at small runs, for each stride and both modes;
// no scan changes a byte (of the .dbf, nor of the .dbt where there is one).
void ExpectSameWithWorkers(const std::string& base) {
    const std::string before = ReadFileBytes(base + ".dbf");
    const bool memo = testsupport::PathExists(base + ".dbt");
    const std::string memoBefore = memo ? ReadFileBytes(base + ".dbt") : std::string();
    for (bool firstFaultOnly : {false, true}) {
        for (std::uint32_t stride : {1u, 7u, kDrawnRecordStride}) {
            SCOPED_TRACE("stride " + std::to_string(stride) + (firstFaultOnly ? ", first fault only" : ""));
            Outcome want;
            {
                RunsAs one(0, RunReader::kRunBytes);
                want = Scan(base, stride, firstFaultOnly);
            }
            for (unsigned workers : {1u, 2u, 3u}) {
                for (std::size_t bytes : {std::size_t{700}, std::size_t{4096}, RunReader::kRunBytes}) {
                    SCOPED_TRACE(std::to_string(workers) + " workers, runs of " + std::to_string(bytes));
                    RunsAs runs(workers, bytes);
                    EXPECT_EQ(Scan(base, stride, firstFaultOnly), want);
                }
            }
        }
    }
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), before);
    if (memo) {
        EXPECT_EQ(ReadFileBytes(base + ".dbt"), memoBefore);
    }
}

// ---- tables ---------------------------------------------------------------------

// Standard records of C, N, D, L fields; faultyPercent of the records in
// each stretch of the table hold a fault somewhere.
void WriteStandardTable(const std::string& path, unsigned records, const std::vector<unsigned>& faultyPercents,
                        std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    TableBuilder t;
    t.Field("NAME", 'C', 23).Field("SUM", 'N', 10, 2).Field("DAY", 'D', 8).Field("OK", 'L', 1).Field("CODE", 'N', 5);
    const std::string bad[] = {std::string("x\x01y"), "1,5", "2024-1-1", "?", "12 3"};
    for (unsigned r = 0; r < records; ++r) {
        const unsigned percent = faultyPercents[r * faultyPercents.size() / records];
        std::vector<std::string> f = {"\x8F\xE0\xA8 name " + std::to_string(r), std::to_string(r % 9000) + ".25",
                                      "20240115", "T", std::to_string(r % 99999)};
        f[1] = std::string(10 - f[1].size(), ' ') + f[1];
        f[4] = std::string(5 - f[4].size(), ' ') + f[4];
        if (below(100) < percent) {
            const unsigned field = below(5);
            f[field] = bad[field];
        }
        t.Record(f, below(50) == 0 ? '*' : ' ');
    }
    t.Write(path);
}

// Standard records with two memo fields and a .dbt: clean texts over one or
// more blocks, blank references, texts that end early at a 0x1A with bad
// bytes after it, references above the block counter, where asked (farRefs) to
// block 0 and to texts of earlier records, and a last text that runs to the
// end of the file without a 0x1A. faultyPercent of the records in each
// stretch hold a bad byte in a memo text or in a C field. spare blocks of
// 0x1A bytes end the file where asked (block 0 stands for the first of them,
// and the last text then ends at them).
struct MemoMix {
    std::vector<unsigned> faultyPercents;
    bool farRefs = true;
    std::uint32_t spare = 0;
};
struct MemoTable {
    std::string dbf, dbt;
    std::uint64_t textEnd = 0;  // where the last text ends in the .dbt
};
MemoTable MakeMemoTable(unsigned records, const MemoMix& mix, std::uint64_t seed) {
    const std::vector<unsigned>& faultyPercents = mix.faultyPercents;
    std::mt19937_64 rng(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const std::string word = "\xAF\xE0\xA8\xA2\xA5\xE2 ";  // a Cyrillic word in 866
    auto text = [&](std::size_t len) {
        std::string t;
        while (t.size() < len) t += below(9) == 0 ? std::string("\r\n") : word;
        t.resize(len);
        return t;
    };
    auto reference = [](std::uint64_t block) {
        const std::string n = std::to_string(block);
        return std::string(10 - n.size(), ' ') + n;
    };
    struct Placed {
        std::uint32_t block;
        std::string bytes;  // as stored, terminator included where there is one
    };
    std::vector<Placed> placed;
    std::uint32_t next = 1;
    auto place = [&](std::string bytes) {
        const std::uint32_t block = next;
        next += static_cast<std::uint32_t>(bytes.size() / dbf::kMemoBlockSize + 1);
        placed.push_back({block, std::move(bytes)});
        return block;
    };
    std::vector<std::pair<std::uint32_t, char>> refs;  // per memo field: a block, or a kind without one
    TableBuilder t;
    t.Field("NAME", 'C', 20).Field("SUM", 'N', 8, 2).Field("NOTE", 'M', 10).Field("DAY", 'D', 8).Field("MORE", 'M', 10);
    std::vector<std::vector<std::string>> rows;
    const std::uint32_t aboveCounter = 1u << 30;
    for (unsigned r = 0; r < records; ++r) {
        const unsigned percent = faultyPercents[r * faultyPercents.size() / records];
        const bool faulty = below(100) < percent;
        std::vector<std::string> f = {"name " + std::to_string(r), std::to_string(r % 9000) + ".25", "", "20240115", ""};
        f[1] = std::string(8 - f[1].size(), ' ') + f[1];
        for (std::size_t field : {std::size_t{2}, std::size_t{4}}) {
            const unsigned kind = field == 4 && below(4) != 0 ? 0 : below(20);
            std::string memo = text(20 + below(field == 2 ? 1400 : 300));
            if (kind <= 3) {
                f[field] = std::string(10, ' ');
            } else if (kind == 4) {
                f[field] = reference(aboveCounter);
            } else if (kind == 5 && mix.farRefs) {
                f[field] = reference(0);
            } else if (kind == 6 && mix.farRefs && !placed.empty()) {
                f[field] = reference(placed[below(static_cast<unsigned>(placed.size()))].block);
            } else if (kind == 7) {
                f[field] = reference(place(memo.substr(0, memo.size() / 2) + "\x1A\x01\x02" + memo + "\x1A"));
            } else {
                if (faulty && field == 2) memo[below(static_cast<unsigned>(memo.size()))] = '\x01';
                f[field] = reference(place(memo + "\x1A"));
            }
        }
        if (faulty && below(3) == 0) f[0][1] = '\x02';
        rows.push_back(std::move(f));
    }
    // The last record's text runs to the end of the file.
    rows.back()[2] = reference(place(text(700)));
    for (const auto& row : rows) t.Record(row);
    MemoTable out;
    out.dbf = t.Bytes();
    MemoBuilder m(next);  // the counter: the last block in use
    for (const Placed& p : placed) m.Raw(p.block, p.bytes);
    out.textEnd = m.Bytes().size();
    if (mix.spare > 0) m.Raw(next, std::string(std::size_t{mix.spare} * dbf::kMemoBlockSize, '\x1A'));
    out.dbt = m.Bytes();
    return out;
}

void WriteMemoTable(const std::string& base, const MemoTable& table) {
    testsupport::WriteFileBytes(base + ".dbf", table.dbf);
    testsupport::WriteFileBytes(base + ".dbt", table.dbt);
}

TEST(ThreadedScan, StandardTablesSparseDenseAndMixed) {
    TempDir dir;
    const std::vector<std::vector<unsigned>> mixes = {{0}, {1}, {100}, {90, 0, 40, 2, 100, 0}};
    for (std::size_t m = 0; m < mixes.size(); ++m) {
        SCOPED_TRACE("mix " + std::to_string(m));
        const std::string base = dir.File("t" + std::to_string(m));
        WriteStandardTable(base + ".dbf", 3000, mixes[m], 11 + m);
        ExpectSameWithWorkers(base);
    }
}

// Entries of more than a megabyte: after the first chunks they come from
// slabs, whose pages a thread of their own backs where workers are allowed.
TEST(ThreadedScan, EveryRecordFaultyBeyondTheFirstChunks) {
    TempDir dir;
    const std::string base = dir.File("dense");
    WriteStandardTable(base + ".dbf", 25000, {100}, 5);
    ExpectSameWithWorkers(base);
}

TEST(ThreadedScan, ScreenFormsNarrowRecordsAndRecordsCheckedInACopy) {
    TempDir dir;
    // Narrow records: many records a run, groups of the screen across runs.
    TableBuilder narrow;
    narrow.Field("C", 'C', 7).Field("N", 'N', 8, 1);
    for (unsigned r = 0; r < 5000; ++r) narrow.Record({r % 331 == 0 ? "ab\x7F" : "abc", r % 457 == 0 ? "1.2.3" : "  12.5"});
    narrow.Write(dir.File("narrow.dbf"));
    // A record length beyond the fields: the checked bytes then lie in a
    // copy of the record, not in place, and no screen runs.
    TableBuilder copy;
    copy.Field("C", 'C', 10).Field("N", 'N', 4);
    for (unsigned r = 0; r < 2000; ++r) copy.RawRecord(std::string(r % 101 == 0 ? "bad\x02      " : "fine      ") + "  12");
    copy.RecLen(1 + 10 + 4 - 2);
    copy.Write(dir.File("copy.dbf"));
    for (const char* name : {"narrow", "copy"}) {
        SCOPED_TRACE(name);
        ExpectSameWithWorkers(dir.File(name));
        // Each form of the screen as other processors take it.
        RecordScreen::AllowWide(false);
        ExpectSameWithWorkers(dir.File(name));
        RecordScreen::AllowClasses(false);
        ExpectSameWithWorkers(dir.File(name));
        RecordScreen::AllowClasses(true);
        RecordScreen::AllowWide(true);
    }
}

TEST(ThreadedScan, ExtendedTables) {
    TempDir dir;
    std::mt19937_64 rng(7);
    TableBuilder t;
    t.Version(0xFF).Field("NAME", 'C', 20).Field("NUM", 'N', 9, 0, 4).Field("INT", 'I', 9, 0, 4).Field("OK", 'L', 1, 0, 1);
    t.Field("F", 'F', 15, 0, 8);
    for (unsigned r = 0; r < 3000; ++r) {
        std::string rec = "name " + std::to_string(r);
        rec.resize(20, '\0');
        rec += std::string(4, '\0') + std::string(4, static_cast<char>(r)) + "T" + std::string(8, '\0');
        // Dense faults in the middle third, rare ones elsewhere; random bytes anywhere.
        const unsigned percent = r >= 1000 && r < 2000 ? 80 : 2;
        if (rng() % 100 < percent) rec[rng() % rec.size()] = static_cast<char>(rng());
        t.RawRecord(rec);
    }
    t.Write(dir.File("ext.dbf"));
    ExpectSameWithWorkers(dir.File("ext"));
}

// Memo texts settled by the workers give what the scan gives: every fault
// and position, every pass (a text that ends at its first 0x1A, an empty one
// above the counter), with memo faults sparse, dense and mixed.
TEST(ThreadedScan, MemoTablesSparseDenseAndMixed) {
    TempDir dir;
    const std::vector<std::vector<unsigned>> mixes = {{0}, {2}, {100}, {0, 60, 0, 5, 100, 0}};
    for (std::size_t m = 0; m < mixes.size(); ++m) {
        SCOPED_TRACE("mix " + std::to_string(m));
        const std::string base = dir.File("m" + std::to_string(m));
        WriteMemoTable(base, MakeMemoTable(2500, {mixes[m]}, 31 + m));
        ExpectSameWithWorkers(base);
    }
}

// Where every record holds a memo text, the workers settle them: they start
// (and once), and no record's bytes are read twice.
TEST(ThreadedScan, MemoTextsInEveryRecordStartTheWorkers) {
    TempDir dir;
    TableBuilder t;
    t.Field("NAME", 'C', 12).Field("NOTE", 'M', 10);
    MemoBuilder m(4001);
    const unsigned records = 4000;
    for (unsigned r = 0; r < records; ++r) {
        const std::string n = std::to_string(r + 1);
        t.Record({"name", std::string(10 - n.size(), ' ') + n});
        m.Standard(r + 1, "text " + std::to_string(r));
    }
    t.Write(dir.File("t.dbf"));
    m.Write(dir.File("t.dbt"));
    for (unsigned workers : {2u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        RunsAs runs(workers, 2000);
        const RunReaderTotals before = RunReaderDone();
        const Outcome o = Scan(dir.File("t"), kDrawnRecordStride, false, false);
        const RunReaderTotals after = RunReaderDone();
        EXPECT_TRUE(o.entries.empty());
        EXPECT_EQ(after.threadStarts - before.threadStarts, DBFCHECK_SSE2 ? workers : 0u);
        EXPECT_EQ(after.bytesRead - before.bytesRead, std::uint64_t{records} * (1 + 12 + 10));
    }
    ExpectSameWithWorkers(dir.File("t"));
}

// A memo table written by another program (Python's dbf module as a dBase
// III program): the workers settle its texts as the scan reads them, the
// faulty ones (a control byte, every 97th record) included, and leave both
// files as they were.
TEST(ThreadedScan, MemoTableOfAnotherWriter) {
    TempDir dir;
    const std::string make = R"(import dbf
t = dbf.Table('t.dbf', 'name C(12); note M', dbf_type='db3', codepage='cp866')
t.open(dbf.READ_WRITE)
for i in range(3000):
    t.append(('name %d' % i, ('bad\x01 text %d' if i % 97 == 5 else '\u0442\u0435\u043a\u0441\u0442 %d') % i))
t.close()
)";
    std::string out;
    if (!testsupport::RunPythonDbf(dir.Path(), make, out)) GTEST_SKIP() << "no /usr/bin/python3 with python3-dbf";
    const std::string base = dir.File("t");
    Outcome one;
    {
        RunsAs runs(0, 2000);
        one = Scan(base, kDrawnRecordStride, false, false);
    }
    ASSERT_EQ(one.entries.size(), 31u);  // records 6, 103, ... 2916
    EXPECT_EQ(one.entries.front().substr(0, 2), "6|");
    for (unsigned workers : {2u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        RunsAs runs(workers, 2000);
        const RunReaderTotals before = RunReaderDone();
        EXPECT_EQ(Scan(base, kDrawnRecordStride, false, false).entries, one.entries);
        EXPECT_EQ(RunReaderDone().threadStarts - before.threadStarts, DBFCHECK_SSE2 ? workers : 0u);
    }
    ExpectSameWithWorkers(base);
}

// Another program cuts the memo file, writes more after its end, or cuts it
// and then writes other bytes after the cut, while the scan runs (when the
// status of a record is shown): texts the workers read before count as read
// only where the file still holds them, and a text that ran to the file's
// end is read again; the scan ends with the entries and statuses of the
// one-thread scan, and the files as the changes left them.
TEST(ThreadedScan, MemoFileCutOrGrownDuringTheScan) {
#ifdef _WIN32
    GTEST_SKIP() << "the table's exclusive hold keeps every other writer out";
#endif
    // The memo file's bytes from the status of a record on.
    using Steps = std::vector<std::pair<std::uint32_t, std::string>>;
    struct ChangingUi : CheckerUi {
        std::string path;
        Steps steps;
        std::vector<std::string> shown;
        void ShowStatus(const plat::Variant& v, const std::string& prefix) override {
            shown.push_back(prefix + v.ToText());
            for (const auto& [at, bytes] : steps)
                if (v.Int() == static_cast<std::int64_t>(at)) testsupport::WriteFileBytes(path, bytes);
        }
        bool AskYesNo(const std::string&) override { return false; }
        void SetStartEnabled(bool) override {}
    };
    TempDir dir;
    const std::string base = dir.File("cut");
    // Texts one after another, a few faulty: the scan reads those after the
    // change from the file as it now is, not as a window read it before.
    const MemoTable table = MakeMemoTable(6000, {{3}, false}, 41);
    const std::string& dbt = table.dbt;
    const std::size_t third = dbt.size() / 3 + 77;
    // Just after the texts of the records the scan is at, inside the texts
    // the workers have read ahead.
    const std::size_t ahead = dbt.size() / 4 + 20000;
    // The texts of records after the next change's, which the workers read
    // before the cut.
    const std::size_t later = ahead + 180000;
    const std::string rewritten = dbt.substr(0, later) + std::string(20000, '\x01') + dbt.substr(later + 20000);
    const Steps cases[] = {
        {{1500, dbt.substr(0, third)}},                    // inside the texts
        {{5990, dbt.substr(0, dbt.size() / 2 / 512 * 512)}},  // at a block's start, near the end
        {{1500, std::string()}},                           // to nothing at all
        {{5990, dbt + "more\x01\x1A"}},                   // bytes that fail the last text (no 0x1A)
        {{1500, dbt.substr(0, ahead)}, {1700, rewritten}},  // cut, then as long as before with other bytes
    };
    for (const Steps& steps : cases) {
        SCOPED_TRACE("memo file of " + std::to_string(steps.back().second.size()) + " bytes from record " +
                     std::to_string(steps.front().first));
        auto scan = [&](unsigned workers, std::size_t bytes) {
            WriteMemoTable(base, table);
            RunsAs runs(workers, bytes);
            ChangingUi ui;
            ui.path = base + ".dbt";
            ui.steps = steps;
            TDBF_Data t(base, "r", 0, true, true);
            EXPECT_GT(t.FHandle, 0);
            t.AsText = true;
            ErrorList.clear();
            ScanTable(t, &ui, false);
            std::vector<std::string> entries;
            for (const rars& e : ErrorList) {
                std::string s = std::to_string(e.RecNum);
                for (std::size_t j = 0; j < e.Cells.size(); ++j)
                    s += "|" + std::string(e.Cells.Value(j)) + "@" + std::to_string(e.Cells.ErrPos(j));
                entries.push_back(std::move(s));
            }
            ErrorList.clear();
            EXPECT_TRUE(t.Eof());
            t.Close();
            EXPECT_EQ(ReadFileBytes(base + ".dbf"), table.dbf);
            EXPECT_EQ(ReadFileBytes(base + ".dbt"), steps.back().second);
            return std::make_pair(entries, ui.shown);
        };
        const auto want = scan(0, RunReader::kRunBytes);
        ASSERT_FALSE(want.first.empty());
        for (unsigned workers : {1u, 2u, 3u})
            for (std::size_t bytes : {std::size_t{1000}, std::size_t{4096}})
                EXPECT_EQ(scan(workers, bytes), want) << workers << " workers, runs of " << bytes;
    }
}

// A read of the memo file that fails raises its error at the record whose
// text holds the bytes that cannot be read, after the entries and statuses
// of every record before it, with workers as without; a fault beyond the
// texts is met by no scan.
TEST(ThreadedScan, MemoReadErrorAtTheTextWhereItStrikes) {
    TempDir dir;
    const std::string base = dir.File("t");
    // Texts one after another (the fault strikes in the middle of the
    // table), and blocks after them that no text reaches.
    const MemoTable table = MakeMemoTable(4000, {{2}, false, 20}, 53);
    WriteMemoTable(base, table);
    const std::uint64_t size = table.dbt.size();
    for (std::uint64_t at : {size / 3, size / 2 + 17, table.textEnd + 3 * dbf::kMemoBlockSize}) {
        SCOPED_TRACE("fault from " + std::to_string(at));
        plat::InjectFileFault(base + ".dbt", plat::FaultKind::Read, at, EIO);
        Outcome want;
        {
            RunsAs one(0, RunReader::kRunBytes);
            want = Scan(base, 1, false);
        }
        EXPECT_EQ(want.error.empty(), at > table.textEnd) << want.error;
        for (unsigned workers : {1u, 2u, 3u}) {
            for (std::size_t bytes : {std::size_t{1000}, std::size_t{4096}}) {
                SCOPED_TRACE(std::to_string(workers) + " workers, runs of " + std::to_string(bytes));
                RunsAs runs(workers, bytes);
                EXPECT_EQ(Scan(base, 1, false), want);
                EXPECT_EQ(Scan(base, kDrawnRecordStride, false, false), Scan(base, kDrawnRecordStride, false, false));
            }
        }
        plat::ClearFileFaults();
    }
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), table.dbf);
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), table.dbt);
}

// Stretches of dense faults between clean ones: the scan prefers its own
// thread in the dense ones and the workers' in the clean ones. The workers
// start once and stay; every record's bytes are read once, whoever reads them.
TEST(ThreadedScan, ChangesOfPathStartNoWorkerAgainAndReadNothingTwice) {
    TempDir dir;
    const unsigned records = 24000;
    const std::size_t recLen = 1 + 23 + 10 + 8 + 1 + 5;
    WriteStandardTable(dir.File("t.dbf"), records, {0, 100, 0, 100, 1, 100, 0, 90, 0, 100, 0, 100}, 17);
    for (unsigned workers : {1u, 3u}) {
        for (std::size_t bytes : {std::size_t{2000}, std::size_t{4096}}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, runs of " + std::to_string(bytes));
            RunsAs runs(workers, bytes);
            const RunReaderTotals before = RunReaderDone();
            const Outcome o = Scan(dir.File("t"), kDrawnRecordStride, false, false);
            const RunReaderTotals after = RunReaderDone();
            EXPECT_FALSE(o.entries.empty());
            // (None where the record screen does not run, without vector instructions.)
            EXPECT_EQ(after.threadStarts - before.threadStarts, DBFCHECK_SSE2 ? workers : 0u);
            EXPECT_EQ(after.bytesRead - before.bytesRead, std::uint64_t{records} * recLen);
        }
    }
    ExpectSameWithWorkers(dir.File("t"));
}

// The file as a header of more records than it holds and a short last
// record: the runs end at the last whole record, the rest goes on record by
// record.
TEST(ThreadedScan, TableShorterThanItsHeader) {
    TempDir dir;
    WriteStandardTable(dir.File("t.dbf"), 2500, {3}, 5);
    std::string bytes = ReadFileBytes(dir.File("t.dbf"));
    bytes.resize(bytes.size() - 30);  // the end marker and most of the last record
    testsupport::WriteFileBytes(dir.File("t.dbf"), bytes);
    ExpectSameWithWorkers(dir.File("t"));
}

// Another program cuts the file while the scan runs (when the status of
// record 1500 is shown). Runs the workers read before the cut count as read
// when the scan comes to them: the scan ends where the one-thread scan ends,
// with the same entries, and no record after the cut comes from a run read
// ahead. Where faults are rare the workers read and screen the runs; where
// every record is faulty they check the runs the scan read.
TEST(ThreadedScan, FileCutDuringTheScan) {
#ifdef _WIN32
    GTEST_SKIP() << "the table's exclusive hold keeps every other writer out";
#endif
    struct CuttingUi : CheckerUi {
        std::string path, keep;
        std::vector<std::string> shown;
        void ShowStatus(const plat::Variant& v, const std::string& prefix) override {
            shown.push_back(prefix + v.ToText());
            if (v.Int() == 1500) testsupport::WriteFileBytes(path, keep);
        }
        bool AskYesNo(const std::string&) override { return false; }
        void SetStartEnabled(bool) override {}
    };
    TempDir dir;
    const std::string path = dir.File("cut.dbf");
    for (unsigned percent : {2u, 100u}) {
        SCOPED_TRACE(std::to_string(percent) + "% faulty");
        WriteStandardTable(path, 12000, {percent}, 21);
        const std::string whole = ReadFileBytes(path);
        const std::size_t headerLen = 32 + 5 * 32 + 1, recLen = 1 + 23 + 10 + 8 + 1 + 5;
        auto scan = [&](unsigned workers) {
            testsupport::WriteFileBytes(path, whole);
            RunsAs runs(workers, 2000);
            CuttingUi ui;
            ui.path = path;
            ui.keep = whole.substr(0, headerLen + 1000 * recLen);
            TDBF_Data t(dir.File("cut"), "r", 0, true, true);
            EXPECT_GT(t.FHandle, 0);
            t.AsText = true;
            ErrorList.clear();
            ScanTable(t, &ui, false);
            std::vector<std::uint32_t> records;
            for (const rars& e : ErrorList) records.push_back(e.RecNum);
            ErrorList.clear();
            EXPECT_TRUE(t.Eof());
            t.Close();
            EXPECT_EQ(ReadFileBytes(path), ui.keep);
            return std::make_pair(records, ui.shown);
        };
        const auto want = scan(0);
        ASSERT_FALSE(want.first.empty());
        // Where every record is faulty, the records after the cut read as
        // the last one read, up to twice the records the file keeps.
        EXPECT_LE(want.first.back(), percent == 100 ? 2 * 1000u + 1 : 1600u);
        for (unsigned workers : {1u, 2u, 3u}) EXPECT_EQ(scan(workers), want) << workers << " workers";
    }
}

// A status that fails (the sink throws) ends the scan there: the entries of
// the records before it are made, none after, with workers as without,
// whether it strikes in a run the workers read and screen or in one they
// check for the scan.
TEST(ThreadedScan, FailingStatusEndsTheScanAfterTheEntriesBeforeIt) {
    struct FailingUi : CheckerUi {
        std::uint32_t at = 0;
        std::vector<std::string> shown;
        void ShowStatus(const plat::Variant& v, const std::string& prefix) override {
            if (v.Int() == static_cast<std::int64_t>(at)) throw std::runtime_error("status failed");
            shown.push_back(prefix + v.ToText());
        }
        bool AskYesNo(const std::string&) override { return false; }
        void SetStartEnabled(bool) override {}
    };
    TempDir dir;
    WriteStandardTable(dir.File("t.dbf"), 6000, {2, 100, 100, 3, 100, 100}, 29);
    const std::string before = ReadFileBytes(dir.File("t.dbf"));
    auto scan = [&](unsigned workers, std::uint32_t at, std::uint32_t stride) {
        RunsAs runs(workers, 2000);
        FailingUi ui;
        ui.at = at;
        ui.SetRecordStride(stride);
        TDBF_Data t(dir.File("t"), "r", 0, true, true);
        EXPECT_GT(t.FHandle, 0);
        t.AsText = true;
        ErrorList.clear();
        EXPECT_THROW(ScanTable(t, &ui, false), std::runtime_error);
        std::vector<std::uint32_t> records;
        for (const rars& e : ErrorList) records.push_back(e.RecNum);
        ErrorList.clear();
        const std::uint32_t recNo = t.FRecNo;
        t.Close();
        return std::make_tuple(records, ui.shown, recNo);
    };
    // In a sparse stretch, in a dense one, at the first record of a run.
    for (std::uint32_t at : {700u, 2500u, 2583u, 4801u}) {
        for (std::uint32_t stride : {1u, 7u}) {
            if (at % stride != 0) continue;
            SCOPED_TRACE("fails at " + std::to_string(at) + ", stride " + std::to_string(stride));
            const auto want = scan(0, at, stride);
            ASSERT_FALSE(std::get<0>(want).empty());
            EXPECT_LT(std::get<0>(want).back(), at);
            for (unsigned workers : {1u, 3u}) EXPECT_EQ(scan(workers, at, stride), want) << workers << " workers";
        }
    }
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), before);
}

// A read that fails raises its error when the scan comes to the failing run,
// after the entries and statuses of every record before it, with workers as
// without; a read error beyond the table's end is never met.
TEST(ThreadedScan, ReadErrorAtTheRunWhereItStrikes) {
    TempDir dir;
    WriteStandardTable(dir.File("t.dbf"), 4000, {2}, 9);
    const std::string path = dir.File("t.dbf");
    const std::uint64_t size = ReadFileBytes(path).size();
    for (std::uint64_t at : {size / 3, size / 2 + 17, size + 10}) {
        SCOPED_TRACE("fault from " + std::to_string(at));
        plat::InjectFileFault(path, plat::FaultKind::Read, at, EIO);
        Outcome want;
        {
            RunsAs one(0, 4096);
            want = Scan(dir.File("t"), 1, false);
        }
        EXPECT_EQ(want.error.empty(), at >= size) << want.error;
        for (unsigned workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            RunsAs runs(workers, 4096);
            EXPECT_EQ(Scan(dir.File("t"), 1, false), want);
        }
        plat::ClearFileFaults();
    }
}

// ---- the reader itself ---------------------------------------------------------

struct GivenRun {
    std::uint32_t first;
    std::string bytes;
    bool operator==(const GivenRun&) const = default;
};

std::vector<GivenRun> ReadRuns(plat::FileHandle h, std::uint64_t headerLen, std::size_t recLen, std::uint32_t last,
                               unsigned workers, std::string& lastBytes) {
    std::vector<GivenRun> runs;
    RunReader reader(h, headerLen, recLen, 1, last, 1, workers, {});
    RunReader::Run run;
    while (reader.Next(run))
        runs.push_back({run.first, std::string(reinterpret_cast<const char*>(run.bytes), run.count * recLen)});
    EXPECT_FALSE(reader.Next(run));
    // The last run's bytes stay as they were given.
    if (run.bytes) lastBytes.assign(reinterpret_cast<const char*>(run.bytes), run.count * recLen);
    return runs;
}

// A file of a header of headerLen bytes 'h', then records of 10 bytes ("r",
// the record's index in 8 digits, "|"), open for reading while it lives.
struct NumberedFile {
    NumberedFile(std::size_t headerLen, unsigned records) : bytes(headerLen, 'h') {
        for (unsigned r = 0; r < records; ++r) {
            const std::string index = std::to_string(r);
            bytes += "r" + std::string(8 - index.size(), '0') + index + "|";
        }
        testsupport::WriteFileBytes(Path(), bytes);
        handle = plat::FileOpenExclusive(Path(), plat::FileAccess::Read);
    }
    ~NumberedFile() {
        if (handle > 0) plat::FileClose(handle);
    }
    NumberedFile(const NumberedFile&) = delete;
    NumberedFile& operator=(const NumberedFile&) = delete;
    std::string Path() const { return dir.File("f.bin"); }

    TempDir dir;
    std::string bytes;
    plat::FileHandle handle = 0;
};

TEST(RunReaderTest, RunsEndAtTheFirstRunTheFileCannotFill) {
    const std::size_t recLen = 10, headerLen = 100;
    const NumberedFile numbered(headerLen, 1000);
    const std::string& file = numbered.bytes;
    const plat::FileHandle h = numbered.handle;
    ASSERT_GT(h, 0);
    RunsAs runs(0, 64);  // 6 records a run
    for (std::uint32_t last : {1000u, 1003u, 1200u}) {
        SCOPED_TRACE("records to " + std::to_string(last));
        std::string oneLast;
        const std::vector<GivenRun> one = ReadRuns(h, headerLen, recLen, last, 0, oneLast);
        ASSERT_FALSE(one.empty());
        // Whole runs only, each the file's bytes.
        for (const GivenRun& g : one) EXPECT_EQ(g.bytes, file.substr(headerLen + (g.first - 1) * recLen, g.bytes.size()));
        EXPECT_EQ(one.back().first + one.back().bytes.size() / recLen - 1, last == 1000 ? 1000u : 996u);
        EXPECT_EQ(oneLast, one.back().bytes);
        for (unsigned workers : {1u, 2u, 3u}) {
            std::string lastBytes;
            EXPECT_EQ(ReadRuns(h, headerLen, recLen, last, workers, lastBytes), one) << workers << " workers";
            EXPECT_EQ(lastBytes, oneLast);
        }
        // A read error in the records beyond the file's end is never met.
        plat::InjectFileFault(numbered.Path(), plat::FaultKind::Read, file.size() + 5, EIO);
        std::string lastBytes;
        EXPECT_EQ(ReadRuns(h, headerLen, recLen, last, 2, lastBytes), one);
        plat::ClearFileFaults();
    }
}

// The scan's choice of thread swinging in every pattern: the runs are the
// one-thread reader's, the workers start once at most, and no byte is read
// twice.
TEST(RunReaderTest, ChoiceOfThreadChangesNothingGiven) {
    const std::size_t recLen = 10, headerLen = 100;
    const unsigned records = 3000;
    const NumberedFile numbered(headerLen, records);
    const plat::FileHandle h = numbered.handle;
    ASSERT_GT(h, 0);
    RunsAs runs(0, 64);  // 6 records a run, 16 runs a worker's run
    std::string unused;
    const std::vector<GivenRun> want = ReadRuns(h, headerLen, recLen, records, 0, unused);
    std::mt19937 rng(3);
    // Whether the scan prefers its own thread after the run given as i-th.
    const std::vector<std::pair<const char*, std::function<bool(std::size_t)>>> patterns = {
        {"never", [](std::size_t) { return false; }},
        {"always", [](std::size_t) { return true; }},
        {"every other run", [](std::size_t i) { return i % 2 == 1; }},
        {"from the first", [](std::size_t i) { return i == 0; }},
        {"stretches of 20", [](std::size_t i) { return i / 20 % 2 == 1; }},
        {"stretches of 16 after 16", [](std::size_t i) { return i >= 16 && i / 16 % 2 == 0; }},
        {"at random", [&](std::size_t) { return rng() % 3 == 0; }},
    };
    for (const auto& [name, prefer] : patterns) {
        for (unsigned workers : {1u, 3u}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(workers) + " workers");
            const RunReaderTotals before = RunReaderDone();
            std::vector<GivenRun> got;
            {
                RunReader reader(h, headerLen, recLen, 1, records, 1, workers, {});
                RunReader::Run run;
                while (reader.Next(run)) {
                    got.push_back({run.first, std::string(reinterpret_cast<const char*>(run.bytes), run.count * recLen)});
                    reader.PreferScanThread(prefer(got.size() - 1));
                }
            }
            const RunReaderTotals after = RunReaderDone();
            EXPECT_EQ(got, want);
            EXPECT_LE(after.threadStarts - before.threadStarts, workers);
            EXPECT_EQ(after.bytesRead - before.bytesRead, std::uint64_t{records} * recLen);
        }
    }
}

// Workers that settle: every run a worker read comes with the screen's
// suspects, what its settle left of them and what it returned; runs the scan
// read itself come without. One worker settles nothing (it would do the scan's
// work while the scan waits). The runs are the one-thread reader's.
TEST(RunReaderTest, SettledSuspectsComeWithTheWorkersRuns) {
    const std::size_t recLen = 10, headerLen = 100;
    const unsigned records = 3000;
    const NumberedFile numbered(headerLen, records);
    const plat::FileHandle h = numbered.handle;
    ASSERT_GT(h, 0);
    RunsAs runs(0, 64);  // 6 records a run
    std::string unused;
    const std::vector<GivenRun> want = ReadRuns(h, headerLen, recLen, records, 0, unused);
    // Every record a suspect; the settle keeps those whose number ends in 7
    // and returns the number of the run's first record.
    auto screen = [](const std::uint8_t*, std::size_t count, std::vector<std::uint32_t>& out) {
        for (std::uint32_t k = 0; k < count; ++k) out.push_back(k);
    };
    auto makeSettle = [] {
        return RunReader::Settle([](const std::uint8_t* bytes, std::size_t, const std::vector<std::uint32_t>& suspects,
                                    std::vector<std::uint32_t>& out) {
            for (const std::uint32_t k : suspects)
                if (bytes[k * 10 + 8] == '7') out.push_back(k);
            return static_cast<std::uint64_t>(std::stoul(std::string(reinterpret_cast<const char*>(bytes) + 1, 8)));
        });
    };
    for (unsigned workers : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        std::vector<GivenRun> got;
        std::size_t settledRuns = 0;
        {
            RunReader reader(h, headerLen, recLen, 1, records, 1, workers, screen, makeSettle);
            EXPECT_EQ(reader.Settles(), workers >= 2);
            RunReader::Run run;
            while (reader.Next(run)) {
                const std::string bytes(reinterpret_cast<const char*>(run.bytes), run.count * recLen);
                got.push_back({run.first, bytes});
                // (The scan screens the runs it reads itself.)
                if (run.suspects) {
                    EXPECT_EQ(run.suspects->size(), run.count);
                }
                if (!run.settled) continue;
                EXPECT_NE(run.suspects, nullptr);
                ++settledRuns;
                std::vector<std::uint32_t> left;
                for (std::uint32_t k = 0; k < run.count; ++k)
                    if (bytes[k * recLen + 8] == '7') left.push_back(k);
                EXPECT_EQ(*run.settled, left);
                EXPECT_EQ(run.settledNeeds, run.first - 1);
            }
        }
        EXPECT_EQ(got, want);
        if (workers >= 2) {
            EXPECT_GT(settledRuns, 0u);
        } else {
            EXPECT_EQ(settledRuns, 0u);
        }
    }
}

// The workers start only where the runs left, at the pace the scan's first
// runs show, repay their start: never where that would take longer than the
// scan could last, always where any pace starts them. The runs are the same.
TEST(RunReaderTest, WorkersStartWhereThePaceRepaysThem) {
    const std::size_t recLen = 10, headerLen = 100;
    const unsigned records = 3000;
    const NumberedFile numbered(headerLen, records);
    const plat::FileHandle h = numbered.handle;
    ASSERT_GT(h, 0);
    RunsAs runs(0, 64);
    std::string unused;
    const std::vector<GivenRun> want = ReadRuns(h, headerLen, recLen, records, 0, unused);
    struct Case {
        std::chrono::microseconds worth;
        bool start;
    };
    for (const Case c : {Case{std::chrono::hours(1), false}, Case{std::chrono::microseconds(0), true}}) {
        SCOPED_TRACE(std::to_string(c.worth.count()) + " us");
        SetWorkersWorth(c.worth);
        const RunReaderTotals before = RunReaderDone();
        std::string lastBytes;
        EXPECT_EQ(ReadRuns(h, headerLen, recLen, records, 3, lastBytes), want);
        const RunReaderTotals after = RunReaderDone();
        EXPECT_EQ(after.threadStarts - before.threadStarts, c.start ? 3u : 0u);
        EXPECT_EQ(after.bytesRead - before.bytesRead, std::uint64_t{records} * recLen);
    }
    SetWorkersWorth(std::chrono::microseconds{0});
}

// However the scan ends (the first faulty record of a batch, an error, the
// end), no worker is at work once ScanTable returns; on Linux the threads of
// the process are back to those before it (a thread joined may stay listed
// for a moment).
std::size_t ThreadsOfThisProcess() {
#ifdef __linux__
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
#else
    return 0;
#endif
}

void ExpectNoWorkerLeft(std::size_t threadsBefore) {
    EXPECT_EQ(RunWorkersAtWork(), 0u);
    for (int i = 0; i < 500 && ThreadsOfThisProcess() != threadsBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

TEST(ThreadedScan, NoWorkerOutlivesTheScan) {
    TempDir dir;
    WriteStandardTable(dir.File("t.dbf"), 20000, {0, 0, 100}, 3);
    const std::size_t before = ThreadsOfThisProcess();
    RunsAs runs(3, 2048);
    for (bool firstFaultOnly : {true, false}) {
        const Outcome o = Scan(dir.File("t"), kDrawnRecordStride, firstFaultOnly, false);
        EXPECT_FALSE(o.entries.empty());
        ExpectNoWorkerLeft(before);
    }
    plat::InjectFileFault(dir.File("t.dbf"), plat::FaultKind::Read, 300000, EIO);
    EXPECT_FALSE(Scan(dir.File("t"), 1, false).error.empty());
    ExpectNoWorkerLeft(before);
    plat::ClearFileFaults();
}

// The program's workers come from the CPUs the process may use: none on
// one CPU, one beside the scan on two.
#ifdef __linux__
TEST(ThreadedScan, DefaultWorkersFollowTheAffinityMask) {
    const unsigned all = DefaultRunWorkers();
    ::testsupport::Affinity affinity;
    ASSERT_TRUE(affinity.Limit(1));
    EXPECT_EQ(DefaultRunWorkers(), 0u);
    if (all >= 1) {
        ASSERT_TRUE(affinity.Limit(2));
        EXPECT_EQ(DefaultRunWorkers(), 1u);
    }
}
#endif

}  // namespace
