// The real-world tables beside the repository (../shared/corpus, public
// .dbf/.dbt files written by other programs; DBFCHECK_CORPUS names another
// folder): every table goes through the count check, the batch test, the
// interactive test with a repair and a typed scan on copies, raising nothing
// but the documented date errors of typed reads and changing no byte except
// the repaired header's date and count; every file that holds at least a
// header is taken for a table; and the batch run over all of them gives
// every table the verdict and the notes stored in CorpusVerdicts.txt beside
// this file, writing no byte of any table. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RobustnessSupport.h"
#include "batch/BatchProcess.h"
#include "platform/Text1251.h"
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

// What the batch run says of one table: its verdict and, in order, the
// kinds of the notes before it.
struct Verdict {
    std::string verdict;
    std::string notes;  // comma-separated kinds, "-" for none
    bool operator==(const Verdict&) const = default;
};

// The kind of a note line of result.txt by its start, empty for a line that
// continues the note before it; unknown texts stand as they are.
std::string NoteKind(const std::string& line) {
    static const std::vector<std::pair<std::string, std::string>> kinds = {
        {plat::Win1251("  В базе данных несоответствие количества строк.").str(), "count"},
        {plat::Win1251("  Его полная проверка не может быть произведена.").str(), ""},
        {plat::Win1251("  Файл не является таблицей dBase.").str(), "table"},
        {plat::Win1251("  Файл примечаний (.dbt) не найден или не читается.").str(), "memo"},
        {plat::Win1251("  Файл таблицы стал короче во время проверки").str(), "cut"},
    };
    for (const auto& [start, kind] : kinds)
        if (line.compare(0, start.size(), start) == 0) return kind;
    return line;
}

// result.txt of a run over names, in their order: "[name] ", the note lines,
// each followed by an empty line, then the verdict line. A name whose entry
// is not where it should be ends the reading.
std::map<std::string, Verdict> ReadVerdicts(const std::string& result, const std::vector<std::string>& names) {
    std::map<std::string, Verdict> got;
    std::size_t pos = 0;
    for (const std::string& name : names) {
        const std::string prefix = "[" + name + "] ";
        if (result.compare(pos, prefix.size(), prefix) != 0) break;
        pos += prefix.size();
        Verdict v;
        std::vector<std::string> notes;
        for (;;) {
            const std::size_t end = result.find("\r\n", pos);
            if (end == std::string::npos) return got;
            const std::string line = result.substr(pos, end - pos);
            pos = end + 2;
            if (line == "OK" || line == "Error") {
                v.verdict = line;
                break;
            }
            if (line.empty()) continue;
            if (const std::string kind = NoteKind(line); !kind.empty()) notes.push_back(kind);
        }
        for (const std::string& n : notes) v.notes += (v.notes.empty() ? "" : ",") + n;
        if (v.notes.empty()) v.notes = "-";
        got[name] = v;
    }
    return got;
}

// CorpusVerdicts.txt: lines "<verdict> TAB <notes> TAB <path below the
// corpus folder without the extension>"; "#" starts a comment line.
std::map<std::string, Verdict> StoredVerdicts() {
    std::ifstream in(std::string(DBFCHECK_SOURCE_DIR) + "/tests/robustness/CorpusVerdicts.txt", std::ios::binary);
    std::map<std::string, Verdict> stored;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            ADD_FAILURE() << "CorpusVerdicts.txt: " << line;
            continue;
        }
        stored[line.substr(b + 1)] = {line.substr(0, a), line.substr(a + 1, b - a - 1)};
    }
    return stored;
}

std::string Shown(const Verdict& v) { return v.verdict + " " + v.notes; }

TEST(Corpus, TheBatchRunKeepsEveryTablesVerdict) {
    const fs::path root = CorpusDir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root.string();
    const std::map<std::string, Verdict> stored = StoredVerdicts();
    ASSERT_FALSE(stored.empty());

    // The corpus's tables and memo files, in their folders, named in the
    // list by their paths there.
    batchtest::BatchSandbox box;
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), root);
        if (!HasExtension(rel, ".dbf") && !HasExtension(rel, ".dbt") && !HasExtension(rel, ".fpt")) continue;
        const fs::path to = fs::path(box.Work()) / rel;
        fs::create_directories(to.parent_path());
        fs::copy_file(e.path(), to);
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        if (HasExtension(rel, ".dbf")) names.push_back((rel.parent_path() / rel.stem()).generic_string());
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += n + "\r\n";
    testsupport::WriteFileBytes(box.File("corpus.lst"), list);
    const auto before = box.Tables();

    const batchtest::RunResult r = box.Run({"-t", "corpus.lst"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::map<std::string, Verdict> got = ReadVerdicts(testsupport::ReadFileBytes(box.ResultPath()), names);
    EXPECT_EQ(got.size(), names.size()) << "result.txt ends before the entry of a table";
    for (const std::string& n : names) {
        const auto s = stored.find(n);
        const auto g = got.find(n);
        if (s == stored.end()) {
            ADD_FAILURE() << n << ": not in CorpusVerdicts.txt"
                          << (g != got.end() ? ", gets " + Shown(g->second) : std::string());
            continue;
        }
        if (g != got.end()) {
            EXPECT_EQ(Shown(g->second), Shown(s->second)) << n;
        }
    }
    for (const auto& [n, v] : stored)
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), n)) << n << ": in CorpusVerdicts.txt, not in " << root.string();
    const auto after = box.Tables();
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [path, bytes] : before) {
        const auto a = after.find(path);
        EXPECT_TRUE(a != after.end() && a->second == bytes) << path << ": changed by the batch run";
    }
}

}  // namespace
