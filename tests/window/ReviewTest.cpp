// Whole reviews on tables the tests write: what the window shows at each
// step, what reaches the table, and that nothing else in the files changes.
#include <thread>

#include <QDir>

#include "WindowTestSupport.h"
#include "dbf/TDBF_Data.h"
#include "platform/File.h"

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// NAME C8, BORN D8, OK L1, SUM N6.2. Record 2 is faulty in NAME (0x01 at 3),
// OK ('?' at 1) and SUM (',' at 3); record 3 in BORN, whose text "2020"
// ends at a NUL and so fails one past its end.
TableBuilder SeveralFaults() {
    TableBuilder t;
    t.Field("NAME", 'C', 8).Field("BORN", 'D', 8).Field("OK", 'L', 1).Field("SUM", 'N', 6, 2);
    t.Record({"Good", "20200101", "T", " 12.50"});
    t.Record({"AB\x01" "CD", "20200101", "?", "12,5"});
    t.Record({"Fine", std::string("2020\0\0\0\0", 8), "T", "  1.00"});
    return t;
}

class ReviewTest : public WindowTest {};

TEST_F(ReviewTest, WalksEveryFaultyFieldInFieldOrderAndWritesNothingUncorrected) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    SeveralFaults().Write(path);
    const std::string before = ReadFileBytes(path);

    Choose(path);
    EXPECT_EQ(form->L1->text(), QDir::toNativeSeparators(QString::fromStdString(dir.File("t"))));
    Start();
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_FALSE(form->Btn->isEnabled());
    EXPECT_EQ(Status(), Position(1, 2, 1));
    EXPECT_EQ(form->L2->text(), U("\"AB\u2401CD   \""));
    EXPECT_EQ(form->L3->text(), U("NAME"));
    EXPECT_EQ(form->L4->text(), U("3 \"\u2401\" код:1"));
    EXPECT_EQ(form->L5->text(), U("2"));
    EXPECT_EQ(form->E->text(), U("AB\x01" "CD   "));
    EXPECT_EQ(form->focusWidget(), form->E);
    EXPECT_EQ(form->E->selectedText(), form->E->text());
    // The grid: one row per field, names and the faulty record's texts.
    ASSERT_EQ(form->SG->rowCount(), 4);
    EXPECT_EQ(form->SG->horizontalHeaderItem(0)->text(), U("Поле"));
    EXPECT_EQ(form->SG->horizontalHeaderItem(1)->text(), U("Значение"));
    const char* names[] = {"NAME", "BORN", "OK", "SUM"};
    const char* values[] = {"AB\u2401CD   ", "20200101", "?", "12,5  "};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(r, 0), U(names[r]));
        EXPECT_EQ(Cell(r, 1), U(values[r]));
    }

    struct Step {
        int entry, field;
        const char *l3, *l4, *l5;
    };
    const Step steps[] = {
        {1, 3, "OK", "1 \"?\" код:63", "2"},
        {1, 4, "SUM", "3 \",\" код:44", "2"},
        {2, 2, "BORN", "5 \"\u2400\" код:0", "3"},  // one past the end: the byte 0
    };
    for (const Step& s : steps) {
        Next();
        EXPECT_EQ(Status(), Position(s.entry, 2, s.field));
        EXPECT_EQ(form->L3->text(), U(s.l3));
        EXPECT_EQ(form->L4->text(), U(s.l4));
        EXPECT_EQ(form->L5->text(), U(s.l5));
        EXPECT_FALSE(form->Btn->isEnabled());
        EXPECT_EQ(HeldTableBytes(), before) << "nothing is written while the review runs";
    }
    EXPECT_EQ(Cell(1, 1), U("2020"));
    EXPECT_EQ(Cell(0, 1), U("Fine    "));

    Next();  // past the last faulty field: the review ends
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_TRUE(form->Btn->isEnabled());
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_TRUE(ErrorList.empty());
    // No record was corrected, so none was written; the header got today's date.
    const std::string after = ReadFileBytes(path);
    EXPECT_TRUE(ChangedBesidesDate(before, after).empty());
    ExpectStampedToday(after);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReviewTest, StatusTextsOfATableWithoutFaults) {
    TempDir dir;
    const std::string path = dir.File("ok.dbf");
    TableBuilder().Field("NAME", 'C', 6).Record({"Anna"}).Record({"Boris"}).Write(path);
    const std::string before = ReadFileBytes(path);

    Choose(path);
    Start();
    const std::vector<QString> expected = {
        U("проверка количества записей"), U("Ожидание подключения к БД"), U("Прочитанно строк1"),
        U("Прочитанно строк2"),           U("Проверка закончена"),        U("Ошибок не обнаружено")};
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    EXPECT_TRUE(form->Btn->isEnabled());
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// Record 1 (status '*', tested like any other) is faulty in NAME and FLAG;
// beside them stand pseudo-graphics of 866 (C0 C4 D9, shown as box drawing;
// the letter-only conversion reads them as 1251 letters), a memo,
// an impossible but well-formed date and a number with a leading zero.
// Storing those texts anew would change their bytes or fail: only the
// corrected NAME may change.
TEST_F(ReviewTest, CorrectedRecordIsWrittenOnceWithOnlyTheCorrectedFieldChanged) {
    TempDir dir;
    const std::string path = dir.File("c.dbf");
    const std::string memo = dir.File("c.dbt");
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 6).Field("GRAPH", 'C', 3).Field("NOTE", 'M', 10);
    t.Field("WHEN", 'D', 8).Field("SUM", 'N', 6, 2).Field("FLAG", 'L', 1);
    t.Record({"Ok\x01", "\xC0\xC4\xD9", "         1", "20201399", "012.50", "?"}, '*');
    t.Record({"Fine", "\xC0\xC4\xD9", "", "20200101", " 12.50", "T"});
    t.Write(path);
    MemoBuilder(1).Standard(1, "memo \xAE\xA4\xA8\xAD").Write(memo);  // "memo один" in 866
    const std::string dbfBefore = ReadFileBytes(path);
    const std::string dbtBefore = ReadFileBytes(memo);

    Choose(path);
    Start();
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1));
    EXPECT_EQ(Cell(1, 1), U("└─┘"));
    EXPECT_EQ(Cell(2, 1), U("memo один"));
    Correct(U("Okay"));
    EXPECT_EQ(Cell(0, 1), U("Okay"));
    EXPECT_EQ(form->L2->text(), U("\"Ok\u2401   \"")) << "the labels keep what the test found";
    EXPECT_EQ(HeldTableBytes(), dbfBefore) << "a correction waits until the record is left";
    Next();  // FLAG, the record's last faulty field
    EXPECT_EQ(Status(), Position(1, 1, 6));
    EXPECT_EQ(HeldTableBytes(), dbfBefore);
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(boxes.empty());

    const std::string dbfAfter = ReadFileBytes(path);
    const std::size_t name = t.ComputedHeaderLen() + 1;  // record 1, after its status byte
    const std::vector<std::size_t> expected = {name + 2, name + 3};
    EXPECT_EQ(ChangedBesidesDate(dbfBefore, dbfAfter), expected);
    EXPECT_EQ(dbfAfter.substr(name, 6), "Okay  ");
    EXPECT_EQ(dbfAfter[name - 1], '*') << "the status byte is kept";
    EXPECT_EQ(ReadFileBytes(memo), dbtBefore);
    ExpectStampedToday(dbfAfter);
}

