// TestTable: the scan over real table files, and its paths in batch and
// interactive mode through a recording CheckerUi.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/batch/BatchRun.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "dbf/CodePage.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "check/ReferenceScan.h"
#include "support/TableBuilder.h"

using testsupport::DiffOffsets;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Windows 1251 texts of the checker
const std::string kCountCheck =  // "проверка количества записей"
    "\xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xE7\xE0\xEF\xE8\xF1\xE5\xE9";
const std::string kAsk =  // "Не соответствие количества строк"
    "\xCD\xE5 \xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 "
    "\xF1\xF2\xF0\xEE\xEA";
const std::string kDeclined = "\xCE\xF2\xEC\xE5\xED\xE0 \xE8\xF1\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE8\xFF";  // "Отмена исправления"
const std::string kWaiting =  // "Ожидание подключения к БД"
    "\xCE\xE6\xE8\xE4\xE0\xED\xE8\xE5 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xEA \xC1\xC4";
const std::string kRead = "\xCF\xF0\xEE\xF7\xE8\xF2\xE0\xED\xED\xEE \xF1\xF2\xF0\xEE\xEA";  // "Прочитанно строк"
const std::string kNotes =
    // "  В базе данных несоответствие количества строк."
    "  \xC2 \xE1\xE0\xE7\xE5 \xE4\xE0\xED\xED\xFB\xF5 \xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 "
    "\xEA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xE0 \xF1\xF2\xF0\xEE\xEA.\r\n"
    // "  Его полная проверка не может быть произведена."
    "  \xC5\xE3\xEE \xEF\xEE\xEB\xED\xE0\xFF \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
    "\xE1\xFB\xF2\xFC \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xE4\xE5\xED\xE0.\r\n"
    "\r\n";

// Records every call in order, as "status:" + prefix + value text,
// "ask:" + text, or "enabled:0/1".
class RecordingUi : public CheckerUi {
public:
    explicit RecordingUi(bool answer) : answer_(answer) {}
    void ShowStatus(const plat::Variant& value, const std::string& prefix) override {
        events.push_back("status:" + prefix + value.ToText());
    }
    bool AskYesNo(const std::string& text) override {
        events.push_back("ask:" + text);
        return answer_;
    }
    void SetStartEnabled(bool enabled) override { events.push_back(enabled ? "enabled:1" : "enabled:0"); }
    std::vector<std::string> events;

private:
    bool answer_;
};

rars Sentinel() {
    rars r;
    r.RecNum = 4242;
    ars cells(8);
    cells[7].ErrPos = 1;
    r.Cells = CellList(cells);
    return r;
}

// The scan of every record: interactive mode without a window (which would
// decline a header repair) scans the whole table; the batch run stops at the
// first faulty record. The object the scan leaves in CheckTable is released.
void ScanWholeTable(const std::string& base) {
    CheckerSeam = nullptr;
    TestTable(base, true);
    CheckTable.reset();
}

// Resets the checker's globals around each test.
class TestTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorList.clear();
        CheckTable = nullptr;
        CheckerSeam = nullptr;
    }
    void TearDown() override {
        CheckTable.reset();
        CheckerSeam = nullptr;
        ErrorList.clear();
    }
    std::string Base(const std::string& name) const { return dir.File(name); }
    TempDir dir;
};

// Five fields: C, N(8,2), D, L, C. Record 1 is clean; record 2 breaks fields
// 0 and 3; record 3, marked deleted, breaks field 1; record 4 passes with a
// blank number and date and a text that ends at a NUL before a byte 01.
TableBuilder FiveFieldTable() {
    TableBuilder t;
    t.Field("NAME", 'C', 10).Field("SUM", 'N', 8, 2).Field("DAY", 'D', 8).Field("OK", 'L', 1).Field("REM", 'C', 6);
    t.Record({"Anna", "   12.50", "20240115", "T", "x"});
    t.Record({"Bo\x7F" "b", "  -12.50", "20240115", "?", "y"});
    t.Record({"Cid", "   12,50", "20240115", "F", "z"}, '*');
    t.Record({"Dan", "        ", "        ", "y", std::string("AB\0\x01", 4)});
    return t;
}

