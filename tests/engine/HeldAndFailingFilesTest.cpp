// Tables whose files another program holds, and files whose reads, writes or
// flushes fail: an existing memo file that cannot be opened fails the open
// like the .dbf (so memo fields are never taken for bare block numbers), a
// waiting open says once what it waits for, and every failed transfer raises
// the I/O error with the files left as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using dbf::TDBF_Data;
using readsupport::HeldFileBytes;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Two records with a memo field; record 2's memo holds a control byte.
void WriteMemoTable(const TempDir& dir) {
    TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
        .Record({"Ann", "         1"}).Record({"Bob", "         2"}).Write(dir.File("t.dbf"));
    MemoBuilder(2).Standard(1, "first").Standard(2, "bad\x01").Write(dir.File("t.dbt"));
}

// Holds a file exclusively, as another program would, until Release or the end.
class Holder {
public:
    explicit Holder(const std::string& path) : h_(plat::FileOpenExclusive(path, plat::FileAccess::Read)) {}
    ~Holder() { Release(); }
    bool Holds() const { return h_ > 0; }
    void Release() {
        plat::FileClose(h_);
        h_ = 0;
    }
    // Lets go after ms milliseconds, from another thread.
    std::thread ReleaseAfter(int ms) {
        return std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            Release();
        });
    }

private:
    plat::FileHandle h_;
};

// Records what the open-wait notifier is told while it lives.
class WaitLog {
public:
    WaitLog() {
        dbf::SetOpenWaitNotifier([this](const std::string& path) { paths.push_back(path); });
    }
    ~WaitLog() { dbf::SetOpenWaitNotifier(nullptr); }
    std::vector<std::string> paths;
};

// The count check waits for a table another program holds, as the scan's
// open does: the notifier is told once, and the repair is written once the
// holder lets go. A wait given up raises OpenWaitCancelled with nothing
// written, and the wait's end is heard either way.
TEST(HeldFiles, TheCountCheckWaitsForAHeldTableAndCanBeGivenUp) {
    TempDir dir;
    TableBuilder b;
    b.Field("NAME", 'C', 4).Record({"Ann"}).Record({"Bob"}).RecCount(5);
    b.Write(dir.File("t.dbf"));
    const std::string before = ReadFileBytes(dir.File("t.dbf"));
    int pauses = 0, ended = 0;
    const dbf::OpenWaitPause previous = dbf::SetOpenWaitPause(
        {[&](std::uint32_t) { return ++pauses < 3; }, [&] { ++ended; }});
    {
        Holder other(dir.File("t.dbf"));
        ASSERT_TRUE(other.Holds());
        WaitLog log;
        EXPECT_THROW(dbf::CheckRecordCount(dir.File("t"), true), dbf::OpenWaitCancelled);
        EXPECT_EQ(pauses, 3);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(log.paths, std::vector<std::string>{dir.File("t.dbf")});
        EXPECT_EQ(dbf::CountTable, nullptr);
    }
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), before);
    dbf::SetOpenWaitPause(previous);
    {
        Holder other(dir.File("t.dbf"));
        ASSERT_TRUE(other.Holds());
        WaitLog log;
        std::thread release = other.ReleaseAfter(300);
        EXPECT_EQ(dbf::RepairRecordCount(dir.File("t")), dbf::CountRepair::Written);
        release.join();
        EXPECT_EQ(log.paths, std::vector<std::string>{dir.File("t.dbf")}) << "told once";
    }
    const std::string after = ReadFileBytes(dir.File("t.dbf"));
    EXPECT_EQ(after.substr(4, 4), testsupport::Le32(2));
    for (std::size_t off : testsupport::DiffOffsets(before, after)) EXPECT_TRUE(off >= 1 && off <= 7) << off;
}

// Only a held file is waited for. A .dbf that is gone ends the waiting open
// at once; a .dbt that is no regular file (a folder, a fifo) is no memo file:
// the table opens without it, and the memo fields read as block numbers.
TEST(HeldFiles, OnlyAHeldFileIsWaitedFor) {
    TempDir dir;
    WaitLog log;
    TDBF_Data gone(dir.File("gone"), "r", dbf::kRetryForever, true, true);
    EXPECT_LE(gone.FHandle, 0);
    EXPECT_NE(gone.FTableFailure, plat::OpenFailure::Held);
    TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
        .Record({"Ann", "         1"}).Write(dir.File("d.dbf"));
    std::filesystem::create_directory(dir.File("d.dbt"));
    std::vector<std::string> bases = {"d"};
#ifndef _WIN32
    TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
        .Record({"Ann", "         1"}).Write(dir.File("f.dbf"));
    ASSERT_EQ(mkfifo(dir.File("f.dbt").c_str(), 0644), 0);
    bases.push_back("f");
#endif
    for (const std::string& base : bases) {
        SCOPED_TRACE(base);
        const std::string before = ReadFileBytes(dir.File(base + ".dbf"));
        TDBF_Data t(dir.File(base), "r", dbf::kRetryForever, true, true);
        ASSERT_GT(t.FHandle, 0);
        EXPECT_LE(t.FMemoHandle, 0);
        EXPECT_TRUE(t.MemoAsRequired());
        t.AsText = true;
        t.First(true);
        EXPECT_EQ(t.GetValue(1).Text(), "1");
        t.Close();
        EXPECT_EQ(ReadFileBytes(dir.File(base + ".dbf")), before);
    }
    EXPECT_TRUE(log.paths.empty()) << "nothing was waited for";
}

