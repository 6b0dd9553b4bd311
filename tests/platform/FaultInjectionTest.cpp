// Failing reads, writes and flushes: the handles raise IoError naming the
// file, the offset and the reason, and a refused write leaves the file as it
// was. Faults come from the injection seam, so the same cases run on every
// system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text1251.h"
#include "platform/TextFile.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Gives each test two files of 200 bytes, so that a fault set on path_ can be checked against
// other_, which has none. Faults are set by path and not on a handle, so TearDown clears them even
// when a test stops early at an ASSERT; otherwise they could reach the next test.
class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("t.dbf");
        other_ = dir_.File("other.dbf");
        WriteFileBytes(path_, std::string(200, 'a'));
        WriteFileBytes(other_, std::string(200, 'b'));
    }
    void TearDown() override { ClearFileFaults(); }

    // The message of the IoError that f raises; empty when it raises none.
    template <typename F>
    static std::string ErrorOf(F f) {
        // Only IoError becomes a message. An exception of another type passes through and fails
        // the test, so it can't be mistaken for the injected fault.
        try {
            f();
        } catch (const IoError& e) {
            return e.what();
        }
        return {};
    }

    TempDir dir_;
    std::string path_, other_;
};

TEST_F(FaultInjection, ReadsFailFromTheOffsetOn) {
    InjectFileFault(path_, FaultKind::Read, 100, EIO);
    FileHandle h = FileOpenExclusive(path_, FileAccess::Read);
    FileHandle o = FileOpenExclusive(other_, FileAccess::Read);
    ASSERT_GT(h, 0);
    char buf[300];
    struct Case {
        std::uint64_t offset;
        std::int64_t count;
        bool fails;
    } cases[] = {
        {0, 100, false},   // ends just before the fault
        {99, 2, true},     // touches byte 100
        {150, 10, true},
        {0, 300, true},    // a window over the whole file
    };
    for (const Case& c : cases) {
        const std::string msg = ErrorOf([&] { FileReadAt(h, c.offset, buf, c.count); });
        EXPECT_EQ(!msg.empty(), c.fails) << c.offset << "+" << c.count;
        if (c.fails) {
            EXPECT_NE(msg.find(path_), std::string::npos) << msg;
            // The error names the first byte that could not be read, not the start of the request:
            // 99+2 and 0+300 both report 100, while 150+10 starts beyond the fault and reports
            // 150.
            const std::string at = std::to_string(std::max<std::uint64_t>(c.offset, 100));
            // The messages are Windows-1251 text, so the Russian literals are converted before the
            // search; the raw literals would not match.
            EXPECT_NE(msg.find("(" + Win1251("смещение").str() + " " + at + ")"), std::string::npos) << msg;
            EXPECT_NE(msg.find(Win1251("ошибка ввода-вывода").view()), std::string::npos) << msg;
        }
    }
    // The filler shows which bytes the failed call wrote: of the 20 requested from offset 90, ten
    // arrive and the last ten keep their 'q'.
    std::fill(buf, buf + 20, 'q');
    EXPECT_THROW(FileReadAt(h, 90, buf, 20), IoError);
    EXPECT_EQ(std::string(buf, 20), std::string(10, 'a') + std::string(10, 'q'))
        << "the bytes before the bad offset arrive, as from a disk";
    // The reads so far were positional and left the handle at 0, so these 100 bytes end just
    // before the fault and the next single byte is the faulty one.
    EXPECT_EQ(FileRead(h, buf, 100), 100) << "sequential reads before the offset";
    EXPECT_FALSE(ErrorOf([&] { FileRead(h, buf, 1); }).empty()) << "and at it";
    EXPECT_EQ(FileReadAt(o, 0, buf, 300), 200) << "another file reads on";
    ClearFileFaults();
    // The same handle now reads the whole file, so a fault is looked up at each call and not fixed
    // when the file is opened.
    EXPECT_EQ(FileReadAt(h, 0, buf, 300), 200);
    FileClose(h);
    FileClose(o);
}

TEST_F(FaultInjection, AReadPastTheEndTouchesNoBytesThere) {
    // The fault sits exactly at the file's size. The request spans offsets 150 to 249, but the
    // file has bytes only up to 199, so the faulty offset is never reached.
    InjectFileFault(path_, FaultKind::Read, 200, EIO);
    FileHandle h = FileOpenExclusive(path_, FileAccess::Read);
    char buf[100];
    EXPECT_EQ(FileReadAt(h, 150, buf, 100), 50) << "a short read at the end stays a short read";
    FileClose(h);
}