// The entry of record 2 of FiveFieldTable.
void ExpectRecordTwo(const rars& r2) {
    EXPECT_EQ(r2.RecNum, 2u);
    EXPECT_EQ(r2.ErrFields(), std::bitset<256>().set(0).set(3));
    ASSERT_EQ(r2.Cells.size(), 5u);
    const std::vector<std::string> values = {"Bo\x7F" "b      ", "  -12.50", "20240115", "?", "y     "};
    const std::vector<std::uint32_t> pos = {3, 0, 0, 1, 0};
    for (std::size_t j = 0; j < 5; ++j) {
        EXPECT_EQ(r2.Cells[j].Value, values[j]) << "cell " << j;
        EXPECT_EQ(r2.Cells[j].ErrPos, pos[j]) << "cell " << j;
    }
}

TEST_F(TestTableTest, ScanCollectsEveryFaultyRecord) {
    FiveFieldTable().Write(Base("five.dbf"));
    const std::string before = ReadFileBytes(Base("five.dbf"));
    ErrorList.push_back(Sentinel());  // emptied when the scan begins

    ScanWholeTable(Base("five"));

    ASSERT_EQ(ErrorList.size(), 2u);
    ExpectRecordTwo(ErrorList[0]);

    const rars& r3 = ErrorList[1];  // the deleted record is tested too
    EXPECT_EQ(r3.RecNum, 3u);
    EXPECT_EQ(r3.ErrFields(), std::bitset<256>().set(1));
    ASSERT_EQ(r3.Cells.size(), 5u);
    EXPECT_EQ(r3.Cells[1].ErrPos, 6u);
    EXPECT_EQ(r3.Cells[1].Value, "   12,50");

    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("five.dbf"))).empty());
}

TEST_F(TestTableTest, BatchScanStopsAtTheFirstFaultyRecordAndReleasesTheTable) {
    FiveFieldTable().Write(Base("five.dbf"));
    const std::string before = ReadFileBytes(Base("five.dbf"));
    ErrorList.push_back(Sentinel());  // emptied when the scan begins

    TestTable(Base("five"), false);

    EXPECT_EQ(CheckTable, nullptr);
    ASSERT_EQ(ErrorList.size(), 1u);  // the batch run needs only to know there is one
    ExpectRecordTwo(ErrorList[0]);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("five.dbf"))).empty());
}

TEST_F(TestTableTest, FieldsWithoutRuleNeverFailButAppearInTheEntry) {
    // F and lower-case c have no rule; the entry still carries their texts.
    TableBuilder t;
    t.Field("F1", 'F', 4).Field("LC", 'c', 3).Field("NAME", 'C', 3);
    t.Record({"\x01\x02\x03\x04", "\x7F\x7F\x7F", "abc"});
    t.Record({"zz", "\x01", "a\x01"});
    t.Write(Base("norule.dbf"));
    const std::string before = ReadFileBytes(Base("norule.dbf"));

    ScanWholeTable(Base("norule"));

    ASSERT_EQ(ErrorList.size(), 1u);
    const rars& r = ErrorList[0];
    EXPECT_EQ(r.RecNum, 2u);
    EXPECT_EQ(r.ErrFields(), std::bitset<256>().set(2));
    ASSERT_EQ(r.Cells.size(), 3u);
    EXPECT_EQ(r.Cells[0].Value, "zz  ");
    EXPECT_EQ(r.Cells[0].ErrPos, 0u);
    EXPECT_EQ(r.Cells[1].Value, "\x01  ");
    EXPECT_EQ(r.Cells[1].ErrPos, 0u);
    EXPECT_EQ(r.Cells[2].ErrPos, 2u);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("norule.dbf"))).empty());
}