TEST(HeldFiles, AHeldMemoFileFailsTheOpenAndLeavesTheTableFree) {
    TempDir dir;
    WriteMemoTable(dir);
    Holder memo(dir.File("t.dbt"));
    ASSERT_TRUE(memo.Holds());
    WaitLog log;
    TDBF_Data t(dir.File("t"), "r", dbf::kRetryOnce, true, true);
    EXPECT_LE(t.FHandle, 0);
    EXPECT_LE(t.FMemoHandle, 0);
    EXPECT_TRUE(log.paths.empty()) << "one attempt waits for nothing";
    Holder table(dir.File("t.dbf"));
    EXPECT_TRUE(table.Holds()) << "the failed open does not keep the .dbf";
    table.Release();

    // A count check reads only the header: a held memo file does not disturb it.
    EXPECT_FALSE(dbf::CheckRecordCount(dir.File("t"), false));
    EXPECT_EQ(dbf::CountInfo.SizeCount, 2u);
}

TEST(HeldFiles, AMissingMemoFileStillReadsBlockNumbers) {
    TempDir dir;
    WriteMemoTable(dir);
    std::remove(dir.File("t.dbt").c_str());
    TDBF_Data t(dir.File("t"), "r", dbf::kRetryOnce, true, true);
    ASSERT_GT(t.FHandle, 0);
    t.AsText = true;
    t.First(true);
    EXPECT_EQ(t.GetValue(1).Text(), "1");
}

// The waiting open goes on until the holder lets go, is told once, and then
// reads the memo texts.
TEST(HeldFiles, RetryForeverWaitsForEachFileAndTellsOnce) {
    for (const char* held : {"t.dbt", "t.dbf"}) {
        SCOPED_TRACE(held);
        TempDir dir;
        WriteMemoTable(dir);
        Holder holder(dir.File(held));
        ASSERT_TRUE(holder.Holds());
        WaitLog log;
        std::thread release = holder.ReleaseAfter(300);
        TDBF_Data t(dir.File("t"), "r", dbf::kRetryForever, true, true);
        release.join();
        ASSERT_GT(t.FHandle, 0);
        ASSERT_GT(t.FMemoHandle, 0);
        EXPECT_EQ(log.paths, std::vector<std::string>{dir.File(held)});
        t.AsText = true;
        t.First(true);
        t.Next(true);
        EXPECT_EQ(t.GetValue(1).Text(), "bad\x01");
    }
}

TEST(HeldFiles, CountedRetriesTellOnlyBeforeASecondAttempt) {
    TempDir dir;
    WriteMemoTable(dir);
    Holder memo(dir.File("t.dbt"));
    for (std::uint32_t count : {1u, 3u}) {
        WaitLog log;
        TDBF_Data t(dir.File("t"), "r", dbf::kRetryOnce, true, true);
        t.RetryCount = count;
        EXPECT_FALSE(t.OpenTable(dir.File("t"), "r", dbf::kRetryCount, true, true));
        EXPECT_EQ(log.paths.size(), count == 1 ? 0u : 1u) << count;
    }
}

class FailingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        WriteMemoTable(dir_);
        dbf_ = ReadFileBytes(dir_.File("t.dbf"));
        dbt_ = ReadFileBytes(dir_.File("t.dbt"));
    }
    void TearDown() override { plat::ClearFileFaults(); }
    // Neither file changed, and neither is held any more.
    void ExpectUntouchedAndFree() {
        plat::ClearFileFaults();
        EXPECT_EQ(ReadFileBytes(dir_.File("t.dbf")), dbf_);
        EXPECT_EQ(ReadFileBytes(dir_.File("t.dbt")), dbt_);
        EXPECT_TRUE(Holder(dir_.File("t.dbf")).Holds());
        EXPECT_TRUE(Holder(dir_.File("t.dbt")).Holds());
    }
    static std::string MessageOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const plat::IoError& e) {
            return e.what();
        }
        return {};
    }
    TempDir dir_;
    std::string dbf_, dbt_;
};

