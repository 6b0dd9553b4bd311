// File handle behaviour that only POSIX systems show: processes made with
// fork, permission bits, and file names that differ only in case.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/File.h"
#include "support/LockHolder.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::TempDir;
using testsupport::LockHolder;
using testsupport::WriteFileBytes;

namespace {
constexpr uid_t kNobody = 65534;
}  // namespace

TEST(File, ExclusiveOpenExcludesAnotherProcess) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    FileHandle a = FileOpenExclusive(path, FileAccess::Read);
    ASSERT_GT(a, 0);
    pid_t child = fork();
    if (child == 0) {
        bool openFailed = FileOpenExclusive(path, FileAccess::ReadWrite) < 0;
        bool sizeFailed = false;
        try {
            FileSizeShared(path);
        } catch (const IoError&) {
            sizeFailed = true;
        }
        _exit(openFailed && sizeFailed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FileClose(a);
}

namespace {

// Runs check in a child process, as the user nobody when this one is root
// (root may write every file); the child's exit status 0 is success.
// Skips when root cannot become nobody.
void ExpectInChildWithoutWriteAccess(const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);  // a check that blocks fails
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace

// A file the user may only read: measured, opened for reading, and refused
// for writing as read-only (not as held, which would be waited for).
TEST(File, ReadOnlyFileIsMeasuredAndRefusedForWritingAsReadOnly) {
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    chmod(path.c_str(), 0444);
    ExpectInChildWithoutWriteAccess([&] {
        OpenFailure why = OpenFailure::None;
        const bool refused = FileOpenExclusive(path, FileAccess::ReadWrite, why) < 0 && why == OpenFailure::ReadOnly;
        const FileHandle r = FileOpenExclusive(path, FileAccess::Read, why);
        const bool reads = r > 0 && why == OpenFailure::None;
        FileClose(r);
        return refused && reads && FileSizeShared(path) == 3u;
    });
    EXPECT_EQ(testsupport::ReadFileBytes(path), "abc");
}

// Another process holds the file with either kind of lock: an exclusive
// open (for reading or writing) is refused as held and the size query says
// the file is in use; while this process holds the file, the other kinds of
// lock cannot be taken by another process.
TEST(File, LocksOfEitherKindExcludeBothWays) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    for (auto kind : {LockHolder::Kind::Flock, LockHolder::Kind::Lockf}) {
        SCOPED_TRACE(kind == LockHolder::Kind::Flock ? "flock" : "lockf");
        LockHolder other(path, kind);
        ASSERT_TRUE(other.Holds());
        for (FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
            OpenFailure why = OpenFailure::None;
            EXPECT_LT(FileOpenExclusive(path, access, why), 0);
            EXPECT_EQ(why, OpenFailure::Held);
        }
        EXPECT_THROW(FileSizeShared(path), FileInUseError);
        other.Release();
        EXPECT_EQ(FileSizeShared(path), 3u);
    }
    for (FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
        const FileHandle mine = FileOpenExclusive(path, access);
        ASSERT_GT(mine, 0);
        for (auto kind : {LockHolder::Kind::Flock, LockHolder::Kind::Lockf}) {
            const pid_t child = fork();
            if (child == 0) {
                const int fd = open(path.c_str(), O_RDWR);
                const bool refused = kind == LockHolder::Kind::Flock ? flock(fd, LOCK_EX | LOCK_NB) != 0
                                                                     : lockf(fd, F_TLOCK, 0) != 0;
                _exit(refused ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got the lock";
        }
        FileClose(mine);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), "abc");
}

// A fifo, a device and a directory are no files: refused at once (a fifo
// without a writer would otherwise hold the open forever), also behind a
// link and under a table's name.
TEST(File, OnlyRegularFilesOpenAndNothingWaitsForAPeer) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.dbt").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.File("dir.dbf"));
    ASSERT_EQ(symlink("/dev/null", dir.File("null.dbt").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("fifo.dbt").c_str(), dir.File("link.dbf").c_str()), 0);
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);  // an open that blocks fails the test
        bool ok = true;
        for (const char* name : {"fifo.dbt", "dir.dbf", "null.dbt", "link.dbf"}) {
            for (FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
                OpenFailure why = OpenFailure::None;
                ok = ok && FileOpenExclusive(dir.File(name), access, why) < 0 && why == OpenFailure::NotAFile;
            }
            try {
                FileSizeShared(dir.File(name));
                ok = false;
            } catch (const FileInUseError&) {
                ok = false;
            } catch (const IoError&) {
            }
            ok = ok && !FileExists(dir.File(name));
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(File, ExtensionMatchesWithoutRegardToCase) {
    TempDir dir;
    WriteFileBytes(dir.File("CARS.DBF"), "x");
    WriteFileBytes(dir.File("CARS.DBT"), "y");
    WriteFileBytes(dir.File("both.dbf"), "lower");
    WriteFileBytes(dir.File("both.DBF"), "upper");
    EXPECT_EQ(PathWithExtension(dir.File("CARS"), ".dbf"), dir.File("CARS.DBF"));
    EXPECT_EQ(PathWithExtension(dir.File("CARS"), ".dbt"), dir.File("CARS.DBT"));
    EXPECT_EQ(PathWithExtension(dir.File("both"), ".dbf"), dir.File("both.dbf")) << "the exact name wins";
    EXPECT_EQ(PathWithExtension(dir.File("cars"), ".dbf"), dir.File("cars.dbf"))
        << "only the extension's case is free, not the base name's";
    EXPECT_EQ(PathWithExtension(dir.File("none"), ".dbt"), dir.File("none.dbt"));
    WriteFileBytes(dir.File("mix.dBt"), "a");
    WriteFileBytes(dir.File("mix.DbT"), "b");
    WriteFileBytes(dir.File("mix.dbT"), "c");
    EXPECT_EQ(PathWithExtension(dir.File("mix"), ".dbt"), dir.File("mix.DbT")) << "the first variant in name order";
    ASSERT_EQ(symlink("nowhere", dir.File("link.DBT").c_str()), 0);
    EXPECT_EQ(PathWithExtension(dir.File("link"), ".dbt"), dir.File("link.DBT")) << "a name the folder holds";
}

// Whether a file of the name may exist: false only when none was found in
// any case (then its open need not be tried); true says nothing more.
TEST(File, ExtensionLookupTellsWhenNoFileHasTheName) {
    TempDir dir;
    WriteFileBytes(dir.File("exact.dbt"), "x");
    WriteFileBytes(dir.File("upper.DBT"), "y");
    ASSERT_EQ(symlink("nowhere", dir.File("link.dbt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.File("ulink.DBT").c_str()), 0);
    std::filesystem::create_directory(dir.File("folder.dbt"));
    WriteFileBytes(dir.File("other.dbf"), "z");
    const struct {
        const char* base;
        const char* path;
        bool mayExist;
    } cases[] = {
        // A link to nothing under the exact name is no file; under another
        // case it is a name the folder holds.
        {"exact", "exact.dbt", true},   {"upper", "upper.DBT", true},  {"link", "link.dbt", false},
        {"ulink", "ulink.DBT", true},   {"folder", "folder.dbt", true}, {"other", "other.dbt", false},
        {"none", "none.dbt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        bool mayExist = !c.mayExist;
        EXPECT_EQ(PathWithExtension(dir.File(c.base), ".dbt", mayExist), dir.File(c.path));
        EXPECT_EQ(mayExist, c.mayExist);
        EXPECT_EQ(PathWithExtension(dir.File(c.base), ".dbt"), dir.File(c.path)) << "the same name as without";
        // Where no file may exist, neither the open nor FileExists finds one.
        if (!c.mayExist) {
            EXPECT_FALSE(FileExists(dir.File(c.path)));
            EXPECT_LT(FileOpenExclusive(dir.File(c.path), FileAccess::Read), 0);
        }
    }
    // More letters than the variants tried: the folder is listed.
    bool mayExist = true;
    EXPECT_EQ(PathWithExtension(dir.File("none"), ".abcdefg", mayExist), dir.File("none.abcdefg"));
    EXPECT_FALSE(mayExist);
    WriteFileBytes(dir.File("none.ABCDEFG"), "w");
    EXPECT_EQ(PathWithExtension(dir.File("none"), ".abcdefg", mayExist), dir.File("none.ABCDEFG"));
    EXPECT_TRUE(mayExist);
}

#endif  // !_WIN32