TEST_F(TestTableTest, TextsAreTestedAfterTheCodePageStep) {
    // DOS 866 letters become Windows 1251 letters and pass; the 866
    // pseudo-graphics byte B0 passes the conversion unchanged and fails.
    TableBuilder t;
    t.Field("NAME", 'C', 6);
    t.Record({"\x8F\xA5\xE2\xF0"});            // "ПетЁ" in 866
    t.Record({"\x8F\xA5\xE2\xB0"});            // "Пет" and ░
    t.Write(Base("cp.dbf"));
    const std::string before = ReadFileBytes(Base("cp.dbf"));

    ScanWholeTable(Base("cp"));

    ASSERT_EQ(ErrorList.size(), 1u);
    EXPECT_EQ(ErrorList[0].RecNum, 2u);
    EXPECT_EQ(ErrorList[0].Cells[0].Value, "\xCF\xE5\xF2\xB0  ");
    EXPECT_EQ(ErrorList[0].Cells[0].ErrPos, 4u);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("cp.dbf"))).empty());
}

TEST_F(TestTableTest, MemoTextsAreTestedAtEveryByte) {
    // Record 1: memo with line breaks and tabs (passes). Record 2: a memo of
    // 1200 bytes over three blocks with a control byte at position 1000.
    // Record 3: a 300-byte memo whose fault sits at 256.
    std::string clean = "first line\r\n\tsecond line\r\n";
    std::string long1(1200, 'a');
    long1[999] = '\x03';
    std::string long2(300, 'b');
    long2[255] = '\x7F';
    MemoBuilder m(5);
    m.Standard(1, clean).Standard(2, long1).Standard(5, long2);
    m.Write(Base("memo.dbt"));
    TableBuilder t;
    t.Version(0x83).Field("ID", 'C', 2).Field("NOTE", 'M', 10);
    t.Record({"1", "         1"}).Record({"2", "         2"}).Record({"3", "         5"});
    t.Write(Base("memo.dbf"));
    const std::string beforeDbf = ReadFileBytes(Base("memo.dbf"));
    const std::string beforeDbt = ReadFileBytes(Base("memo.dbt"));

    ScanWholeTable(Base("memo"));

    ASSERT_EQ(ErrorList.size(), 2u);
    EXPECT_EQ(ErrorList[0].RecNum, 2u);
    EXPECT_EQ(ErrorList[0].ErrFields(), std::bitset<256>().set(1));
    EXPECT_EQ(ErrorList[0].Cells[1].ErrPos, 1000u);
    EXPECT_EQ(ErrorList[0].Cells[1].Value, long1);
    EXPECT_EQ(ErrorList[1].RecNum, 3u);
    EXPECT_EQ(ErrorList[1].Cells[1].ErrPos, 256u);
    EXPECT_EQ(ErrorList[1].Cells[1].Value, long2);
    EXPECT_TRUE(DiffOffsets(beforeDbf, ReadFileBytes(Base("memo.dbf"))).empty());
    EXPECT_TRUE(DiffOffsets(beforeDbt, ReadFileBytes(Base("memo.dbt"))).empty());
}

TEST_F(TestTableTest, TablesWithoutRecordsOrFieldsGiveAnEmptyList) {
    TableBuilder noRecords;
    noRecords.Field("NAME", 'C', 4);
    noRecords.Write(Base("empty.dbf"));
    TableBuilder noFields;
    noFields.RawRecord("").RawRecord("").NoEofMarker();  // records of the status byte only
    noFields.Write(Base("nofields.dbf"));

    for (const char* name : {"empty", "nofields"}) {
        const std::string before = ReadFileBytes(Base(std::string(name) + ".dbf"));
        ErrorList.push_back(Sentinel());
        TestTable(Base(name), false);
        EXPECT_TRUE(ErrorList.empty()) << name;
        EXPECT_EQ(CheckTable, nullptr) << name;
        EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base(std::string(name) + ".dbf"))).empty()) << name;
    }
}