TEST_F(FaultInjection, RefusedWritesAndFlushesRaiseAndChangeNothing) {
    InjectFileFault(path_, FaultKind::Write, 50, ENOSPC);
    FileHandle h = FileOpenExclusive(path_, FileAccess::ReadWrite);
    ASSERT_GT(h, 0);
    EXPECT_EQ(FileWriteAt(h, 0, "xy", 2), 2);
    // Offset 49 straddles the fault: its first byte lands and the second is refused. Offset 120
    // lies wholly beyond it, and 200 would lengthen the file.
    for (std::uint64_t at : {49u, 120u, 200u}) {
        const std::string msg = ErrorOf([&] { FileWriteAt(h, at, "zz", 2); });
        EXPECT_NE(msg.find(path_), std::string::npos) << at << ": " << msg;
        EXPECT_NE(msg.find(Win1251("нет места на диске").view()), std::string::npos) << msg;
    }
    // FileWrite takes its offset from the handle's position, so the seek brings the sequential
    // path into the faulty range too.
    FileSeek(h, 60, SeekOrigin::Begin);
    EXPECT_FALSE(ErrorOf([&] { FileWrite(h, "q", 1); }).empty());
    EXPECT_TRUE(ErrorOf([&] { FileFlush(h); }).empty()) << "only writes were made to fail";
    InjectFileFault(path_, FaultKind::Flush, 0, EIO);
    const std::string msg = ErrorOf([&] { FileFlush(h); });
    EXPECT_NE(msg.find(path_), std::string::npos) << msg;
    EXPECT_NE(msg.find(Win1251("ошибка ввода-вывода").view()), std::string::npos) << msg;
    FileClose(h);
    // The lengths add up to the old 200: "xy" at 0 and 1, 47 old bytes up to 48, the "z" that
    // landed at 49, then 150 old bytes. The write at 200 added nothing.
    EXPECT_EQ(ReadFileBytes(path_), "xy" + std::string(47, 'a') + "z" + std::string(150, 'a'))
        << "only the bytes before the offset landed";
}

TEST_F(FaultInjection, PathsMatchInAnySpelling) {
    // This names the same file as path_ with a different string, so comparing the raw text of the
    // paths would miss the fault.
    const std::string dotted = dir_.Path() + "/./t.dbf";
    InjectFileFault(dotted, FaultKind::Read, 0, EIO);
    FileHandle h = FileOpenExclusive(path_, FileAccess::Read);
    char buf[4];
    EXPECT_THROW(FileReadAt(h, 0, buf, 4), IoError);
    FileClose(h);
}

}  // namespace

TEST(IoErrorMessage, NamesActionFileOffsetAndReasonInRussian) {
    struct Case {
        IoAction action;
        IoReason reason;
        std::optional<std::uint64_t> offset;
        std::string expected;
    } cases[] = {
        {IoAction::Read, IoReason::Errno(EIO), 4096,
         "Ошибка чтения файла \"T.DBF\" (смещение 4096): ошибка ввода-вывода"},
        {IoAction::Write, IoReason::Errno(ENOSPC), 10,
         "Ошибка записи в файл \"T.DBF\" (смещение 10): нет места на диске"},
        {IoAction::Open, IoReason::Of(IoReason::Source::InUse), std::nullopt,
         "Не удаётся открыть файл \"T.DBF\": файл занят другой программой"},
        {IoAction::Flush, IoReason::Errno(99999), std::nullopt,
         "Ошибка записи на диск файла \"T.DBF\": системная ошибка 99999"},
    };
    // The path is marked in the message and read back whole.
    for (const Case& c : cases) {
        const std::string message = IoErrorMessage("T.DBF", c.action, c.reason, c.offset);
        EXPECT_NE(message.find(PathInMessage("T.DBF")), std::string::npos);
        EXPECT_EQ(MessageToUtf8(message), c.expected);
    }
}

// The messages that reach an error box or standard error, from their real
// sources: Russian, naming the file or the text.
TEST(ErrorMessages, AreRussianAndNameTheirSubject) {
    TempDir dir;
    const std::string missing = dir.File("none.lst");
    auto messageOf = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const PlatformError& e) {
            return e.what();
        }
        return "no error";
    };
    struct Case {
        std::function<void()> raise;
        std::string expected;
    } cases[] = {
        {[] { EncodeDate(2024, 2, 30); }, Win1251("Недопустимая дата: год 2024, месяц 2, день 30").str()},
        {[&] { TextReader r; r.Open(missing); },
         Win1251("Не удаётся открыть файл \"").str() + PathInMessage(missing) + Win1251("\": файл не найден").str()},
        {[&] { FileSizeShared(missing); },
         Win1251("Не удаётся открыть файл \"").str() + PathInMessage(missing) + Win1251("\": файл не найден").str()},
    };
    for (const Case& c : cases) {
        const std::string m = messageOf(c.raise);
        EXPECT_EQ(m, c.expected);
    }
}
