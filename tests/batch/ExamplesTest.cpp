// The sample tables in examples/: the committed files are exactly what
// mkexamples generates, and the batch run over them gives the documented result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch/BatchProcess.h"
#include "check/RecordChecker.h"
#include "examples/SampleTables.h"
#include "support/TableBuilder.h"

using testsupport::ReadFileBytes;

namespace {

const std::string kExamplesDir = std::string(DBFCHECK_SOURCE_DIR) + "/examples";

// The files of a folder that mkexamples is responsible for: tables, memo
// files and lists, whatever the case of their extension.
std::set<std::string> DataFiles(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".dbf" || ext == ".dbt" || ext == ".lst") names.insert(e.path().filename().string());
    }
    return names;
}

TEST(ExamplesTest, CommittedFilesAreWhatTheGeneratorWrites) {
    testsupport::TempDir dir;
    samples::WriteSampleFiles(dir.Path());

    const std::set<std::string> generated = DataFiles(dir.Path());
    EXPECT_EQ(DataFiles(kExamplesDir), generated) << "run mkexamples in examples/ after changing SampleTables.h";
    EXPECT_EQ(generated.size(), samples::SampleFiles().size());
    for (const std::string& name : generated) {
        SCOPED_TRACE(name);
        const std::string committed = kExamplesDir + "/" + name;
        ASSERT_TRUE(testsupport::PathExists(committed));
        EXPECT_TRUE(testsupport::DiffOffsets(ReadFileBytes(dir.File(name)), ReadFileBytes(committed)).empty());
    }
}

// Each faulty sample fails for the reason its README line gives.
TEST(ExamplesTest, EachSampleFailsWhereItShould) {
    struct Fault {
        const char* table;
        std::uint32_t recNum;
        std::size_t field;
        std::uint32_t pos;
    };
    const std::vector<Fault> faults = {
        {"bad_char", 2, 0, 4},     // the 0xB0 after three letters
        {"bad_numeric", 1, 4, 8},  // the comma of "   1250,50"
        {"bad_date", 1, 2, 5},     // the first dash of "1982-09-"
        {"bad_logical", 1, 3, 1},
        {"NOTES", 2, 1, static_cast<std::uint32_t>(samples::kMemoFaultIndex + 1)},
    };
    testsupport::TempDir dir;
    samples::WriteSampleFiles(dir.Path());
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.table);
        // Interactive mode without a window scans every record (the batch
        // run stops at the first faulty one).
        TestTable(dir.File(f.table), true);
        CheckTable.reset();
        ASSERT_EQ(ErrorList.size(), 1u);
        EXPECT_EQ(ErrorList[0].RecNum, f.recNum);
        EXPECT_EQ(ErrorList[0].ErrFields(), std::bitset<256>().set(f.field));
        EXPECT_EQ(ErrorList[0].Cells.at(f.field).ErrPos, f.pos);
    }
    TestTable(dir.File("clients"), false);
    EXPECT_TRUE(ErrorList.empty());
    ErrorList.clear();
    for (const samples::SampleFile& f : samples::SampleFiles())
        EXPECT_EQ(ReadFileBytes(dir.File(f.name)), f.bytes) << "changed: " << f.name;
}

TEST(ExamplesTest, BatchRunOverTheSamples) {
    batchtest::BatchSandbox box;
    for (const std::string& name : DataFiles(kExamplesDir))
        std::filesystem::copy_file(kExamplesDir + "/" + name, box.File(name));
    const auto before = box.Tables();

    const batchtest::RunResult r = box.Run({"-t", "samples.lst"});

    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expected =
        "[clients] OK\r\n"
        "[bad_char] Error\r\n"
        "[bad_numeric] Error\r\n"
        "[bad_date] Error\r\n"
        "[bad_logical] Error\r\n"
        "[NOTES] Error\r\n"
        "[count_mismatch] "
        // "  В базе данных несоответствие количества строк."
        "  \xC2 \xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 "
        "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xF1\xF2\xF0\xEE\xEA.\r\n"
        // "  Его полная проверка не может быть произведена."
        "  \xC5\xE3\xEE \xEF\xEE\xEB\xED\xE0\xFF \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
        "\xE1\xFB\xF2\xFC \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xE4\xE5\xED\xE0.\r\n"
        "\r\n"
        "OK\r\n";
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), expected);
    EXPECT_EQ(box.WaitForViewer(), box.ViewerOnResult());
    EXPECT_EQ(box.Tables(), before);
}

}  // namespace