TEST_F(TestTableTest, BatchScanWritesNothingToTheResultFile) {
    FiveFieldTable().Write(Base("five.dbf"));
    plat::TextWriter result;
    result.Create(dir.File("result.txt"));

    TestTableInBatch(Base("five"), result);
    result.Close();

    EXPECT_EQ(ErrorList.size(), 1u);
    EXPECT_EQ(ReadFileBytes(dir.File("result.txt")), "");
}

TEST_F(TestTableTest, BatchCountMismatchWritesTheNotesAndScansNothing) {
    TableBuilder t = FiveFieldTable();
    t.RecCount(7);
    t.Write(Base("count.dbf"));
    const std::string before = ReadFileBytes(Base("count.dbf"));
    plat::TextWriter result;
    result.Create(dir.File("result.txt"));
    ErrorList.push_back(Sentinel());

    TestTableInBatch(Base("count"), result);
    result.Close();

    EXPECT_EQ(ReadFileBytes(dir.File("result.txt")), kNotes);
    ASSERT_EQ(ErrorList.size(), 1u);  // left as the caller had it
    EXPECT_EQ(ErrorList[0].RecNum, 4242u);
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("count.dbf"))).empty());
}

TEST_F(TestTableTest, InteractiveScanReportsProgressAndKeepsTheTable) {
    FiveFieldTable().Write(Base("five.dbf"));
    const std::string before = ReadFileBytes(Base("five.dbf"));
    RecordingUi ui(true);
    CheckerSeam = &ui;

    TestTable(Base("five"), true);

    const std::vector<std::string> expected = {"status:" + kCountCheck, "status:" + kWaiting,
                                               "status:" + kRead + "1", "status:" + kRead + "2",
                                               "status:" + kRead + "3", "status:" + kRead + "4"};
    EXPECT_EQ(ui.events, expected);
    EXPECT_EQ(ErrorList.size(), 2u);
    ASSERT_NE(CheckTable, nullptr);
    EXPECT_EQ(CheckTable->FHandle, 0);  // closed
    EXPECT_EQ(CheckTable->FMemoHandle, 0);
    EXPECT_TRUE(CheckTable->AsText);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("five.dbf"))).empty());
}


// A sink that asks for every n-th record hears of those and of the last one,
// once, whatever path the scan takes for the records.
TEST_F(TestTableTest, ProgressEveryFewRecordsEndsWithTheLast) {
    TableBuilder big;
    big.Field("A", 'C', 40).Field("N", 'N', 9, 2);
    // one faulty record early: the records after it pass over whole strides
    for (int r = 1; r <= 2500; ++r) big.Record({r == 3 ? "b\x01" : "ok", "   123.45"});
    big.Write(Base("big.dbf"));
    FiveFieldTable().Write(Base("five.dbf"));
    struct Case {
        const char* table;
        std::uint32_t stride;
        std::vector<int> shown;
    };
    for (const Case& c : {Case{"five", 2, {2, 4}}, Case{"five", 3, {3, 4}}, Case{"five", 9, {4}},
                          Case{"big", 1000, {1000, 2000, 2500}}}) {
        const std::string before = ReadFileBytes(Base(std::string(c.table) + ".dbf"));
        RecordingUi ui(true);
        ui.SetRecordStride(c.stride);
        CheckerSeam = &ui;
        TestTable(Base(c.table), true);
        std::vector<std::string> expected = {"status:" + kCountCheck, "status:" + kWaiting};
        for (int r : c.shown) expected.push_back("status:" + kRead + std::to_string(r));
        EXPECT_EQ(ui.events, expected) << c.table << " every " << c.stride;
        CheckTable.reset();
        CheckerSeam = nullptr;
        EXPECT_EQ(ReadFileBytes(Base(std::string(c.table) + ".dbf")), before);
    }
}
TEST_F(TestTableTest, InteractiveTableWithoutRecordsEndsOnTheWaitingStatus) {
    TableBuilder t;
    t.Field("NAME", 'C', 4);
    t.Write(Base("empty.dbf"));
    RecordingUi ui(true);
    CheckerSeam = &ui;

    TestTable(Base("empty"), true);

    EXPECT_EQ(ui.events, (std::vector<std::string>{"status:" + kCountCheck, "status:" + kWaiting}));
    EXPECT_TRUE(ErrorList.empty());
    EXPECT_NE(CheckTable, nullptr);
}

