// File handles on Windows: share modes against other openers and another
// process, read-only files, devices, and the handle number table.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Exit code bits of share_probe's "probe" command.
constexpr DWORD kProbeOpenSucceeded = 1;
// Each result has its own bit, so one exit code carries both: 3 when the open and the size query
// succeeded, 0 when neither did.
constexpr DWORD kProbeSizeSucceeded = 2;
// Limits the wait, so that a child that hangs fails the test instead of blocking the whole run.
constexpr DWORD kProcessWaitMs = 60000;

bool SizeQueryFails(const std::string& path) {
    try {
        FileSizeShared(path);
        return false;
    } catch (const IoError&) {
        return true;
    }
}

// Starts share_probe with the given arguments; the process handle, or nullptr.
HANDLE StartProbe(const std::string& args) {
    // CreateProcessA may write into the command line, so it gets a string that can be changed. The
    // quotes keep a program path with spaces in one piece.
    std::string cmd = std::string("\"") + DBFCHECK_SHARE_PROBE + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    // The thread handle is not needed and is closed at once. The process handle passes to the
    // caller, who hands it to Finish to be closed.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits for the process to end and returns its exit code (0xFFFFFFFF when it
// did not end in time).
DWORD Finish(HANDLE process) {
    // This value stays when the wait runs out. The child is then left running, since nothing here
    // ends it.
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, kProcessWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    // The handle is closed on both paths, so a process may be passed to Finish only once.
    CloseHandle(process);
    return code;
}

DWORD Probe(const std::string& path) {
    HANDLE p = StartProbe("probe \"" + path + "\"");
    // A probe that did not start gives the same value as one that ran out of time, which no
    // combination of the two bits can equal.
    return p ? Finish(p) : 0xFFFFFFFF;
}

}  // namespace

TEST(FileWin32, AnotherProcessIsExcludedBothWays) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");

    // Shows first that the probe works on a free file; without this, the 0 expected below could
    // also come from a probe that fails for another reason.
    EXPECT_EQ(Probe(path), kProbeOpenSucceeded | kProbeSizeSucceeded) << "a free file opens in the other process";

    FileHandle mine = FileOpenExclusive(path, FileAccess::Read);
    ASSERT_GT(mine, 0);
    EXPECT_EQ(Probe(path), 0u) << "held here: the other process can neither open nor measure it";
    FileClose(mine);

    // The other process holds the table; this one waits for it to let go.
    const std::string ready = dir.File("ready.flag");
    HANDLE holder = StartProbe("hold \"" + path + "\" \"" + ready + "\"");
    ASSERT_NE(holder, nullptr);
    // Polls up to 6000 times with 10 ms between, about a minute. The flag file is the sign that
    // the other process now has the table.
    for (int i = 0; i < 6000 && !PathExists(ready); ++i) Sleep(10);
    ASSERT_TRUE(PathExists(ready)) << "the holding process did not start";
    EXPECT_LT(FileOpenExclusive(path, FileAccess::Read), 0);
    EXPECT_TRUE(SizeQueryFails(path));
    // Removing the flag tells the holder to let go. Finish then waits for it to exit, so its
    // handle is gone before the file is opened again.
    DeleteFileA(ready.c_str());
    EXPECT_EQ(Finish(holder), 0u);
    FileHandle after = FileOpenExclusive(path, FileAccess::ReadWrite);
    EXPECT_GT(after, 0) << "free again once the other process closed it";
    FileClose(after);
    EXPECT_EQ(ReadFileBytes(path), "abc");
}

TEST(FileWin32, ShareModesOfOtherOpeners) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, std::string(77, 'x'));
    // Another program that shares the file for reading and writing: the size
    // query shares with it, an exclusive open does not.
    HANDLE sharer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(sharer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileSizeShared(path), 77u);
    EXPECT_LT(FileOpenExclusive(path, FileAccess::Read), 0);
    CloseHandle(sharer);
    // A reader that shares only reading lets the size query (a read-only
    // open) in, and keeps an exclusive open out.
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileSizeShared(path), 77u);
    OpenFailure why = OpenFailure::None;
    EXPECT_LT(FileOpenExclusive(path, FileAccess::Read, why), 0);
    EXPECT_EQ(why, OpenFailure::Held);
    CloseHandle(reader);
    // While this program holds the file, nobody else gets in, sharing or not.
    FileHandle mine = FileOpenExclusive(path, FileAccess::Read);
    ASSERT_GT(mine, 0);
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    FileClose(mine);
}

