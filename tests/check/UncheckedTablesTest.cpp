// Tables the check could not read in full are never sound: a table cut
// short while the scan runs (truncated from the scan's progress status, so
// that the cut falls at a known record, with the runs read on the scan's
// thread and by workers ahead of it), and memo references without a memo
// file that can be read. The batch run's note and the result, and that no
// byte of the files changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/batch/BatchRun.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "check/scan/Isa.h"
#include "check/scan/RunReader.h"
#include "platform/Text1251.h"
#include "platform/TextFile.h"
#include "support/TableBuilder.h"

using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

const std::string kCutNote = plat::Win1251("Файл таблицы стал короче во время проверки, не прочитаны записи начиная с №").str();
const std::string kMemoNote = plat::Win1251("Файл примечаний (.dbt) не найден или не читается.").str();

// Cuts the table to `to` bytes when the scan shows record `at`.
class CuttingUi : public CheckerUi {
public:
    CuttingUi(std::string path, std::uint32_t at, std::uintmax_t to) : path_(std::move(path)), at_(at), to_(to) {}
    void ShowStatus(const plat::Variant& value, const std::string&) override {
        workersSeen = std::max(workersSeen, RunWorkersAtWork());
        if (value.IsText() || value.ToText() != std::to_string(at_)) return;
        std::filesystem::resize_file(path_, to_);
        cut = true;
    }
    bool AskYesNo(const std::string&) override { return false; }
    void SetStartEnabled(bool) override {}
    bool cut = false;
    unsigned workersSeen = 0;  // the most workers reading runs ahead of the scan at a status

private:
    std::string path_;
    std::uint32_t at_;
    std::uintmax_t to_;
};

class Globals {
public:
    Globals() { Reset(); }
    ~Globals() { Reset(); }

private:
    static void Reset() {
        ErrorList.clear();
        CheckTable.reset();
        CheckerSeam = nullptr;
        BatchSeam = nullptr;
    }
};

// Workers and run size for one scope; the program's settings come back after it.
class RunsAs {
public:
    RunsAs(unsigned workers, std::size_t bytes) : workers_(RunWorkers()) {
        SetRunWorkers(workers);
        SetRunBytes(bytes);
    }
    ~RunsAs() {
        SetRunWorkers(workers_);
        const char* b = std::getenv("DBFCHECK_TEST_RUN_BYTES");
        SetRunBytes(b ? static_cast<std::size_t>(std::atol(b)) : RunReader::kRunBytes);
    }

private:
    unsigned workers_;
};

// The batch TestTable with a result file; the note it wrote.
struct BatchOutcome {
    TestResult result;
    std::string note;
    std::size_t entries = 0;
};
BatchOutcome TestInBatch(const std::string& base, const TempDir& dir, CheckerUi* seam = nullptr) {
    BatchOutcome o;
    plat::TextWriter result;
    const std::string path = dir.File("result.txt");
    result.Create(path);
    BatchSeam = seam;
    o.result = TestTableInBatch(base, result);
    o.entries = ErrorList.size();
    BatchSeam = nullptr;
    result.Close();
    o.note = ReadFileBytes(path);
    return o;
}

// 3000 clean records of 43 bytes; record 2500 faulty, beyond half the table.
constexpr std::uint32_t kRecords = 3000;
TableBuilder LongTable() {
    TableBuilder t;
    t.Field("NAME", 'C', 23).Field("SUM", 'N', 10, 2).Field("DAY", 'D', 8).Field("OK", 'L', 1);
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
        const std::string n = std::to_string(i % 9000) + ".25";
        t.Record({i == 2500 ? "Bo\x7F" : "Anna", std::string(10 - n.size(), ' ') + n, "20240115", "T"});
    }
    return t;
}

TEST(CutDuringTheScan, RecordsPastTheCutAreNeverCountedAsSound) {
#ifdef _WIN32
    GTEST_SKIP() << "the table's exclusive hold keeps every other writer out";
#endif
    const std::string bytes = LongTable().Bytes();
    const std::uint64_t headerLen = 32 + 4 * 32 + 1, recLen = 43;
    const std::uint64_t half = headerLen + kRecords / 2 * recLen;
    for (unsigned workers : {0u, 2u}) {
        // Runs of 10 records: the workers read far ahead of record 1000.
        RunsAs runs(workers, 10 * recLen);
        for (std::uint64_t to : {half, std::uint64_t{100}, std::uint64_t{0}}) {
            for (bool interactive : {false, true}) {
                SCOPED_TRACE(std::to_string(workers) + " workers, cut to " + std::to_string(to) +
                             (interactive ? ", interactive" : ", batch"));
                Globals globals;
                TempDir dir;
                const std::string base = dir.File("t");
                testsupport::WriteFileBytes(base + ".dbf", bytes);
                CuttingUi ui(base + ".dbf", 1000, to);
                TestResult r;
                std::string note;
                if (interactive) {
                    CheckerSeam = &ui;
                    r = TestTable(base, true);
                    EXPECT_TRUE(ErrorList.empty());
                    CheckTable.reset();
                } else {
                    const BatchOutcome o = TestInBatch(base, dir, &ui);
                    r = o.result;
                    note = o.note;
                    EXPECT_EQ(o.entries, 0u);
                }
                ASSERT_TRUE(ui.cut);
                // Workers read ahead only where the record screen serves the
                // scan: never in the build without vector forms.
                EXPECT_EQ(ui.workersSeen > 0, workers > 0 && DBFCHECK_SSE2);
                EXPECT_EQ(r.unchecked, Unchecked::RecordsUnread);
                ASSERT_EQ(r.text.substr(0, kCutNote.size()), kCutNote);
                // The first record not read: the one after the cut, or, cut
                // before the records the scan had read, one after those.
                const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(r.text.substr(kCutNote.size())));
                if (to == half) {
                    EXPECT_EQ(first, kRecords / 2 + 1);
                } else {
                    EXPECT_GT(first, 1000u);
                    EXPECT_LE(first, kRecords);
                }
                EXPECT_EQ(r.text, kCutNote + std::to_string(first) + ".");
                if (!interactive) {
                    EXPECT_EQ(note, "  " + r.text + "\r\n\r\n");
                }
                EXPECT_EQ(ReadFileBytes(base + ".dbf"), bytes.substr(0, to));
            }
        }
    }
}