TEST_F(TestTableTest, InteractiveMismatchAnsweredYesRepairsAndScans) {
    // The header states 9 records; the file holds 4.
    TableBuilder t = FiveFieldTable();
    t.RecCount(9);
    t.Write(Base("count.dbf"));
    const std::string before = ReadFileBytes(Base("count.dbf"));
    RecordingUi ui(true);
    CheckerSeam = &ui;
    ErrorList.push_back(Sentinel());

    TestTable(Base("count"), true);

    const std::vector<std::string> expected = {"status:" + kCountCheck, "ask:" + kAsk, "status:" + kWaiting,
                                               "status:" + kRead + "1", "status:" + kRead + "2",
                                               "status:" + kRead + "3", "status:" + kRead + "4"};
    EXPECT_EQ(ui.events, expected);
    ASSERT_EQ(ErrorList.size(), 2u);
    EXPECT_EQ(ErrorList[0].RecNum, 2u);
    EXPECT_EQ(ErrorList[1].RecNum, 3u);
    ASSERT_NE(CheckTable, nullptr);
    EXPECT_EQ(CheckTable->FRecCount(), 4u);

    // Only the header's date (1-3) and record count (4-7) may have changed.
    const std::string after = ReadFileBytes(Base("count.dbf"));
    for (std::size_t off : DiffOffsets(before, after)) EXPECT_TRUE(off >= 1 && off <= 7) << off;
    EXPECT_EQ(after.substr(4, 4), testsupport::Le32(4));
}

TEST_F(TestTableTest, InteractiveMismatchAnsweredNoScansNothing) {
    TableBuilder t = FiveFieldTable();
    t.RecCount(9);
    t.Write(Base("count.dbf"));
    const std::string before = ReadFileBytes(Base("count.dbf"));
    RecordingUi ui(false);
    CheckerSeam = &ui;
    ErrorList.push_back(Sentinel());

    TestTable(Base("count"), true);

    const std::vector<std::string> expected = {"status:" + kCountCheck, "ask:" + kAsk, "status:" + kDeclined,
                                               "enabled:0"};
    EXPECT_EQ(ui.events, expected);
    ASSERT_EQ(ErrorList.size(), 1u);
    EXPECT_EQ(ErrorList[0].RecNum, 4242u);
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("count.dbf"))).empty());
}

TEST_F(TestTableTest, InteractiveMismatchWithoutAWindowIsNotRepaired) {
    TableBuilder t = FiveFieldTable();
    t.RecCount(9);
    t.Write(Base("count.dbf"));
    const std::string before = ReadFileBytes(Base("count.dbf"));

    TestTable(Base("count"), true);

    EXPECT_TRUE(ErrorList.empty());
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(Base("count.dbf"))).empty());
}

TEST_F(TestTableTest, MissingTableRaisesBeforeTouchingTheGlobals) {
    RecordingUi ui(true);
    for (bool interactive : {false, true}) {
        CheckerSeam = interactive ? &ui : nullptr;
        ErrorList.assign(1, Sentinel());
        EXPECT_THROW(TestTable(Base("missing"), interactive), plat::IoError);
        ASSERT_EQ(ErrorList.size(), 1u);
        EXPECT_EQ(ErrorList[0].RecNum, 4242u);
        EXPECT_EQ(CheckTable, nullptr);
    }
    EXPECT_EQ(ui.events, std::vector<std::string>{"status:" + kCountCheck});
}

}  // namespace