// Another program changes the table between the test and the review's
// reopen: CITY of faulty record 1 and the whole of faulty record 2. The
// operator corrects NAME of record 1 and passes record 2 uncorrected: only
// NAME's bytes (and the header date) differ from what the other program
// wrote; record 2 is not written at all.
TEST_F(ReviewTest, WriteBackKeepsWhatAnotherProgramWroteSinceTheTest) {
    TempDir dir;
    const std::string path = dir.File("o.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 6).Field("CITY", 'C', 6);
    t.Record({"Ok\x01", "Paris"}).Record({"Bad\x01", "Oslo"});
    t.Write(path);
    TableBuilder other;
    other.Field("NAME", 'C', 6).Field("CITY", 'C', 6);
    other.Record({"Ok\x01", "Rome"}).Record({"Fixed", "Bergen"});
    form->StatusObserver = [&](const QString& s) {
        if (s == U("Проверка закончена")) other.Write(path);
    };

    Choose(path);
    Start();
    ASSERT_EQ(Status(), Position(1, 2, 1));
    EXPECT_EQ(Cell(1, 1), U("Paris ")) << "the review shows what the test read";
    Correct(U("Okay"));
    Next();
    ASSERT_EQ(Status(), Position(2, 2, 1));
    Next();
    ASSERT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(boxes.empty());

    const std::string written = other.Bytes(), after = ReadFileBytes(path);
    const std::size_t name = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(name, 12), "Okay  Rome  ");
    EXPECT_EQ(ChangedBesidesDate(written, after), (std::vector<std::size_t>{name + 2, name + 3}));
}

