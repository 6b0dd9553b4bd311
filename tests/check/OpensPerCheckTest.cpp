// How often one check opens each file: the count check's read-only open goes
// on to the scan, so a sound table costs the size query's open and one open
// of the .dbf and of the .dbt. Where that open cannot stand in (the count
// check could not open the table or went on without a held .dbt, or a repair
// came between), the scan opens the table itself as before. The opens are
// counted through the platform layer's open log; every case also holds the
// results against a scan over a table opened on its own.
#include <gtest/gtest.h>

#include "platform/Text1251.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/batch/BatchRun.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/OpenLog.h"
#include "platform/TextFile.h"
#include "support/TableBuilder.h"

using plat::OpenKind;
using plat::OpenRecord;
using testsupport::DiffOffsets;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

const std::string kWaiting =  // "Ожидание подключения к БД"
    "\xCE\xE6\xE8\xE4\xE0\xED\xE8\xE5 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xEA \xC1\xC4";

// The open log of one check, and what it says per file.
class OpenLog {
public:
    OpenLog() { plat::StartOpenLog(); }
    ~OpenLog() { Stop(); }
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;
    const std::vector<OpenRecord>& Stop() {
        if (!stopped_) records_ = plat::StopOpenLog();
        stopped_ = true;
        return records_;
    }
    // Attempts of a kind at path, failed ones included.
    int Count(const std::string& path, OpenKind kind) {
        int n = 0;
        for (const OpenRecord& r : Stop())
            if (r.path == path && r.kind == kind) ++n;
        return n;
    }
    // The exclusive opens of path in order: 'r' or 'w' (read-write) for
    // one that succeeded, '-' for a failed one.
    std::string Exclusive(const std::string& path) {
        std::string s;
        for (const OpenRecord& r : Stop())
            if (r.path == path && r.kind == OpenKind::Exclusive)
                s += !r.opened ? '-' : r.access == plat::FileAccess::Read ? 'r' : 'w';
        return s;
    }

private:
    bool stopped_ = false;
    std::vector<OpenRecord> records_;
};

// Everything a scan leaves: the entries and the table object's state.
std::string ScanDigest(const dbf::TDBF_Data* table) {
    std::string d;
    for (const rars& r : ErrorList) {
        d += "#" + std::to_string(r.RecNum) + ":" + r.ErrFields().to_string().substr(200) + ";";
        for (std::size_t j = 0; j < r.Cells.size(); ++j)
            d += "[" + r.Cells[j].Value + "|" + std::to_string(r.Cells[j].ErrPos) + "]";
    }
    if (!table) return d + " no table";
    d += " recno " + std::to_string(table->FRecNo) + " pos " + std::to_string(table->FPos);
    d += " handles " + std::to_string(table->FHandle) + "/" + std::to_string(table->FMemoHandle);
    d += " field " + table->FCurField + "/" + std::to_string(table->FCurIndex);
    d += " fields " + std::to_string(table->FieldCount()) + " text " + std::to_string(table->AsText);
    d += " writable " + std::to_string(table->FWritable) + " ext " + std::to_string(table->FExtended);
    d += " header " + std::string(reinterpret_cast<const char*>(table->FHeader), sizeof table->FHeader);
    d += " buffer " + std::string(table->FBuffer.begin(), table->FBuffer.end());
    return d;
}

// The scan over the table opened on its own, as TestTable opens it.
std::string PlainScanDigest(const std::string& base) {
    ErrorList.clear();
    auto table = std::make_unique<dbf::TDBF_Data>(base, "r", dbf::kRetryForever, true, true);
    table->AsText = true;
    ScanTable(*table, nullptr, false);
    table->Close();
    const std::string d = ScanDigest(table.get());
    ErrorList.clear();
    return d;
}

// A CheckerUi whose answers and status texts can run test code.
class HookUi : public CheckerUi {
public:
    void ShowStatus(const plat::Variant& value, const std::string& prefix) override {
        if (onStatus) onStatus(prefix + value.ToText());
    }
    bool AskYesNo(const std::string&) override {
        ++asked;
        if (onAsk) onAsk();
        return answer;
    }
    void SetStartEnabled(bool) override {}
    std::function<void(const std::string&)> onStatus;
    std::function<void()> onAsk;
    bool answer = true;
    int asked = 0;
};