// The code page decided at the open is the one the rules read the table in:
// a 1251 table (declared or not) is checked on its own bytes, where "…"
// (0x85, an 866 letter) fails; an 866 table (declared 1251 or not) as
// before, through the letter conversion, where box drawing fails.
TEST_F(TestTableTest, EachTableIsCheckedInItsOwnCodePage) {
    const std::string win1251[] = {
        "\xC8\xE2\xE0\xED\xEE\xE2 \xCF\xB8\xF2\xF0 \xD1\xE5\xF0\xE3\xE5\xE5\xE2\xE8\xF7",  // Иванов Пётр Сергеевич
        "\xF3\xEB. \xD1\xE0\xE4\xEE\xE2\xE0\xFF, \xE4. 5, \xEA\xE2. 17",                     // ул. Садовая, д. 5, кв. 17
        "\xD1\xEC\xE8\xF0\xED\xEE\xE2\xE0 \xCE\xEB\xFC\xE3\xE0 \xC2\xE8\xEA\xF2\xEE\xF0\xEE\xE2\xED\xE0",  // Смирнова Ольга Викторовна
    };
    struct Case {
        bool dos;             // the texts in 866
        std::uint8_t driver;  // header byte 29
        std::string faulty;   // record 4
        std::uint32_t errPos;
        std::string value;    // the text the rules saw
    };
    const std::string dosFault = "\x84\xAE\xAC \xFC" "5 \xAA\xA2\xB0" "7";  // Дом №5 кв░7 in 866
    const Case cases[] = {
        {false, 0xC9, "\xC8\xE2\xE0\xED\xEE\xE2\x85", 7, "\xC8\xE2\xE0\xED\xEE\xE2\x85"},
        {false, 0x00, "\xC8\xE2\xE0\xED\xEE\xE2\x85", 7, "\xC8\xE2\xE0\xED\xEE\xE2\x85"},
        {true, 0xC9, dosFault, 10, dbf::DosToWin(dosFault)},
        {true, 0x00, dosFault, 10, dbf::DosToWin(dosFault)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dos ? "866" : "1251") + " text, driver " + std::to_string(c.driver));
        TempDir dir;
        TableBuilder t;
        t.Field("NAME", 'C', 40);
        for (int i = 0; i < 4; ++i)
            for (const std::string& line : win1251) t.Record({c.dos ? dbf::WinToDos(line) : line});
        t.Record({c.faulty});
        std::string bytes = t.Bytes();
        bytes[dbf::kHdrLanguageDriver] = static_cast<char>(c.driver);
        testsupport::WriteFileBytes(dir.File("t.dbf"), bytes);

        TestTable(dir.File("t"), true);
        ASSERT_NE(CheckTable, nullptr);
        EXPECT_EQ(CheckTable->FTextCodePage, c.dos ? dbf::TableCodePage::Dos866 : dbf::TableCodePage::Win1251);
        CheckTable.reset();
        ASSERT_EQ(ErrorList.size(), 1u);
        EXPECT_EQ(ErrorList[0].RecNum, 13u);
        EXPECT_EQ(ErrorList[0].Cells[0].ErrPos, c.errPos);
        EXPECT_EQ(ErrorList[0].Cells[0].Value, c.value + std::string(40 - c.value.size(), ' '));
        ErrorList.clear();
        EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), bytes);
    }
}

