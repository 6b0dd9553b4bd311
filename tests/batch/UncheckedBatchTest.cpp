// The batch run over files that are not tables and over memo tables whose
// memo file cannot be read, as a user names them in a list: "Error" with a
// note for each, result.txt byte for byte, exit status 0, the viewer
// started, and no byte of any file changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "batch/BatchProcess.h"
#include "platform/Text1251.h"
#include "support/PythonDbf.h"
#include "support/TableBuilder.h"

using batchtest::BatchSandbox;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::WriteFileBytes;

namespace {

const std::string kNotATable = plat::Win1251("  Файл не является таблицей dBase. ").str();
const std::string kMemo = plat::Win1251("  Файл примечаний (.dbt) не найден или не читается.\r\n\r\n").str();

std::string NotATable(const std::string& why) { return kNotATable + why + "\r\n\r\nError\r\n"; }

TableBuilder People() {
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 20).Field("AGE", 'N', 3).Field("BORN", 'D', 8).Field("OK", 'L', 1);
    t.Field("NOTE", 'M', 10);
    t.Record({"Anna", " 31", "19930115", "T", "         1"}).Record({"Bob", " 40", "19840101", "F", "          "});
    return t;
}

TEST(UncheckedBatch, FilesThatAreNoTablesAndUnreadableMemoFilesGetErrorWithANote) {
    BatchSandbox box;
    WriteFileBytes(box.File("x.dbf"), "");
    WriteFileBytes(box.File("zeros.dbf"), std::string(20000, '\0'));
    std::mt19937 random(23);
    std::string noise(5000, '\0');
    for (char& b : noise) b = static_cast<char>(random() & 0xFF);
    WriteFileBytes(box.File("noise.dbf"), noise);
    const std::string program = ReadFileBytes(DBFCHECK_BINARY);
    ASSERT_GT(program.size(), 10u);
    // The header length a program's first bytes give (0 for ELF, the
    // header's paragraphs for a Windows program): always below 33.
    const unsigned programHeaderLen =
        static_cast<unsigned char>(program[8]) | static_cast<unsigned>(static_cast<unsigned char>(program[9])) << 8;
    ASSERT_LT(programHeaderLen, 33u);
    WriteFileBytes(box.File("program.dbf"), program);
    WriteFileBytes(box.File("cut.dbf"), People().Bytes().substr(0, 100));

    People().Write(box.File("memo_ok.dbf"));
    MemoBuilder(1).Standard(1, "text").Write(box.File("memo_ok.dbt"));
    People().Write(box.File("memo_missing.dbf"));
    People().Write(box.File("memo_dir.dbf"));
    std::filesystem::create_directory(box.File("memo_dir.dbt"));
    TableBuilder blankOnly;
    blankOnly.Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10).Record({"Anna", ""});
    blankOnly.Write(box.File("memo_blank.dbf"));
    std::string list = "x\nzeros\nnoise\nprogram\ncut\nmemo_ok\nmemo_missing\nmemo_dir\nmemo_blank\n";
    std::string links;
#ifndef _WIN32
    People().Write(box.File("memo_dangling.dbf"));
    std::filesystem::create_symlink(box.File("gone.dbt"), box.File("memo_dangling.dbt"));
    People().Write(box.File("memo_null.dbf"));
    std::filesystem::create_symlink("/dev/null", box.File("memo_null.dbt"));
    list += "memo_dangling\nmemo_null\n";
    links = "[memo_dangling] " + kMemo + "Error\r\n[memo_null] " + kMemo + "Error\r\n";
#endif
    WriteFileBytes(box.File("tables.lst"), list);
    const auto before = box.Tables();

    const batchtest::RunResult r = box.Run({"-t", "tables.lst"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(box.ResultPath()),
              "[x] " + NotATable(plat::Win1251("Длина файла меньше 32 байт заголовка: 0 байт.").str()) +
                  "[zeros] " + NotATable(plat::Win1251("Длина заголовка меньше 33 байт: 0 байт.").str()) +
                  "[noise] " + NotATable(plat::Win1251("Длина заголовка больше длины файла: 23500 > 5000 байт.").str()) +
                  "[program] " + NotATable(plat::Win1251("Длина заголовка меньше 33 байт: ").str() +
                                           std::to_string(programHeaderLen) + plat::Win1251(" байт.").str()) +
                  "[cut] " + NotATable(plat::Win1251("Длина заголовка больше длины файла: 193 > 100 байт.").str()) +
                  "[memo_ok] OK\r\n[memo_missing] " + kMemo + "Error\r\n[memo_dir] " + kMemo +
                  "Error\r\n[memo_blank] OK\r\n" + links);
    EXPECT_EQ(box.WaitForViewer(), box.ViewerOnResult());
    EXPECT_EQ(box.Tables(), before);
}

// Tables another program writes are tables: Python dbf's dBase III,
// Clipper, FoxPro and Visual FoxPro tables, with Russian texts, no records,
// one field or 128, keep "OK"; only memo references whose texts lie in a
// FoxPro .fpt, which is no .dbt, are said not to be read.
TEST(UncheckedBatch, TablesAnotherProgramWritesAreTables) {
    BatchSandbox box;
    const std::string make = R"(import dbf, datetime
def make(name, spec, kind, rows):
    t = dbf.Table(name, spec, dbf_type=kind, codepage='cp866')
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()
people = [{'name': 'Анна', 'age': 31, 'born': datetime.date(1993, 1, 15), 'ok': True, 'note': 'примечание'},
          {'name': 'Борис', 'age': 40, 'born': datetime.date(1984, 1, 1), 'ok': False, 'note': ''}]
plain = [dict((k, v) for k, v in r.items() if k != 'note') for r in people]
make('db3', 'name C(20); age N(3,0); born D; ok L; note M', 'db3', people)
make('db3_empty', 'name C(20); age N(3,0); born D; ok L; note M', 'db3', [])
make('clp', 'name C(20); age N(3,0); born D; ok L; note M', 'clp', people)
make('one', 'a C(1)', 'db3', [{'a': 'x'}])
make('wide', '; '.join('f%03d C(10)' % i for i in range(128)), 'db3', [{}])
make('fp_memo', 'name C(20); age N(3,0); born D; ok L; note M', 'fp', people)
make('vfp', 'name C(20); age N(3,0); born D; ok L', 'vfp', plain)
)";
    std::string out;
    if (!testsupport::RunPythonDbf(box.Work(), make, out)) GTEST_SKIP() << "no /usr/bin/python3 with python3-dbf";
    std::filesystem::remove(box.File("script.py"));
    WriteFileBytes(box.File("tables.lst"), "db3\ndb3_empty\nclp\none\nwide\nfp_memo\nvfp\n");
    const auto before = box.Tables();

    const batchtest::RunResult r = box.Run({"-t", "tables.lst"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(box.ResultPath()),
              "[db3] OK\r\n[db3_empty] OK\r\n[clp] OK\r\n[one] OK\r\n[wide] OK\r\n[fp_memo] " + kMemo +
                  "Error\r\n[vfp] OK\r\n");
    EXPECT_EQ(box.Tables(), before);
}

}  // namespace