// Two faulty memos, the first corrected to a shorter text, the second to a
// text longer than a block: each goes to fresh blocks at the end of the memo
// file (block 3, blocks 5-6), the old texts stay, and each record goes on
// pointing to its own new text.
TEST_F(ReviewTest, CorrectedMemosAreStoredAndReferencedByTheirRecords) {
    TempDir dir;
    const std::string base = dir.File("m");
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
    t.Record({"Ann", "         1"}).Record({"Bob", "         2"});
    t.Write(base + ".dbf");
    MemoBuilder(2).Standard(1, "bad\x01 text").Standard(2, "x\x7F").EndAfterBlock(2).Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");

    Choose(base + ".dbf");
    Start();
    ASSERT_EQ(Status(), Position(1, 2, 2));
    EXPECT_EQ(form->L4->text(), U("4 \"\u2401\" код:1"));
    Correct(U("good"));
    Next();
    ASSERT_EQ(Status(), Position(2, 2, 2));
    const std::string longText(600, 'z');
    Correct(QString::fromStdString(longText));
    Next();
    ASSERT_EQ(Status(), U("исправление закончено"));

    dbf::TDBF_Data table(base, "r", 0, true, true);
    table.AsText = true;
    table.First(true);
    EXPECT_EQ(table.GetValue(1).Text(), "good");
    table.Next(true);
    EXPECT_EQ(table.GetValue(1).Text(), longText);
    table.Close();

    // .dbf: only the two memo references changed (block 1 -> 3, block 2 -> 5:
    // after the first text the counter names block 4, which a reader that
    // takes it for the highest block in use holds to be in use).
    const std::string dbfAfter = ReadFileBytes(base + ".dbf");
    const std::size_t rec1Note = t.ComputedHeaderLen() + 1 + 4;
    const std::size_t rec2Note = rec1Note + t.ComputedRecLen();
    EXPECT_EQ(ChangedBesidesDate(dbfBefore, dbfAfter), (std::vector<std::size_t>{rec1Note + 9, rec2Note + 9}));
    EXPECT_EQ(dbfAfter.substr(rec1Note, 10), "         3");
    EXPECT_EQ(dbfAfter.substr(rec2Note, 10), "         5");
    // .dbt: the counter (the next free block) and the new texts; the old
    // texts stay.
    std::string dbtExpected = testsupport::Le32(7) + dbtBefore.substr(4);
    dbtExpected.resize(3 * 512, '\0');
    dbtExpected += "good\x1A\x1A";
    dbtExpected.resize(5 * 512, '\0');
    dbtExpected += longText + "\x1A\x1A";
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtExpected);
}

TEST_F(ReviewTest, CountQuestionAnsweredYesRepairsTheHeaderAndTestsTheTable) {
    TempDir dir;
    const std::string path = dir.File("n.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Record({"B\x7F"}).RecCount(3).Write(path);
    answerYes = true;

    Choose(path);
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Question);
    EXPECT_EQ(boxes[0].text, U("Не соответствие количества строк"));
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1));
    EXPECT_EQ(form->L5->text(), U("2"));
    const std::string repaired = HeldTableBytes();
    EXPECT_EQ(repaired.substr(dbf::kHdrRecCount, 4), testsupport::Le32(2));
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
}