// Another program that shares the file for reading and writing: it keeps
// exclusive opens out, but not the sharing size query.
class SharingHolder {
public:
    explicit SharingHolder(const std::string& path) {
#ifdef _WIN32
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        holds_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = open(path.c_str(), O_RDONLY);
        holds_ = fd_ >= 0 && flock(fd_, LOCK_SH | LOCK_NB) == 0;
#endif
    }
    ~SharingHolder() { Release(); }
    SharingHolder(const SharingHolder&) = delete;
    SharingHolder& operator=(const SharingHolder&) = delete;
    bool Holds() const { return holds_; }
    void Release() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
#endif
        holds_ = false;
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool holds_ = false;
};

// Calls of the open-wait notifier while the test runs.
class WaitNotices {
public:
    explicit WaitNotices(std::function<void()> onNotice = {}) : onNotice_(std::move(onNotice)) {
        dbf::SetOpenWaitNotifier([this](const std::string& path) {
            paths.push_back(path);
            if (onNotice_) onNotice_();
        });
    }
    ~WaitNotices() { dbf::SetOpenWaitNotifier(nullptr); }
    WaitNotices(const WaitNotices&) = delete;
    WaitNotices& operator=(const WaitNotices&) = delete;
    std::vector<std::string> paths;

private:
    std::function<void()> onNotice_;
};

// Resets the checker's globals around each test.
class OpensPerCheckTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        ErrorList.clear();
        CheckTable.reset();
        CheckerSeam = nullptr;
        dbf::SetOpenWaitNotifier(nullptr);
    }
    std::string Base(const std::string& name) const { return dir.File(name); }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.is_regular_file()) files[e.path().filename().string()] = ReadFileBytes(e.path().string());
        return files;
    }
    TempDir dir;
};

// Record 2 breaks the text field, record 3 the memo text.
void WriteMemoTable(const std::string& base, const std::string& dbtExt) {
    TableBuilder().Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
        .Record({"Ann", "         1"}).Record({"B\x01", "         2"}).Record({"Cid", "         3"})
        .Write(base + ".dbf");
    MemoBuilder(4).Standard(1, "first").Standard(2, "second").Standard(3, "bad\x02").EndAfterBlock(3)
        .Write(base + dbtExt);
}

struct SoundCase {
    const char* name;
    std::function<void(const std::string& base)> write;
    const char* dbt;  // the memo file's name after the base, "" for none
};

// The memo file's opens for a table without one: none where the lookup of
// its name tells that no file of that name exists, else one failed attempt.
#ifdef _WIN32
const std::string kNoMemoOpens = "-";
#else
const std::string kNoMemoOpens = "";
#endif

// The opens of one check of a case: the size query, the .dbf, the .dbt.
std::size_t OpensOf(const SoundCase& c) { return 2 + (*c.dbt ? 1 : kNoMemoOpens.size()); }

// The name under which the check opens a case's memo file: Windows matches
// every name without regard to case, so it opens the plain ".dbt".
std::string OpenedMemo(const SoundCase& c) {
#ifdef _WIN32
    return ".dbt";
#else
    return *c.dbt ? c.dbt : ".dbt";
#endif
}

