// The real-world tables beside the repository (../shared/corpus, public
// .dbf/.dbt files written by other programs; DBFCHECK_CORPUS names another
// folder): every table goes through the count check, the batch test, the
// interactive test with a repair and a typed scan on copies, raising nothing
// but the documented date errors of typed reads and changing no byte except
// the repaired header's date and count; every file that holds at least a
// header is taken for a table. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RobustnessSupport.h"
#include "support/TableBuilder.h"

namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() {
    if (const char* env = std::getenv("DBFCHECK_CORPUS"); env && *env) return env;
    return fs::path(DBFCHECK_SOURCE_DIR) / ".." / "shared" / "corpus";
}

bool HasExtension(const fs::path& p, const std::string& lower) {
    std::string e = p.extension().string();
    for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e == lower;
}

TEST(Corpus, EveryTableIsCheckedAndLeftAsItWas) {
    const fs::path root = CorpusDir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root.string();

    std::vector<fs::path> tables;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && HasExtension(e.path(), ".dbf")) tables.push_back(e.path());
    ASSERT_FALSE(tables.empty()) << root.string();

    for (const fs::path& table : tables) {
        SCOPED_TRACE(table.string());
        testsupport::TempDir dir;
        // The copy keeps the file's own name (case included) and, through
        // the case-insensitive lookup, finds a .DBT beside a .DBF.
        const std::string name = table.stem().string();
        robust::CopyTable((table.parent_path() / name).string(), dir.File(name));
        const robust::RunResult r = robust::RunEverything(dir.File(name));
        // Only the empty and one-byte files of the folder are no tables.
        EXPECT_EQ(r.notATable, fs::file_size(table) < 32);
    }
}

}  // namespace