// The verdict of a table is the one the content rules give on its text in
// the code page decided at the open: every table that stays 866 (declared
// or not, hardly any text, damaged text) gets the entries of the letter
// conversion it always had; a 1251 table those of its own bytes. The table
// is left as it was.
TEST_F(TestTableTest, VerdictIsTheRulesOnTheTextInTheDecidedCodePage) {
    const std::vector<std::string> russian = {
        "\xC8\xE2\xE0\xED\xEE\xE2 \xCF\xB8\xF2\xF0 \xD1\xE5\xF0\xE3\xE5\xE5\xE2\xE8\xF7",  // Иванов Пётр Сергеевич
        "\xF3\xEB. \xD1\xE0\xE4\xEE\xE2\xE0\xFF, \xE4. 5, \xEA\xE2. 17",                     // ул. Садовая, д. 5, кв. 17
        "\xC7\xC0\xCE \xD2\xE2\xE5\xF0\xFC\xFD\xED\xE5\xF0\xE3\xEE\xF1\xE1\xFB\xF2 \xB9" "4",  // ЗАО Тверьэнергосбыт №4
    };
    std::mt19937 random(22);
    auto lines = [&](bool dos, int times, int damage) {
        std::vector<std::string> out;
        for (int i = 0; i < times; ++i)
            for (std::string line : russian) {
                if (dos) line = dbf::WinToDos(line);
                for (int k = 0; k < damage; ++k)
                    line[random() % line.size()] = static_cast<char>(0x80 + random() % 0x80);
                out.push_back(line);
            }
        return out;
    };
    const std::string winFault = "\xC8\xE2\xE0\xED\xEE\xE2\x85";                   // Иванов… in 1251
    const std::string dosFault = "\x84\xAE\xAC \xFC" "5 \xAA\xA2\xB0" "7";           // Дом №5 кв░7 in 866
    std::vector<std::string> ascii(40, "Lorem ipsum dolor sit amet");
    for (std::string& line : ascii)
        for (int k = 0; k < 4; ++k) line[random() % line.size()] = static_cast<char>(0x80 + random() % 0x80);
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::uint8_t driver;  // header byte 29
        dbf::TableCodePage want;
        bool faulty;
    };
    const auto k866 = dbf::TableCodePage::Dos866, k1251 = dbf::TableCodePage::Win1251;
    std::vector<Case> cases = {
        {"1251 declared 1251", lines(false, 4, 0), 0xC9, k1251, false},
        {"1251 declared nothing", lines(false, 4, 0), 0x00, k1251, false},
        {"866 declared 1251", lines(true, 4, 0), 0xC9, k866, false},
        {"866 declared nothing", lines(true, 4, 0), 0x00, k866, false},
        {"866 declared 866", lines(true, 4, 0), 0x26, k866, false},
        {"hardly any text, 866", {"ABC", dosFault}, 0x00, k866, true},
        {"hardly any text, declared 1251", {"ABC", winFault}, 0xC9, k1251, true},
        {"damaged 866", lines(true, 8, 3), 0x00, k866, true},
        {"damaged 866 declared 1251", lines(true, 8, 3), 0xC9, k866, true},
        {"damaged ASCII", ascii, 0x00, k866, true},
    };
    for (Case& c : cases) {
        if (c.records.size() > 2) c.records.push_back(c.want == k1251 ? winFault : dosFault);
        c.faulty = c.faulty || c.records.size() > 2;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tables;
        TableBuilder t;
        t.Field("NAME", 'C', 30).Field("N", 'N', 3);
        for (const std::string& r : c.records) t.Record({r, "  1"});
        std::string bytes = t.Bytes();
        bytes[dbf::kHdrLanguageDriver] = static_cast<char>(c.driver);
        const std::string base = tables.File("t");
        testsupport::WriteFileBytes(base + ".dbf", bytes);

        TestTable(base, true);
        ASSERT_NE(CheckTable, nullptr);
        EXPECT_EQ(CheckTable->FTextCodePage, c.want);
        CheckTable.reset();
        checkertest::ScanResult got;
        got.list = std::move(ErrorList);
        ErrorList.clear();
        EXPECT_EQ(!got.list.empty(), c.faulty);
        checkertest::ExpectSameScan(checkertest::ReferenceScan(base, dbf::CodePageModeOf(c.want)), got, false);
        TestTable(base, false);  // the batch verdict: Error with an entry
        EXPECT_EQ(!ErrorList.empty(), c.faulty);
        ErrorList.clear();
        EXPECT_EQ(ReadFileBytes(base + ".dbf"), bytes);
    }
}