// Tables whose counts agree, with and without a memo file, damaged ones too.
const std::vector<SoundCase>& SoundCases() {
    static const std::vector<SoundCase> cases = {
        {"plain",
         [](const std::string& b) {
             TableBuilder().Field("NAME", 'C', 6).Field("SUM", 'N', 6, 2).Field("DAY", 'D', 8).Field("OK", 'L', 1)
                 .Record({"Anna", "  1.50", "20240115", "T"}).Record({"Bo\x7F", "  1,50", "20241315", "?"})
                 .Record({"Cid", "      ", "        ", "F"}, '*').Write(b + ".dbf");
         },
         ""},
        {"memo", [](const std::string& b) { WriteMemoTable(b, ".dbt"); }, ".dbt"},
        // A name that matches only without regard to case (on Windows every name does).
        {"memo_upper", [](const std::string& b) { WriteMemoTable(b, ".DBT"); }, ".DBT"},
        // Memo fields without a memo file read as their block numbers.
        {"memo_missing",
         [](const std::string& b) {
             WriteMemoTable(b, ".dbt");
             std::filesystem::remove(b + ".dbt");
         },
         ""},
        {"no_records", [](const std::string& b) { TableBuilder().Field("NAME", 'C', 4).Write(b + ".dbf"); }, ""},
        // No terminator: the catalogue ends where the descriptors do.
        {"no_terminator",
         [](const std::string& b) {
             TableBuilder().Field("NAME", 'C', 4).Field("N", 'N', 3).Record({"A\x01", "1x"}).NoTerminator()
                 .Write(b + ".dbf");
         },
         ""},
    };
    return cases;
}

TEST_F(OpensPerCheckTest, ASoundTableIsOpenedOnceAndScannedAsWhenOpenedOnItsOwn) {
    for (const SoundCase& c : SoundCases()) {
        SCOPED_TRACE(c.name);
        const std::string base = Base(c.name);
        c.write(base);
        const auto before = Files();
        const std::string plain = PlainScanDigest(base);

        OpenLog log;
        WaitNotices notices;
        TestTable(base, true);  // without a window: the whole table is scanned
        log.Stop();

        EXPECT_EQ(ScanDigest(CheckTable.get()), plain);
        EXPECT_EQ(log.Count(base + ".dbf", OpenKind::SharedSize), 1);
        EXPECT_EQ(log.Exclusive(base + ".dbf"), "r");
        EXPECT_EQ(log.Exclusive(base + OpenedMemo(c)), *c.dbt ? "r" : kNoMemoOpens);
        EXPECT_EQ(log.Stop().size(), OpensOf(c));
        EXPECT_TRUE(notices.paths.empty());
        EXPECT_EQ(Files(), before);
        CheckTable.reset();
    }
}

// The batch run over all of them: one open of each file per table, and the
// verdicts of result.txt.
TEST_F(OpensPerCheckTest, TheBatchRunOpensEachFileOncePerTable) {
    std::string list;
    for (const SoundCase& c : SoundCases()) {
        c.write(Base(c.name));
        list += std::string(c.name) + "\n";
    }
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).RecCount(5).Write(Base("mismatch.dbf"));
    list += "mismatch\n";
    testsupport::WriteFileBytes(Base("tables.lst"), list);
    const auto before = Files();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    OpenLog log;
    try {
        RunBatch("tables.lst");
    } catch (...) {
        std::filesystem::current_path(previous);
        throw;
    }
    log.Stop();
    std::filesystem::current_path(previous);

    std::size_t opens = 0;
    for (const SoundCase& c : SoundCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log.Count(std::string(c.name) + ".dbf", OpenKind::SharedSize), 1);
        EXPECT_EQ(log.Exclusive(std::string(c.name) + ".dbf"), "r");
        EXPECT_EQ(log.Exclusive(std::string(c.name) + OpenedMemo(c)), *c.dbt ? "r" : kNoMemoOpens);
        opens += OpensOf(c);
    }
    EXPECT_EQ(log.Exclusive("mismatch.dbf"), "r");
    EXPECT_EQ(log.Stop().size(), opens + 2 + kNoMemoOpens.size());
    const std::string notes =
        "  \xC2 \xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 "
        "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xF1\xF2\xF0\xEE\xEA.\r\n"
        "  \xC5\xE3\xEE \xEF\xEE\xEB\xED\xE0\xFF \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
        "\xE1\xFB\xF2\xFC \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xE4\xE5\xED\xE0.\r\n\r\n";
    // Memo fields read without their memo file: their texts were not checked.
    const std::string memoNote = plat::Win1251("  Файл примечаний (.dbt) не найден или не читается.\r\n\r\n").str();
    EXPECT_EQ(ReadFileBytes(Base("result.txt")),
              "[plain] Error\r\n[memo] Error\r\n[memo_upper] Error\r\n[memo_missing] " + memoNote +
                  "Error\r\n[no_records] OK\r\n[no_terminator] Error\r\n[mismatch] " + notes + "OK\r\n");
    auto after = Files();
    after.erase("result.txt");
    EXPECT_EQ(after, before);
}