TEST_F(FailingFiles, FailedReadsRaiseWithAndWithoutReadAhead) {
    const std::uint64_t record2 = TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10).ComputedHeaderLen() + 15;
    struct Case {
        const char* file;
        std::uint64_t from;
        std::uint32_t readAhead;
    } cases[] = {
        {"t.dbf", record2, 0}, {"t.dbf", record2, 1 << 16}, {"t.dbt", 1024, 0}, {"t.dbt", 1024, 1 << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " read-ahead " + std::to_string(c.readAhead));
        TDBF_Data t(dir_.File("t"), "r", dbf::kRetryOnce, true, true);
        ASSERT_GT(t.FHandle, 0);
        t.ReadAheadSize = c.readAhead;
        t.AsText = true;
        plat::InjectFileFault(dir_.File(c.file), plat::FaultKind::Read, c.from, EIO);
        const std::string msg = MessageOf([&] {
            for (t.First(true); !t.Eof(); t.Next(true)) t.GetValue(1);
        });
        EXPECT_NE(msg.find(dir_.File(c.file)), std::string::npos) << msg;
        t.Close();
        ExpectUntouchedAndFree();
    }
}

// A read that fails while the table is being opened (the header, the
// descriptors) raises and lets both files go, from the constructor and from
// a reopen alike.
TEST_F(FailingFiles, AReadFailingDuringTheOpenLeavesNoFileHeld) {
    for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{32}}) {
        SCOPED_TRACE("fault from " + std::to_string(from));
        plat::InjectFileFault(dir_.File("t.dbf"), plat::FaultKind::Read, from, EIO);
        EXPECT_THROW(TDBF_Data(dir_.File("t"), "rw", dbf::kRetryOnce, true, true), plat::IoError);
        ExpectUntouchedAndFree();

        TDBF_Data t(dir_.File("t"), "r", dbf::kRetryOnce, true, true);
        ASSERT_GT(t.FHandle, 0);
        t.Close();
        plat::InjectFileFault(dir_.File("t.dbf"), plat::FaultKind::Read, from, EIO);
        EXPECT_THROW(t.OpenTable(dir_.File("t"), "rw", dbf::kRetryOnce, true, true), plat::IoError);
        EXPECT_LE(t.FHandle, 0);
        EXPECT_LE(t.FMemoHandle, 0);
        ExpectUntouchedAndFree();
    }
}

TEST_F(FailingFiles, FailedRecordMemoAndHeaderWritesRaise) {
    struct Case {
        const char* what;
        const char* file;
        plat::FaultKind kind;
        std::function<void(TDBF_Data&)> action;
    } cases[] = {
        {"record", "t.dbf", plat::FaultKind::Write, [](TDBF_Data& t) { t.WriteRecord(true, false); }},
        {"memo", "t.dbt", plat::FaultKind::Write, [](TDBF_Data& t) { t.SetValue(1, plat::Variant("new")); }},
        {"header at Close", "t.dbf", plat::FaultKind::Write, [](TDBF_Data& t) { t.Close(); }},
        {"flush of the table at Close", "t.dbf", plat::FaultKind::Flush, [](TDBF_Data& t) { t.Close(); }},
        {"flush of the memo at Close", "t.dbt", plat::FaultKind::Flush, [](TDBF_Data& t) { t.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDBF_Data t(dir_.File("t"), "rw", dbf::kRetryOnce, true, true);
        ASSERT_GT(t.FMemoHandle, 0);
        t.First(true);
        const dbf::ar_buf buffer = t.FBuffer;
        plat::InjectFileFault(dir_.File(c.file), c.kind, 0, ENOSPC);
        const std::string msg = MessageOf([&] { c.action(t); });
        EXPECT_NE(msg.find(dir_.File(c.file)), std::string::npos) << msg;
        if (!t.FBuffer.empty()) {
            EXPECT_EQ(t.FBuffer, buffer) << "a memo that was not stored is not referenced";
        }
        if (c.kind == plat::FaultKind::Flush) {
            // The header reached the file before the flush failed; only its date changed.
            plat::ClearFileFaults();
            EXPECT_EQ(t.FHandle, 0);
            std::string expected = dbf_;
            expected.replace(1, 3, readsupport::TodayStamp());
            EXPECT_EQ(ReadFileBytes(dir_.File("t.dbf")), expected);
            dbf_ = expected;
        } else {
            t.CloseWithoutWriting();
        }
        ExpectUntouchedAndFree();
    }
}

}  // namespace
