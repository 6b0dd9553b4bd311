// CheckRecordCount: header count against file size, and the header repair.
#include <gtest/gtest.h>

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

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Errors.h"
#include "support/TableBuilder.h"

using namespace dbf;
using readsupport::TodayStamp;
using testsupport::DiffOffsets;
using testsupport::Le32;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Two fields, record length 7, ten records.
TableBuilder TenRecords() {
    TableBuilder b;
    b.Date(1, 2, 3).Field("A", 'C', 4).Field("B", 'N', 2);
    for (int i = 0; i < 10; ++i) b.Record({"r" + std::to_string(i), std::to_string(i)});
    return b;
}

// Another program that has a file open for reading and lets others read and
// write it too: on Windows an open sharing reading and writing, elsewhere a
// shared lock. Such a reader keeps exclusive opens out, but not the shared
// size query.
class SharingReader {
public:
    explicit SharingReader(const std::string& path) {
#ifdef _WIN32
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        holds_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = open(path.c_str(), O_RDONLY);
        holds_ = fd_ >= 0 && flock(fd_, LOCK_SH | LOCK_NB) == 0;
#endif
    }
    ~SharingReader() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (fd_ >= 0) close(fd_);
#endif
    }
    SharingReader(const SharingReader&) = delete;
    SharingReader& operator=(const SharingReader&) = delete;
    bool Holds() const { return holds_; }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool holds_ = false;
};

// The names of the entries of a folder.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(RecordCount, CountFromFileSize) {
    struct Case {
        const char* what;
        std::uint32_t headerCount;
        bool marker;
        std::string tail;  // bytes after the records (and the marker)
        bool mismatch;
    };
    const Case cases[] = {
        {"exact with marker", 10, true, "", false},
        {"header one too high", 11, true, "", true},
        {"header one too low", 9, true, "", true},
        {"no marker", 10, false, "", false},
        {"partial last record", 10, false, "abc", false},
        {"marker and a partial record", 10, true, "abcde", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TableBuilder b = TenRecords();
        b.RecCount(c.headerCount);
        if (!c.marker) b.NoEofMarker();
        const std::string file = b.Bytes() + c.tail;
        WriteFileBytes(dir.File("t.dbf"), file);
        EXPECT_EQ(CheckRecordCount(dir.File("t"), false), c.mismatch) << c.what;
        EXPECT_EQ(CountInfo.Mismatch, c.mismatch) << c.what;
        EXPECT_EQ(CountInfo.SizeCount, 10u) << c.what;
        EXPECT_EQ(CountInfo.NumFields, 2) << c.what;
        EXPECT_EQ(CountInfo.RecLen, 7) << c.what;
        EXPECT_EQ(CountInfo.HeaderLen, b.ComputedHeaderLen()) << c.what;
        EXPECT_EQ(CountInfo.BaseName, dir.File("t")) << c.what;
        EXPECT_EQ(CountTable, nullptr);
        EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), file) << c.what;  // no repair: nothing written
    }
}

TEST(RecordCount, FileShorterThanItsHeaderCountsZero) {
    TempDir dir;
    TableBuilder b = TenRecords();
    b.HeaderLen(60000);
    b.Write(dir.File("t.dbf"));
    EXPECT_TRUE(CheckRecordCount(dir.File("t"), false));
    EXPECT_EQ(CountInfo.SizeCount, 0u);
}

// A record length of 0 gives no derivable count: SizeCount 0, and a repair
// writes nothing.
TEST(RecordCount, RecordLengthZero) {
    TempDir dir;
    TableBuilder b = TenRecords();
    b.RecLen(0);
    const std::string file = b.Bytes();
    WriteFileBytes(dir.File("t.dbf"), file);
    EXPECT_TRUE(CheckRecordCount(dir.File("t"), true));
    EXPECT_EQ(CountInfo.SizeCount, 0u);
    EXPECT_EQ(CountInfo.RecLen, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), file);

    b.RecCount(0);
    WriteFileBytes(dir.File("t.dbf"), b.Bytes());
    EXPECT_FALSE(CheckRecordCount(dir.File("t"), false));
}