// Declining the repair scans nothing. The window says the test was
// cancelled rather than that no errors were found, and is idle again.
TEST_F(ReviewTest, CountQuestionAnsweredNoCancelsTheTestAndChangesNothing) {
    TempDir dir;
    const std::string path = dir.File("n.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Record({"B\x7F"}).RecCount(3).Write(path);
    const std::string before = ReadFileBytes(path);
    answerYes = false;

    Choose(path);
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Question);
    const std::vector<QString> expected = {U("проверка количества записей"), U("Отмена исправления"),
                                           U("Проверка закончена"), U("Отмена исправления")};
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(form->Btn->isEnabled());
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_TRUE(ErrorList.empty());
    EXPECT_EQ(ReadFileBytes(path), before);
}

// NAME A and B hold the same faulty text: the second display does not
// change the edit's text, so "Исправить" stays disabled until an edit.
TEST_F(ReviewTest, CorrectButtonFollowsTheEditsText) {
    TempDir dir;
    const std::string path = dir.File("e.dbf");
    TableBuilder t;
    t.Field("A", 'C', 3).Field("B", 'C', 3).Field("C", 'C', 3).Record({"x\x01", "x\x01", "y\x01"});
    t.Write(path);

    Choose(path);
    Start();
    EXPECT_TRUE(form->Button2->isEnabled()) << "the edit got a new text";
    Next();
    EXPECT_EQ(Status(), Position(1, 1, 2));
    EXPECT_FALSE(form->Button2->isEnabled());
    Type(U("xy"));
    EXPECT_TRUE(form->Button2->isEnabled());
    // Two corrections of one field: the second text counts; the labels keep
    // the text the test found and its faulty character.
    Click(form->Button2);
    Correct(U("zz"));
    EXPECT_EQ(Cell(1, 1), U("zz"));
    EXPECT_EQ(form->L2->text(), U("\"x\u2401 \""));
    EXPECT_EQ(form->L4->text(), U("2 \"\u2401\" код:1"));
    EXPECT_TRUE(form->Button2->isEnabled()) << "Исправить keeps its state";
    EXPECT_EQ(Status(), Position(1, 1, 2)) << "the review does not move on";
    Next();
    EXPECT_EQ(Status(), Position(1, 1, 3));
    Next();
    EXPECT_EQ(ReadFileBytes(path).substr(t.ComputedHeaderLen(), 10), std::string(" x\x01 zz y\x01 ", 10));
}

// The extended binary layout: a logical stored as 05, a six-byte real with
// low fraction bits and an integer stand beside the corrected text. Their
// texts would not store back to the same bytes; only NAME may change.
TEST_F(ReviewTest, ExtendedLayoutRecordKeepsItsUntouchedBinaryFields) {
    TempDir dir;
    const std::string path = dir.File("x.dbf");
    TableBuilder t;
    t.Version(0xFF).Field("NAME", 'C', 6).Field("FLAG", 'L', 1).Field("AMT", 'N', 8, 2, 6).Field("QTY", 'I', 4, 0, 2);
    t.Record({std::string("A\x01\0\0\0\0", 6), "\x05", std::string("\x81\x01\0\0\0\0", 6), std::string("\x05\0", 2)});
    t.Write(path);
    const std::string before = ReadFileBytes(path);

    Choose(path);
    Start();
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1));
    Correct(U("Ann"));
    for (int i = 0; i < 4 && form->P1->isVisible(); ++i) Next();  // past any other faulty field
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(boxes.empty());

    const std::string after = ReadFileBytes(path);
    const std::size_t name = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(name, 6), std::string("Ann\0\0\0", 6));
    EXPECT_EQ(ChangedBesidesDate(before, after), (std::vector<std::size_t>{name + 1, name + 2}));
}

}  // namespace
