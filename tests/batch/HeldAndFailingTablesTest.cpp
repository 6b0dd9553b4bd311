// Batch runs over tables whose memo file another program holds, and over
// tables whose reads fail: the run waits and says so once, checks the memo
// texts once it can, and a read failure ends the run like a missing table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/batch/BatchRun.h"
#include "batch/BatchProcess.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/Text1251.h"
#include "support/LockHolder.h"
#include "support/TableBuilder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using batchtest::BatchSandbox;
using batchtest::RunResult;
#ifndef _WIN32
using testsupport::LockHolder;
#endif
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::WriteFileBytes;

namespace {

// Record 2's memo holds a control byte; its block numbers alone are sound.
void WriteMemoTable(const std::string& base) {
    TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
        .Record({"Ann", "         1"}).Record({"Bob", "         2"}).Write(base + ".dbf");
    MemoBuilder(2).Standard(1, "first").Standard(2, "bad\x01").Write(base + ".dbt");
}

TEST(HeldTables, AHeldMemoFileIsWaitedForAndItsTextsAreChecked) {
    BatchSandbox box;
    WriteMemoTable(box.File("memo"));
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Write(box.File("plain.dbf"));
    const auto before = box.Tables();
    WriteFileBytes(box.File("tables.lst"), "memo\nplain\n");

    plat::FileHandle holder = plat::FileOpenExclusive(box.File("memo.dbt"), plat::FileAccess::Read);
    ASSERT_GT(holder, 0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        plat::FileClose(holder);
    });
    const RunResult r = box.Run({"-t", "tables.lst"});
    release.join();

    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string err = r.err;
    std::erase(err, '\r');  // Windows writes standard error in text mode
#ifdef _WIN32
    // Redirected, standard error is in the console's output code page: only
    // the ASCII parts are the same everywhere.
    EXPECT_EQ(err.rfind("dbfcheck: ", 0), 0u) << err;
    EXPECT_NE(err.find(" memo.dbt: "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line, once: " << err;
#else
    // In the terminal's encoding, UTF-8.
    EXPECT_EQ(err, "dbfcheck: ожидание memo.dbt: файл занят другой программой\n") << "one line, once";
#endif
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[memo] Error\r\n[plain] OK\r\n");
    auto after = box.Tables();
    after.erase(box.File("tables.lst"));
    EXPECT_EQ(after, before);
}

// In process, so that the injection seam reaches the reads: a read that fails
// past the first records ends the run with the I/O error, and result.txt
// holds everything up to the failing table's prefix.
TEST(FailingTables, AFailingReadEndsTheRunAsAMissingTableDoes) {
    testsupport::TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    TableBuilder ok;
    ok.Field("NAME", 'C', 4).Record({"Ann"});
    ok.Write("ok.dbf");
    TableBuilder big;
    big.Field("NAME", 'C', 4);
    for (int i = 0; i < 200; ++i) big.Record({"Ann"});
    big.Record({"B\x01"});  // the only fault lies past the failing offset
    big.Write("big.dbf");
    WriteFileBytes("tables.lst", "ok\nbig\nok\n");
    const std::string okBytes = ReadFileBytes("ok.dbf"), bigBytes = ReadFileBytes("big.dbf");

    plat::InjectFileFault("big.dbf", plat::FaultKind::Read, big.ComputedHeaderLen() + 100 * 5, EIO);
    std::string message;
    try {
        RunBatch("tables.lst");
    } catch (const plat::IoError& e) {
        message = e.what();
    }
    plat::ClearFileFaults();
    EXPECT_NE(message.find("big.dbf"), std::string::npos) << message;
    EXPECT_NE(message.find(plat::Win1251("ошибка ввода-вывода").view()), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes("result.txt"), "[ok] OK\r\n[big] ");
    EXPECT_EQ(ReadFileBytes("ok.dbf"), okBytes);
    EXPECT_EQ(ReadFileBytes("big.dbf"), bigBytes);
    std::filesystem::current_path(previous);
}


#ifndef _WIN32

// A table the user may only read is checked like any other: the size query
// needs no write access and the check writes nothing. Mode 0444, and run as
// a user without write access when the tests run as root.
TEST(ReadOnlyTables, AreCheckedInTheBatchRun) {
    for (bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "as nobody" : "as this user");
        if (asNobody && geteuid() != 0) continue;  // the mode alone bites already
        BatchSandbox box;
        box.OpenToEveryone();
        WriteMemoTable(box.File("memo"));
        TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Write(box.File("plain.dbf"));
        TableBuilder count;
        count.Field("NAME", 'C', 4).Record({"Ann"}).RecCount(3);
        count.Write(box.File("count.dbf"));
        for (const char* f : {"memo.dbf", "memo.dbt", "plain.dbf", "count.dbf"}) chmod(box.File(f).c_str(), 0444);
        WriteFileBytes(box.File("tables.lst"), "memo\nplain\ncount\n");
        chmod(box.File("tables.lst").c_str(), 0444);
        const auto before = box.Tables();
        if (asNobody)
            box.BeforeExec = [] {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
            };
        const RunResult r = box.Run({"-t", "tables.lst"});
        ASSERT_NE(r.exitCode, 125) << "cannot become nobody";
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFileBytes(box.ResultPath()),
                  "[memo] Error\r\n[plain] OK\r\n[count] " +
                      plat::Win1251("  В базе данных несоответствие количества строк.\r\n"
                                    "  Его полная проверка не может быть произведена.\r\n\r\n")
                          .str() +
                      "OK\r\n");
        EXPECT_EQ(box.Tables(), before);
    }
}