TEST(RecordCount, RepairWritesCountAndDateOnly) {
    TempDir dir;
    TableBuilder b = TenRecords();
    b.RecCount(13);
    b.Field("M", 'M', 10);  // only for the .dbt to be opened along; not part of the records
    const std::string file = b.Bytes() + std::string(3, 'p');
    WriteFileBytes(dir.File("t.dbf"), file);
    MemoBuilder(2).Standard(1, "m").Write(dir.File("t.dbt"));
    const std::string dbt = ReadFileBytes(dir.File("t.dbt"));
    const std::uint32_t expected = static_cast<std::uint32_t>((file.size() - b.ComputedHeaderLen()) / b.ComputedRecLen());

    EXPECT_TRUE(CheckRecordCount(dir.File("t"), true));
    EXPECT_EQ(CountTable, nullptr);
    const std::string now = ReadFileBytes(dir.File("t.dbf"));
    EXPECT_EQ(now.substr(4, 4), Le32(expected));
    EXPECT_EQ(now.substr(1, 3), TodayStamp());
    for (std::size_t off : DiffOffsets(file, now)) EXPECT_TRUE(off >= 1 && off <= 7) << "byte " << off;
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), dbt);

    EXPECT_FALSE(CheckRecordCount(dir.File("t"), false));  // repaired
}

TEST(RecordCount, RepairOfAMatchingCountRestampsTheDate) {
    TempDir dir;
    const std::string file = TenRecords().Bytes();
    WriteFileBytes(dir.File("t.dbf"), file);
    EXPECT_FALSE(CheckRecordCount(dir.File("t"), true));
    const std::string now = ReadFileBytes(dir.File("t.dbf"));
    EXPECT_EQ(now.substr(1, 3), TodayStamp());
    for (std::size_t off : DiffOffsets(file, now)) EXPECT_TRUE(off >= 1 && off <= 3) << "byte " << off;
}

// A missing table raises before anything else is done. (A table another
// program holds is waited for: HeldFiles.)
TEST(RecordCount, MissingTableRaises) {
    TempDir dir;
    CountInfo.SizeCount = 77;
    EXPECT_THROW(CheckRecordCount(dir.File("none"), false), plat::IoError);
    EXPECT_EQ(CountInfo.BaseName, dir.File("none"));
    EXPECT_EQ(CountInfo.SizeCount, 77u);  // nothing more was done
    EXPECT_EQ(CountTable, nullptr);
}

// Another program shares the file: the size can be taken, the table cannot
// be opened; the zero header gives no mismatch and a repair writes nothing.
TEST(RecordCount, TableSharedByAnotherProgram) {
    TempDir dir;
    TableBuilder b = TenRecords();
    b.RecCount(11);
    const std::string file = b.Bytes();
    WriteFileBytes(dir.File("t.dbf"), file);
    {
        SharingReader reader(dir.File("t.dbf"));
        ASSERT_TRUE(reader.Holds());
        EXPECT_FALSE(CheckRecordCount(dir.File("t"), true));
        EXPECT_EQ(CountInfo.RecLen, 0);
        EXPECT_EQ(CountInfo.SizeCount, 0u);
    }
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), file);
}

TEST(RecordCount, UpperCaseExtension) {
    TempDir dir;
    TableBuilder b = TenRecords();
    b.RecCount(12);
    b.Write(dir.File("CARS.DBF"));
    EXPECT_TRUE(CheckRecordCount(dir.File("CARS"), true));
    EXPECT_EQ(CountInfo.SizeCount, 10u);
    EXPECT_FALSE(CheckRecordCount(dir.File("CARS"), false));  // repaired in CARS.DBF
    // No CARS.dbf beside it (asked by name, a case-insensitive file system
    // would find CARS.DBF).
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"CARS.DBF"});
}

// The repair writes the table its paths name, whatever table the count check
// looked at last; the paths name the files as the lookup found them.
TEST(RecordCount, RepairWritesTheTableItsPathsName) {
    TempDir dir;
    TableBuilder b = TenRecords();
    b.RecCount(13);
    b.Write(dir.File("T.DBF"));
    b.Write(dir.File("u.dbf"));
    const std::string other = ReadFileBytes(dir.File("u.dbf"));

    const TablePaths paths = PathsOf(dir.File("T"));
    EXPECT_EQ(paths.base, dir.File("T"));
    EXPECT_EQ(ReadFileBytes(paths.dbf), other);  // T.DBF, found for T.dbf
    EXPECT_FALSE(paths.dbtMayExist && std::filesystem::exists(paths.dbt));

    EXPECT_TRUE(CheckRecordCount(dir.File("u"), false));
    EXPECT_EQ(RepairRecordCount(paths), CountRepair::Written);
    EXPECT_EQ(ReadFileBytes(dir.File("T.DBF")).substr(4, 4), Le32(10));
    EXPECT_EQ(ReadFileBytes(dir.File("u.dbf")), other);
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"T.DBF", "u.dbf"}));
}
