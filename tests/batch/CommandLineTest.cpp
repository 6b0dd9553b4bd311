// What each command line starts, and --help and --version as the program
// prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "batch/BatchProcess.h"
#include "platform/Console.h"
#include "platform/Text1251.h"
#include "support/TableBuilder.h"

namespace {

using testsupport::TempDir;

TEST(CommandLineTest, EachFormStartsWhatItNames) {
    TempDir dir;
    const std::string table = dir.File("clients.dbf"), upper = dir.File("SKLAD.DBF");
    testsupport::WriteFileBytes(table, "not even a table: the window says so when it is tested");
    testsupport::WriteFileBytes(upper, "x");
    testsupport::WriteFileBytes(dir.File("notes.txt"), "x");
    std::filesystem::create_directory(dir.File("folder.dbf"));
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
    };
    const Case cases[] = {
        {{}, RunMode::Window},
        {{"-t"}, RunMode::Window},
        {{"-t", ""}, RunMode::Window},
        {{"-T", "list.lst"}, RunMode::Window},
        {{"-t", "list.lst"}, RunMode::Batch},
        {{"-t", "list.lst", "extra"}, RunMode::Batch},
        {{"-t", table}, RunMode::Batch},
        {{"--help"}, RunMode::Help},
        {{"--version"}, RunMode::Version},
        {{"--help", "extra"}, RunMode::Window},
        {{"--HELP"}, RunMode::Window},
        {{"-h"}, RunMode::Window},
        {{table}, RunMode::WindowWithTable},
        {{upper}, RunMode::WindowWithTable},
        {{table, table}, RunMode::Window},
        {{dir.File("missing.dbf")}, RunMode::Window},
        {{dir.File("folder.dbf")}, RunMode::Window},
        {{dir.File("notes.txt")}, RunMode::Window},
        {{dir.File("clients")}, RunMode::Window},
        {{".dbf"}, RunMode::Window},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.mode, c.mode);
        EXPECT_EQ(cl.listFile, c.mode == RunMode::Batch ? c.args[1] : "");
        EXPECT_EQ(cl.table, c.mode == RunMode::WindowWithTable ? c.args[0] : "");
    }
}

// The program itself: the text on standard output, nothing on standard
// error, exit status 0, nothing written in the folder. On Windows the
// program is given a standard output (a file), so no message box is shown.
TEST(CommandLineTest, HelpAndVersionArePrintedWithStatus0) {
#ifdef _WIN32
    const auto shown = [](std::string_view t) { return std::string(t); };  // a file gets the 1251 bytes
#else
    const auto shown = [](std::string_view t) { return plat::Utf8From1251(t); };
#endif
    const std::string usage = shown(UsageText());
    for (const char* must : {"dbfcheck -t ", "result.txt", "#", "OK", "Error"})
        EXPECT_NE(usage.find(must), std::string::npos) << must;
    EXPECT_NE(usage.find(shown(plat::Win1251("Код возврата"))), std::string::npos);
    EXPECT_EQ(VersionText(), "dbfcheck " DBFCHECK_VERSION_TEXT "\n");
    // In a message box: each row of the usage's tables on a line of its own,
    // no run of blanks left to align columns in a proportional font.
    const std::string box = plat::detail::BoxLayout(UsageText());
    EXPECT_NE(box.find(std::string("\ndbfcheck -t ") + plat::Win1251("СПИСОК - проверка").str()), std::string::npos);
    EXPECT_NE(box.find(std::string("\n") + plat::Win1251("[имя] OK - ошибок не найдено;").str()), std::string::npos);
    EXPECT_EQ(box.find("  "), std::string::npos);

    struct Case {
        const char* arg;
        std::string out;
    };
    const Case cases[] = {{"--help", usage}, {"--version", shown(VersionText())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        batchtest::BatchSandbox box;
        const batchtest::RunResult r = box.Run({c.arg});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
#ifdef _WIN32
        // Redirected, standard output is in the console's output code page:
        // only the ASCII parts are the same everywhere.
        std::string out = r.out;
        std::erase(out, '\r');
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(c.out.begin(), c.out.end(), '\n')) << out;
        for (const char* must : {"dbfcheck --version", "dbfcheck -t ", "result.txt", "dbfcheck "})
            if (c.out.find(must) != std::string::npos) {
                EXPECT_NE(out.find(must), std::string::npos) << must;
            }
#else
        EXPECT_EQ(r.out, c.out);
#endif
        EXPECT_FALSE(testsupport::PathExists(box.ResultPath()));
    }
}

}  // namespace
