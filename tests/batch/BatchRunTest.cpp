// End-to-end runs of dbfcheck -t LIST in a scratch folder: result.txt byte for
// byte, the exit status, the text viewer stand-in, and that no table changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/BatchProcess.h"
#include "support/TableBuilder.h"

using batchtest::BatchSandbox;
using batchtest::RunResult;
using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::WriteFileBytes;

namespace {

// "  В базе данных несоответствие количества строк." CR LF
// "  Его полная проверка не может быть произведена." CR LF, CR LF (Windows 1251)
const std::string kCountNotes =
    "  \xC2 \xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 "
    "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xF1\xF2\xF0\xEE\xEA.\r\n"
    "  \xC5\xE3\xEE \xEF\xEE\xEB\xED\xE0\xFF \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
    "\xE1\xFB\xF2\xFC \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xE4\xE5\xED\xE0.\r\n"
    "\r\n";

// A table name in Windows 1251: "Клиенты"
const std::string kCyrillicName = "\xCA\xEB\xE8\xE5\xED\xF2\xFB";

// Two records that the run is expected to judge OK. The second covers the less usual valid values:
// bytes above 0x7F in NAME, a negative SUM, a blank DAY and a lower-case logical "n".
TableBuilder CleanTable() {
    TableBuilder t;
    t.Field("NAME", 'C', 8).Field("SUM", 'N', 6, 1).Field("DAY", 'D', 8).Field("OK", 'L', 1);
    t.Record({"Anna", "  12.5", "20240115", "T"}).Record({"\x88\xA2\xA0\xAD", "  -0.5", "        ", "n"});
    return t;
}
// CleanTable plus a third record whose SUM has a comma where the others have a decimal point. That
// one field is enough for the verdict "Error".
TableBuilder FaultyTable() {
    TableBuilder t = CleanTable();
    t.Record({"Bob", "  1,50", "20240115", "T"});
    return t;
}
// States three records while CleanTable adds only two. The expected verdict is kCountNotes
// followed by "OK", so this difference by itself is not an error.
TableBuilder CountMismatchTable() {
    TableBuilder t = CleanTable();
    t.RecCount(3);
    return t;
}

// Each test gets a new fixture and so its own sandbox. SetUp fills it with tables and keeps their
// bytes, RunList writes a list and runs the program on it, and TearDown compares the tables with
// the kept bytes.
class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        CleanTable().Write(box.File("ok1.dbf"));
        CleanTable().Write(box.File("ok2.dbf"));
        FaultyTable().Write(box.File("bad.dbf"));
        CountMismatchTable().Write(box.File("cnt.dbf"));
        CleanTable().Write(box.File(" #x.dbf"));
        FaultyTable().Write(box.File(kCyrillicName + ".dbf"));
        CleanTable().Write(box.File("CARS.DBF"));
        std::filesystem::create_directory(box.File("sub"));
        FaultyTable().Write(box.File("sub/deep.dbf"));
        // Taken after the last table is written and before any list exists, so the snapshot holds
        // tables only.
        tablesBefore = box.Tables();
    }
    // The run must never write a table.
    void TearDown() override {
        auto after = box.Tables();
        // Goes by the names in the snapshot, so lists and other files added by a test are not
        // compared. A table that has vanished shows up too: after[name] then gives an empty
        // string, which differs from the saved bytes.
        for (auto& [name, bytes] : tablesBefore) {
            if (name == list) continue;
            EXPECT_EQ(after[name], bytes) << "changed: " << name;
        }
    }
    // The list is passed by its bare name, which the child finds because it runs in Work(). The
    // extra arguments come after it on the command line.
    RunResult RunList(const std::string& listBytes, const std::vector<std::string>& extra = {}) {
        list = box.File("tables.lst");
        WriteFileBytes(list, listBytes);
        std::vector<std::string> args = {"-t", "tables.lst"};
        args.insert(args.end(), extra.begin(), extra.end());
        return box.Run(args);
    }

    BatchSandbox box;
    std::map<std::string, std::string> tablesBefore;
    std::string list;
};

// The viewer flag is true just for the lists that contain a faulty table.
struct ListCase {
    const char* what;
    std::string list;
    std::string result;
    bool viewer;
};