// Between the count check and the scan the check holds both files: another
// program cannot take them then, and the scan does not wait.
TEST_F(OpensPerCheckTest, NoOtherProgramGetsTheTableBetweenCountAndScan) {
    const std::string base = Base("memo");
    WriteMemoTable(base, ".dbt");
    const auto before = Files();
    const std::string plain = PlainScanDigest(base);
    std::vector<plat::FileHandle> tried;
    HookUi ui;
    ui.onStatus = [&](const std::string& s) {
        if (s != kWaiting) return;
        for (const char* ext : {".dbf", ".dbt"}) {
            tried.push_back(plat::FileOpenExclusive(base + ext, plat::FileAccess::Read));
            plat::FileClose(tried.back());
        }
    };
    CheckerSeam = &ui;
    WaitNotices notices;
    OpenLog log;

    TestTable(base, true);
    log.Stop();

    EXPECT_EQ(tried, (std::vector<plat::FileHandle>{-1, -1}));
    EXPECT_TRUE(notices.paths.empty());
    EXPECT_EQ(log.Exclusive(base + ".dbf"), "r-");  // the check's open, then the other program's
    EXPECT_EQ(ScanDigest(CheckTable.get()), plain);
    EXPECT_EQ(Files(), before);
}

// A memo file held elsewhere when the check starts: the count check goes on
// without it, and the scan opens the table itself, waiting for the memo file
// (told once) so that the memo texts are checked.
TEST_F(OpensPerCheckTest, AMemoFileHeldAtTheCountIsWaitedForByTheScan) {
    const std::string base = Base("memo");
    WriteMemoTable(base, ".dbt");
    const auto before = Files();
    const std::string plain = PlainScanDigest(base);
    plat::FileHandle holder = plat::FileOpenExclusive(base + ".dbt", plat::FileAccess::Read);
    ASSERT_GT(holder, 0);
    WaitNotices notices([&] {
        plat::FileClose(holder);
        holder = 0;
    });
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        OpenLog log;
        TestTable(base, interactive);
        log.Stop();
        if (interactive) {
            EXPECT_EQ(ScanDigest(CheckTable.get()), plain);
            // The count's open without the memo file, the scan's open that
            // met the held memo file, the one after the wait.
            EXPECT_EQ(log.Exclusive(base + ".dbf"), "rrr");
            EXPECT_EQ(log.Exclusive(base + ".dbt"), "--r");
        } else {
            EXPECT_EQ(ErrorList.size(), 1u) << "the batch scan ends at the first faulty record";
            EXPECT_EQ(CheckTable, nullptr);
        }
        EXPECT_EQ(notices.paths, std::vector<std::string>{base + ".dbt"});
        notices.paths.clear();
        holder = plat::FileOpenExclusive(base + ".dbt", plat::FileAccess::Read);
        ASSERT_GT(holder, 0);
    }
    plat::FileClose(holder);
    EXPECT_EQ(Files(), before);
}

// Another program shares the table before the size query: the count check's
// exclusive open fails, so neither the header's count nor the record length
// is read, and both are 0: the counts agree. The scan then opens the table
// itself and waits for it (told once), and checks every record.
TEST_F(OpensPerCheckTest, ATableSharedElsewhereAtTheCountIsWaitedForByTheScan) {
    const std::string base = Base("shared");
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Record({"B\x01"}).Write(base + ".dbf");
    const auto before = Files();
    const std::string plain = PlainScanDigest(base);
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        auto holder = std::make_unique<SharingHolder>(base + ".dbf");
        ASSERT_TRUE(holder->Holds());
        WaitNotices notices([&] { holder->Release(); });
        OpenLog log;
        TestTable(base, interactive);
        log.Stop();
        EXPECT_EQ(notices.paths, std::vector<std::string>{base + ".dbf"});
        EXPECT_EQ(log.Count(base + ".dbf", OpenKind::SharedSize), 1);
        // The count's open, the scan's first attempt, the one after the wait.
        EXPECT_EQ(log.Exclusive(base + ".dbf"), "--r");
        EXPECT_EQ(ErrorList.size(), 1u);
        if (interactive) {
            EXPECT_EQ(ScanDigest(CheckTable.get()), plain);
        } else {
            EXPECT_EQ(CheckTable, nullptr);
        }
        CheckTable.reset();
    }
    EXPECT_EQ(Files(), before);
}

