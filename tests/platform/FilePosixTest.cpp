// File handle behaviour that only POSIX systems show: processes made with
// fork, permission bits, and file names that differ only in case.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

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

TEST(File, SizeSharedNeedsWriteAccess) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes to every file";
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFileBytes(path, "abc");
    chmod(path.c_str(), 0444);
    EXPECT_THROW(FileSizeShared(path), IoError) << "no write access";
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