TEST_F(BatchRunTest, ListsAndVerdicts) {
    const std::vector<ListCase> cases = {
        {"comments and empty lines are skipped",
         "# tables\n\nok1\n#bad\n\n# more\nok2\n", "[ok1] OK\r\n[ok2] OK\r\n", false},
        {"CR LF lines, last line without line end", "ok1\r\n\r\nok2\r\nCARS",
         "[ok1] OK\r\n[ok2] OK\r\n[CARS] OK\r\n", false},
        {"LF and CR LF lines give the same names", "ok1\nok2\r\nok1\r\n",
         "[ok1] OK\r\n[ok2] OK\r\n[ok1] OK\r\n", false},
        {"clean, faulty and out-of-step tables", "ok1\nbad\ncnt\n",
         "[ok1] OK\r\n[bad] Error\r\n[cnt] " + kCountNotes + "OK\r\n", true},
        {"a count mismatch alone does not start the viewer", "cnt\nok1\n",
         "[cnt] " + kCountNotes + "OK\r\n[ok1] OK\r\n", false},
        {"all tables are tested after a faulty one", "bad\nok1\nsub/deep\nok2\n",
         "[bad] Error\r\n[ok1] OK\r\n[sub/deep] Error\r\n[ok2] OK\r\n", true},
        {"an empty list", "", "", false},
        {"only comments and empty lines", "#a\n\n\r\n#b", "", false},
        {"0x1A ends the list", "ok1\n\x1A" "bad\n", "[ok1] OK\r\n", false},
        {"a space before # is part of a name", " #x\n", "[ #x] OK\r\n", false},
        {"a Cyrillic name is written byte for byte", kCyrillicName + "\r\n",
         "[" + kCyrillicName + "] Error\r\n", true},
        {"a UTF-8 byte order mark is skipped", "\xEF\xBB\xBFok1\r\nok2\r\n", "[ok1] OK\r\n[ok2] OK\r\n", false},
        {"a line may name the .dbf file, in any case", "ok1.dbf\nCARS.DBF\nsub/deep.dbf\n",
         "[ok1.dbf] OK\r\n[CARS.DBF] OK\r\n[sub/deep.dbf] Error\r\n", true},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (PathExists(box.ResultPath())) std::filesystem::remove(box.ResultPath());
        const RunResult r = RunList(c.list);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(PathExists(box.ResultPath()));
        EXPECT_EQ(ReadFileBytes(box.ResultPath()), c.result);
        if (c.viewer) {
            EXPECT_EQ(box.WaitForViewer(), box.ViewerOnResult());
        } else {
            EXPECT_FALSE(box.ViewerStartedAfterGrace());
        }
        box.ClearViewerRecord();
    }
}