// Another program holds the table with either kind of lock at the moment of
// the count check: the run waits, says so once, and checks the table once
// the holder lets go.
TEST(HeldTables, ATableHeldAtTheCountCheckIsWaitedFor) {
    for (auto kind : {LockHolder::Kind::Flock, LockHolder::Kind::Lockf}) {
        SCOPED_TRACE(kind == LockHolder::Kind::Flock ? "flock" : "lockf");
        BatchSandbox box;
        WriteMemoTable(box.File("memo"));
        WriteFileBytes(box.File("tables.lst"), "memo\n");
        const auto before = box.Tables();
        LockHolder other(box.File("memo.dbf"), kind);
        ASSERT_TRUE(other.Holds());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            other.Release();
        });
        const RunResult r = box.Run({"-t", "tables.lst"});
        release.join();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "dbfcheck: ожидание memo.dbf: файл занят другой программой\n") << "one line, once";
        EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[memo] Error\r\n");
        EXPECT_EQ(box.Tables(), before);
    }
}

// Ctrl+C during the wait ends the run; result.txt holds what it held, the
// prefix of the table waited for, and no byte of the table changed.
TEST(HeldTables, CtrlCEndsTheWait) {
    BatchSandbox box;
    WriteMemoTable(box.File("memo"));
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Write(box.File("plain.dbf"));
    WriteFileBytes(box.File("tables.lst"), "plain\nmemo\nplain\n");
    const auto before = box.Tables();
    LockHolder other(box.File("memo.dbt"), LockHolder::Kind::Lockf);
    ASSERT_TRUE(other.Holds());
    const std::string pidFile = box.File("pid");
    box.BeforeExec = [pidFile] {
        const std::string pid = std::to_string(getpid());
        const int fd = open(pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) _exit(124);
        close(fd);
    };
    std::thread interrupt([&] {
        for (int i = 0; i < 1000; ++i) {
            if (testsupport::PathExists(box.ResultPath()) &&
                ReadFileBytes(box.ResultPath()).find("[memo] ") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(std::stoi(ReadFileBytes(pidFile)), SIGINT);
    });
    const RunResult r = box.Run({"-t", "tables.lst"});
    interrupt.join();
    EXPECT_EQ(r.exitCode, -1) << "ended by the signal";
    EXPECT_EQ(r.err, "dbfcheck: ожидание memo.dbt: файл занят другой программой\n");
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[plain] OK\r\n[memo] ");
    auto after = box.Tables();
    after.erase(pidFile);
    EXPECT_EQ(after, before);
}

// A fifo, a folder or a device named as a memo file is no memo file, and
// one named as a table is a table that is not there: nothing waits for a
// peer, the run ends as for a missing table.
TEST(NoFiles, FifosFoldersAndDevicesDoNotHoldTheRun) {
    BatchSandbox box;
    for (const char* base : {"fifomemo", "dirmemo", "nullmemo"})
        TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
            .Record({"Ann", "         1"}).Write(box.File(std::string(base) + ".dbf"));
    ASSERT_EQ(mkfifo(box.File("fifomemo.dbt").c_str(), 0644), 0);
    std::filesystem::create_directory(box.File("dirmemo.dbt"));
    ASSERT_EQ(symlink("/dev/zero", box.File("nullmemo.dbt").c_str()), 0);
    ASSERT_EQ(mkfifo(box.File("fifo.dbf").c_str(), 0644), 0);
    WriteFileBytes(box.File("tables.lst"), "fifomemo\ndirmemo\nnullmemo\nfifo\n");
    const auto before = box.Tables();
    const RunResult r = box.Run({"-t", "tables.lst"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("fifo.dbf"), std::string::npos) << r.err;
    const std::string result = ReadFileBytes(box.ResultPath());
    // The memo tables' verdicts are the checker's; each has one, in order.
    std::size_t at = 0;
    for (const char* base : {"fifomemo", "dirmemo", "nullmemo"}) {
        const std::string prefix = "[" + std::string(base) + "] ";
        ASSERT_EQ(result.compare(at, prefix.size(), prefix), 0) << result;
        at = result.find("\r\n[", at);
        ASSERT_NE(at, std::string::npos) << result;
        at += 2;
    }
    EXPECT_EQ(result.substr(at), "[fifo] ");
    EXPECT_EQ(box.Tables(), before);
}

// A memo reference to 2.5 GB without a 0x1A, in a sparse memo file: the
// standard layout's zero bytes settle the verdict at the first byte, so the
// rest is never read; the extended layout's chain of one block linked to
// itself (as many blocks as the file holds) is followed piece by piece and
// never held whole. Either run stays well below 1 GB resident (they took
// over 7 and 4 GB).
TEST(HugeMemos, AreNotReadBeyondTheirVerdictNorHeldWhole) {
    constexpr std::uint64_t kRun = 2'500'000'000ull;
    struct Case {
        const char* name;
        bool extended;
        std::string data;  // the first block's data bytes
        const char* verdict;
    };
    const Case cases[] = {
        {"standard zeros", false, "", "Error"},
        {"extended zeros", true, "", "OK"},  // the 0x00 fill is trimmed away
        {"extended text", true, "abc", "Error"},  // then the fill of the next round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchSandbox box;
        if (c.extended) {
            TableBuilder().Version(0xFF).Field("NAME", 'C', 4).Field("NOTE", 'M', 10, 0, 4)
                .Record({"Ann ", std::string("\x01\0\0\0", 4)}).Write(box.File("huge.dbf"));
            MemoBuilder(1).ExtendedBlock(1, c.data, 1).Write(box.File("huge.dbt"));
        } else {
            TableBuilder().Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
                .Record({"Ann", "         1"}).Write(box.File("huge.dbf"));
            std::string dbt = MemoBuilder(2).Bytes();
            dbt.resize(512, '\0');
            WriteFileBytes(box.File("huge.dbt"), dbt);
        }
        std::filesystem::resize_file(box.File("huge.dbt"), 512 + kRun);  // sparse
        TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Write(box.File("plain.dbf"));
        WriteFileBytes(box.File("tables.lst"), "huge\nplain\n");
        const std::string dbfBefore = ReadFileBytes(box.File("huge.dbf"));
        std::string dbtHead(1024, '\0');
        {
            std::ifstream in(box.File("huge.dbt"), std::ios::binary);
            in.read(dbtHead.data(), static_cast<std::streamsize>(dbtHead.size()));
        }
        const RunResult r = box.Run({"-t", "tables.lst"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The peak resident size of the runs so far (an address-space limit
        // would keep a sanitizer's shadow memory out as well).
        rusage usage {};
        ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
        EXPECT_LT(usage.ru_maxrss, 1L << 20) << "kB";
        EXPECT_EQ(ReadFileBytes(box.ResultPath()), std::string("[huge] ") + c.verdict + "\r\n[plain] OK\r\n");
        EXPECT_EQ(ReadFileBytes(box.File("huge.dbf")), dbfBefore);
        // The memo file: its written part as it was, its size unchanged (the
        // rest is a hole of zeros that a write would have filled).
        std::string dbtHeadAfter(1024, '\0');
        {
            std::ifstream in(box.File("huge.dbt"), std::ios::binary);
            in.read(dbtHeadAfter.data(), static_cast<std::streamsize>(dbtHeadAfter.size()));
        }
        EXPECT_EQ(dbtHeadAfter, dbtHead);
        EXPECT_EQ(std::filesystem::file_size(box.File("huge.dbt")), 512 + kRun);
        struct stat st {};
        ASSERT_EQ(stat(box.File("huge.dbt").c_str(), &st), 0);
        EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20) << "still a sparse file: nothing written";
    }
}

#endif  // !_WIN32

}  // namespace
