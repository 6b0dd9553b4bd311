/*
 * Runs the file handle functions on real files in temporary folders: exclusive opening, sequential
 * and positional access, and calls on handles that are not open. Failure shows in two ways that
 * callers must tell apart: FileOpenExclusive returns a negative number, while FileSizeShared
 * raises IoError. An open handle keeps others out, so the tests close it before they open the file
 * again or read it back by path.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(File, ExclusiveOpensExcludeEachOtherInOneProcess) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    for (FileAccess first : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite}) {
        FileHandle a = FileOpenExclusive(path, first);
        ASSERT_GT(a, 0);
        for (FileAccess second : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite})
            EXPECT_LT(FileOpenExclusive(path, second), 0);
        // The size query has to open the file itself, so even a handle held by the same process
        // keeps it out.
        EXPECT_THROW(FileSizeShared(path), IoError);
        FileClose(a);
        FileHandle b = FileOpenExclusive(path, FileAccess::Read);
        EXPECT_GT(b, 0) << "the file is free again after close";
        FileClose(b);
    }
}

TEST(File, SizeSharedMeasuresAndNamesTheFileOnFailure) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, std::string(1234, 'x'));
    EXPECT_EQ(FileSizeShared(path), 1234u);
    try {
        FileSizeShared(dir.File("missing.dbf"));
        FAIL() << "no error for a missing file";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.dbf"), std::string::npos);
    }
    EXPECT_THROW(FileSizeShared(dir.Path()), IoError) << "a directory is no file";
}

TEST(File, ReadWriteSeekAndPositionalAccess) {
    TempDir dir;
    const std::string path = dir.File("t.bin");
    WriteFileBytes(path, "0123456789");
    FileHandle h = FileOpenExclusive(path, FileAccess::ReadWrite);
    ASSERT_GT(h, 0);
    char buf[8] = {};
    EXPECT_EQ(FileRead(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    // The read left the position at 3, so two more make 5. The next read asks for 8 bytes and gets
    // the 5 that remain.
    EXPECT_EQ(FileSeek(h, 2, SeekOrigin::Current), 5);
    EXPECT_EQ(FileRead(h, buf, 8), 5) << "a short read at the end";
    EXPECT_EQ(std::string(buf, 5), "56789");
    EXPECT_EQ(FileSeek(h, -2, SeekOrigin::End), 8);
    EXPECT_EQ(FileSeek(h, 1, SeekOrigin::Begin), 1);
    EXPECT_EQ(FileWrite(h, "AB", 2), 2);
    EXPECT_EQ(FileReadAt(h, 8, buf, 4), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(FileWriteAt(h, 12, "Z", 1), 1) << "a write past the end extends the file";
    EXPECT_EQ(FileSizeOf(h), 13);
    EXPECT_EQ(FileSeek(h, 0, SeekOrigin::Current), 3) << "positional access leaves the position";
    // Cut to 32 bits the offset would be 1, and the call would return 4 bytes instead of 0.
    EXPECT_EQ(FileReadAt(h, (std::uint64_t(1) << 32) + 1, buf, 4), 0)
        << "an offset beyond 32 bits does not wrap to the start of the file";
    EXPECT_NO_THROW(FileFlush(h));
    FileClose(h);
    // The write at 12 left a gap at 10 and 11 that reads as zeros. The explicit length is needed
    // because the literal would otherwise end at the first zero byte.
    EXPECT_EQ(ReadFileBytes(path), std::string("0AB3456789\0\0Z", 13));
}

TEST(File, HandlesThatAreNotOpenTouchNothing) {
    char buf[4] = {'q', 'q', 'q', 'q'};
    // Open handles are positive, so 0 and -1 both mean not open. Transfers then return 0 without
    // raising, but the seek returns -1 because 0 is a valid position.
    for (FileHandle h : {0, -1}) {
        EXPECT_EQ(FileRead(h, buf, 4), 0);
        EXPECT_EQ(FileWrite(h, buf, 4), 0);
        EXPECT_EQ(FileReadAt(h, 0, buf, 4), 0);
        EXPECT_EQ(FileWriteAt(h, 0, buf, 4), 0);
        EXPECT_EQ(FileSeek(h, 0, SeekOrigin::Begin), -1);
        EXPECT_NO_THROW(FileFlush(h));
        FileClose(h);
    }
    EXPECT_EQ(std::string(buf, 4), "qqqq");
}

TEST(File, OpenFailsForMissingFilesAndDirectories) {
    TempDir dir;
    EXPECT_LT(FileOpenExclusive(dir.File("none.dbf"), FileAccess::Read), 0);
    EXPECT_LT(FileOpenExclusive(dir.Path(), FileAccess::Read), 0);
    EXPECT_FALSE(FileExists(dir.File("none.dbf")));
    EXPECT_FALSE(FileExists(dir.Path()));
    WriteFileBytes(dir.File("a.dbf"), "");
    EXPECT_TRUE(FileExists(dir.File("a.dbf")));
}