TEST(FileWin32, ReadHandleRefusesWritesAndFlushesQuietly) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    FileHandle h = FileOpenExclusive(path, FileAccess::Read);
    ASSERT_GT(h, 0);
    // A write through an open read handle raises IoError, unlike a write on a handle that is not
    // open, which just returns 0.
    EXPECT_THROW(FileWrite(h, "z", 1), IoError);
    EXPECT_THROW(FileWriteAt(h, 1, "z", 1), IoError);
    // FlushFileBuffers refuses handles without write access, so passing its result straight on
    // would raise here.
    EXPECT_NO_THROW(FileFlush(h)) << "a reader has nothing to flush";
    char b = 0;
    EXPECT_EQ(FileRead(h, &b, 1), 1);
    EXPECT_EQ(b, 'a');
    FileClose(h);
    EXPECT_EQ(ReadFileBytes(path), "abc");
}

TEST(FileWin32, ReadOnlyFileOpensOnlyForReading) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system lets the user write read-only files (Wine run by root)";
    }
    for (FileAccess access : {FileAccess::Write, FileAccess::ReadWrite}) {
        OpenFailure why = OpenFailure::None;
        EXPECT_LT(FileOpenExclusive(path, access, why), 0);
        EXPECT_EQ(why, OpenFailure::ReadOnly) << "refused as read-only, not as held";
    }
    EXPECT_EQ(FileSizeShared(path), 3u) << "the size query needs no write access";
    FileHandle h = FileOpenExclusive(path, FileAccess::Read);
    EXPECT_GT(h, 0);
    FileClose(h);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFileBytes(path), "abc");
}

TEST(FileWin32, DevicesAreNoFiles) {
    // CreateFile can open device names such as NUL, so a successful system open is not enough to
    // prove that the name is a file.
    for (const char* device : {"NUL", "CON"}) {
        EXPECT_LT(FileOpenExclusive(device, FileAccess::Read), 0) << device;
        EXPECT_TRUE(SizeQueryFails(device)) << device;
    }
}

TEST(FileWin32, HandleNumbersMapToTheirOwnFiles) {
    TempDir dir;
    std::vector<FileHandle> handles;
    for (char c : std::string("abcde")) {
        const std::string path = dir.File(std::string(1, c) + ".dbf");
        // Each file holds its own letter three times, so a number that led to the wrong file would
        // show in the bytes read.
        WriteFileBytes(path, std::string(3, c));
        handles.push_back(FileOpenExclusive(path, FileAccess::Read));
        ASSERT_GT(handles.back(), 0);
    }
    for (std::size_t i = 0; i < handles.size(); ++i)
        for (std::size_t j = i + 1; j < handles.size(); ++j) EXPECT_NE(handles[i], handles[j]);
    FileClose(handles[1]);
    char buf[3] = {'q', 'q', 'q'};
    EXPECT_EQ(FileRead(handles[1], buf, 3), 0) << "a closed number reaches no file";
    EXPECT_EQ(FileSizeOf(handles[1]), -1);
    EXPECT_EQ(std::string(buf, 3), "qqq");
    FileHandle again = FileOpenExclusive(dir.File("b.dbf"), FileAccess::Read);
    ASSERT_GT(again, 0);
    // The new handle may or may not reuse the closed number. Storing it in the same slot keeps
    // slot i matched to letter i for the loop below.
    handles[1] = again;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(FileReadAt(handles[i], 0, buf, 3), 3);
        EXPECT_EQ(std::string(buf, 3), std::string(3, "abcde"[i])) << "handle " << handles[i];
        FileClose(handles[i]);
    }
    // The number is far above the few handles opened here, so the lookup must cope with numbers
    // outside its table.
    EXPECT_EQ(FileRead(123456, buf, 3), 0) << "a number never handed out";
}

TEST(FileWin32, ExtensionFindsUpperCaseFiles) {
    TempDir dir;
    WriteFileBytes(dir.File("CARS.DBF"), "x");
    const std::string path = PathWithExtension(dir.File("CARS"), ".dbf");
    // Windows ignores case in file names, so the test checks that the returned path opens the
    // file, not how its extension is spelled.
    EXPECT_TRUE(FileExists(path));
    FileHandle h = FileOpenExclusive(path, FileAccess::Read);
    ASSERT_GT(h, 0);
    char c = 0;
    EXPECT_EQ(FileRead(h, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    FileClose(h);
}

#endif  // _WIN32