// Before the size query: a missing table and a folder named as one raise
// the size query's error before ErrorList or CheckTable change, and no
// exclusive open is tried. (A table held elsewhere is waited for, and one
// without write access is checked: HeldTables.)
TEST_F(OpensPerCheckTest, ATableTheSizeQueryCannotOpenIsNotOpenedFurther) {
    std::filesystem::create_directory(Base("folder") + ".dbf");
    const auto before = Files();
    for (const std::string& base : {Base("missing"), Base("folder")}) {
        for (bool interactive : {false, true}) {
            SCOPED_TRACE(base + (interactive ? " interactive" : " batch"));
            ErrorList.resize(1);
            ErrorList[0].RecNum = 4242;
            OpenLog log;
            EXPECT_THROW(TestTable(base, interactive), plat::IoError);
            log.Stop();
            ASSERT_EQ(ErrorList.size(), 1u);
            EXPECT_EQ(ErrorList[0].RecNum, 4242u);
            EXPECT_EQ(CheckTable, nullptr);
            EXPECT_EQ(log.Count(base + ".dbf", OpenKind::SharedSize), 1);
            EXPECT_EQ(log.Exclusive(base + ".dbf"), "");
        }
    }
    EXPECT_EQ(Files(), before);
}

// A repair: the count table is closed before the operator is asked, the
// repair opens the table for writing on its own, and the scan opens it
// read-only after that; only the header's date and count change.
TEST_F(OpensPerCheckTest, ARepairClosesBeforeAskingAndTheScanOpensAfterIt) {
    const std::string base = Base("count");
    WriteMemoTable(base, ".dbt");
    {
        std::string bytes = ReadFileBytes(base + ".dbf");
        bytes.replace(4, 4, testsupport::Le32(9));
        testsupport::WriteFileBytes(base + ".dbf", bytes);
    }
    const std::string dbfBefore = ReadFileBytes(base + ".dbf"), dbtBefore = ReadFileBytes(base + ".dbt");
    HookUi ui;
    std::vector<plat::FileHandle> whileAsked;
    ui.onAsk = [&] {
        for (const char* ext : {".dbf", ".dbt"}) {
            whileAsked.push_back(plat::FileOpenExclusive(base + ext, plat::FileAccess::Read));
            plat::FileClose(whileAsked.back());
        }
    };
    CheckerSeam = &ui;
    OpenLog log;
    TestTable(base, true);
    log.Stop();

    EXPECT_EQ(ui.asked, 1);
    ASSERT_EQ(whileAsked.size(), 2u);
    EXPECT_GT(whileAsked[0], 0) << "the .dbf is free while the operator is asked";
    EXPECT_GT(whileAsked[1], 0) << "the .dbt is free while the operator is asked";
    // The count's, the test's own while asking, the repair's count, its
    // writing open and the scan's.
    EXPECT_EQ(log.Exclusive(base + ".dbf"), "rrrwr");
    EXPECT_EQ(log.Count(base + ".dbf", OpenKind::SharedSize), 2);
    ASSERT_NE(CheckTable, nullptr);
    EXPECT_EQ(CheckTable->FRecCount(), 3u);
    EXPECT_FALSE(CheckTable->FWritable);
    const std::string repaired = ReadFileBytes(base + ".dbf");
    for (std::size_t off : DiffOffsets(dbfBefore, repaired)) EXPECT_TRUE(off >= 1 && off <= 7) << off;
    EXPECT_EQ(repaired.substr(4, 4), testsupport::Le32(3));
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
    const std::string scanned = ScanDigest(CheckTable.get());
    CheckTable.reset();
    EXPECT_EQ(scanned, PlainScanDigest(base));
}

}  // namespace