// The absolute name must come back in result.txt exactly as listed, and the second "-t" must not
// be taken as another option.
TEST_F(BatchRunTest, FurtherParametersAreIgnoredAndAbsoluteNamesWork) {
    const std::string abs = box.File("ok1");
    const RunResult r = RunList(abs + "\n", {"extra", "-t"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[" + abs + "] OK\r\n");
    EXPECT_FALSE(box.ViewerStartedAfterGrace());
}

TEST_F(BatchRunTest, AnExistingResultIsReplaced) {
    // Far longer than the 10 bytes of the new result, so a file overwritten without being
    // truncated would keep a tail of x's and fail the comparison.
    WriteFileBytes(box.ResultPath(), std::string(5000, 'x'));
    const RunResult r = RunList("ok1\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[ok1] OK\r\n");
}

// The name is written before its table is opened, so the result stops right after "[missing] ".
// The verdicts before it are kept, and ok2, listed after it, does not appear.
TEST_F(BatchRunTest, AMissingTableEndsTheRunWithTheFlushedPrefix) {
    struct Case {
        const char* what;
        std::string list;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"missing table after others", "bad\nok1\nmissing\nok2\n", "[bad] Error\r\n[ok1] OK\r\n[missing] "},
        {"names are not trimmed", "ok1 \n", "[ok1 ] "},
        {"a folder is no table", "sub\n", "[sub] "},
    };
    // Makes the listed name "sub" lead to a folder once ".dbf" is added, so the third case meets
    // something that exists but is not a file.
    std::filesystem::create_directory(box.File("sub.dbf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunList(c.list);
        EXPECT_EQ(r.exitCode, 1);
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("dbfcheck: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(ReadFileBytes(box.ResultPath()), c.result);
        // The run ended by an error: the viewer is not started, even after a faulty table.
        EXPECT_FALSE(box.ViewerStartedAfterGrace());
    }
}

// A list that is missing (a typo) or a folder ends the run as an error that
// names it; result.txt from before stays, and no viewer shows it.
TEST_F(BatchRunTest, AMissingListIsAnErrorThatNamesIt) {
    WriteFileBytes(box.ResultPath(), "[old] OK\r\n");
    std::filesystem::create_directory(box.File("folder.lst"));
    const struct {
        const char *name, *message;
    } cases[] = {
        {"lsit.txt", "dbfcheck: Не удаётся открыть файл \"lsit.txt\": файл не найден\n"},
        {"folder.lst", "dbfcheck: Не удаётся открыть файл \"folder.lst\": это не файл\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = box.Run({"-t", c.name});
        EXPECT_EQ(r.exitCode, 1);
#ifndef _WIN32
        EXPECT_EQ(r.err, c.message);
#else
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
#endif
        EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[old] OK\r\n");
        EXPECT_FALSE(box.ViewerStartedAfterGrace());
    }
}

// A NUL byte would end the name at the system: the line is refused at once,
// naming it, and the run ends there.
TEST_F(BatchRunTest, AListLineWithANulByteIsAnError) {
    const RunResult r = RunList(std::string("ok1\n#c\nok1\0bad\nok2\n", 19));
    EXPECT_EQ(r.exitCode, 1);
#ifndef _WIN32
    EXPECT_EQ(r.err, "dbfcheck: Строка 3 файла списка \"tables.lst\" содержит нулевой байт: \"ok1\\x00bad\"\n");
#else
    EXPECT_NE(r.err.find("ok1\\x00bad"), std::string::npos) << r.err;
#endif
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[ok1] OK\r\n");
    EXPECT_FALSE(box.ViewerStartedAfterGrace());
}

#ifndef _WIN32
// Names are the file system's bytes: a UTF-8 list names UTF-8 folders and
// tables, result.txt holds the lines as read, and a message shows the path
// as the terminal shows it (UTF-8), the Russian text converted around it.
TEST_F(BatchRunTest, Utf8NamesOfFoldersAndTables) {
    std::filesystem::create_directory(box.File("Бухгалтерия"));
    FaultyTable().Write(box.File("Бухгалтерия/клиенты.dbf"));
    CleanTable().Write(box.File("Бухгалтерия/Счета.DBF"));
    const std::string faulty = ReadFileBytes(box.File("Бухгалтерия/клиенты.dbf"));
    const std::string clean = ReadFileBytes(box.File("Бухгалтерия/Счета.DBF"));
    const std::string abs = box.File("Бухгалтерия/клиенты");

    RunResult r = RunList("\xEF\xBB\xBFБухгалтерия/клиенты\r\nБухгалтерия/Счета.DBF\r\n" + abs + "\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(box.ResultPath()),
              "[Бухгалтерия/клиенты] Error\r\n[Бухгалтерия/Счета.DBF] OK\r\n[" + abs + "] Error\r\n");
    EXPECT_EQ(box.WaitForViewer(), box.ViewerOnResult());
    box.ClearViewerRecord();

    r = RunList("Бухгалтерия/клиенты\nБухгалтерия/нет\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "dbfcheck: Не удаётся открыть файл \"Бухгалтерия/нет.dbf\": файл не найден\n");
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[Бухгалтерия/клиенты] Error\r\n[Бухгалтерия/нет] ");

    // A name in 1251 bytes ("Кл") beside them: shown escaped, never as mojibake.
    r = RunList("\xCA\xEB/x\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "dbfcheck: Не удаётся открыть файл \"\\xCA\\xEB/x.dbf\": файл не найден\n");
    EXPECT_EQ(ReadFileBytes(box.File("Бухгалтерия/клиенты.dbf")), faulty);
    EXPECT_EQ(ReadFileBytes(box.File("Бухгалтерия/Счета.DBF")), clean);
}
#endif

TEST_F(BatchRunTest, AResultFileThatCannotBeCreatedEndsTheRun) {
    // A folder in the place of result.txt keeps the program from creating the file, without
    // depending on access rights.
    std::filesystem::create_directory(box.ResultPath());
    const RunResult r = RunList("ok1\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("result.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("dbfcheck: ", 0), 0u) << r.err;
    EXPECT_FALSE(box.ViewerStartedAfterGrace());
}

}  // namespace