// The same table not cut: its fault beyond the half is found, and nothing
// else is said.
TEST(CutDuringTheScan, AWholeTableIsReadToItsEnd) {
    Globals globals;
    TempDir dir;
    const std::string base = dir.File("t");
    LongTable().Write(base + ".dbf");
    const BatchOutcome o = TestInBatch(base, dir);
    EXPECT_EQ(o.result.unchecked, Unchecked::None);
    EXPECT_EQ(o.entries, 1u);
    EXPECT_EQ(o.note, "");
}

TableBuilder MemoTable(const std::string& first, const std::string& second) {
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
    t.Record({"Anna", first}).Record({"Bob", second});
    return t;
}

TEST(MemoFileUnreadable, MemoReferencesWithoutAReadableMemoFileAreNotSound) {
    enum class Dbt { None, Good, Directory, DanglingLink, LinkToNull, LinkToItself };
    const struct {
        const char* what;
        std::string dbf;
        Dbt dbt;
        Unchecked want;
        std::size_t entries;  // of the interactive scan
    } cases[] = {
        {"references and their memo file", MemoTable("         1", "         2").Bytes(), Dbt::Good, Unchecked::None, 0},
        {"references without a memo file", MemoTable("         1", "         2").Bytes(), Dbt::None, Unchecked::MemoUnreadable, 0},
        {"one reference without a memo file", MemoTable("          ", "         2").Bytes(), Dbt::None, Unchecked::MemoUnreadable, 0},
        {"all memo fields blank, no memo file", MemoTable("          ", "").Bytes(), Dbt::None, Unchecked::None, 0},
        {"a faulty record and no memo file", MemoTable("         1", "         2").Record({"B\x01", "         3"}).Bytes(),
         Dbt::None, Unchecked::MemoUnreadable, 1},
        {"no memo fields, no memo file", TableBuilder().Field("NAME", 'C', 4).Record({"Anna"}).Bytes(), Dbt::None,
         Unchecked::None, 0},
        {"a directory as the memo file", MemoTable("         1", "").Bytes(), Dbt::Directory, Unchecked::MemoUnreadable, 0},
#ifndef _WIN32
        {"a link to nothing as the memo file", MemoTable("         1", "").Bytes(), Dbt::DanglingLink,
         Unchecked::MemoUnreadable, 0},
        {"a link to /dev/null as the memo file", MemoTable("         1", "").Bytes(), Dbt::LinkToNull,
         Unchecked::MemoUnreadable, 0},
        {"a link to itself as the memo file", MemoTable("         1", "").Bytes(), Dbt::LinkToItself,
         Unchecked::MemoUnreadable, 0},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Globals globals;
        TempDir dir;
        const std::string base = dir.File("t");
        testsupport::WriteFileBytes(base + ".dbf", c.dbf);
        const std::string dbt = base + ".dbt";
        switch (c.dbt) {
            case Dbt::None: break;
            case Dbt::Good: MemoBuilder(2).Standard(1, "one").Standard(2, "two").Write(dbt); break;
            case Dbt::Directory: std::filesystem::create_directory(dbt); break;
            case Dbt::DanglingLink: std::filesystem::create_symlink(dir.File("gone.dbt"), dbt); break;
            case Dbt::LinkToNull: std::filesystem::create_symlink("/dev/null", dbt); break;
            case Dbt::LinkToItself: std::filesystem::create_symlink(dbt, dbt); break;
        }
        const std::string memoBytes = c.dbt == Dbt::Good ? ReadFileBytes(dbt) : std::string();

        const BatchOutcome batch = TestInBatch(base, dir);
        EXPECT_EQ(batch.result.unchecked, c.want);
        EXPECT_EQ(batch.note, c.want == Unchecked::None ? std::string() : "  " + kMemoNote + "\r\n\r\n");

        CheckerSeam = nullptr;  // no window: the whole table is scanned
        const TestResult interactive = TestTable(base, true);
        EXPECT_EQ(interactive.unchecked, c.want);
        if (c.want != Unchecked::None) {
            EXPECT_EQ(interactive.text, kMemoNote);
        }
        EXPECT_EQ(ErrorList.size(), c.entries);
        CheckTable.reset();
        EXPECT_EQ(ReadFileBytes(base + ".dbf"), c.dbf);
        if (c.dbt == Dbt::Good) {
            EXPECT_EQ(ReadFileBytes(dbt), memoBytes);
        }
    }
}

}  // namespace
