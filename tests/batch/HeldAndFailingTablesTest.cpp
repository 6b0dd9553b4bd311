// Batch runs over tables whose memo file another program holds, and over
// tables whose reads fail: the run waits and says so once, checks the memo
// texts once it can, and a read failure ends the run like a missing table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/BatchRun.h"
#include "batch/BatchProcess.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/Text1251.h"
#include "support/TableBuilder.h"

using batchtest::BatchSandbox;
using batchtest::RunResult;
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

}  // namespace
