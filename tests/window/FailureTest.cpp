// Errors and interruptions during a test or a review: the window goes on
// running, shows what happened, and the table keeps every byte it should.
#include "WindowTestSupport.h"
#include "dbf/TDBF_Data.h"
#include "platform/File.h"

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Holds a file exclusively, as another program would.
class Holder {
public:
    void Take(const std::string& path) {
        handle_ = plat::FileOpenExclusive(path, plat::FileAccess::ReadWrite);
        ASSERT_GT(handle_, 0) << path;
    }
    void Release() {
        plat::FileClose(handle_);
        handle_ = 0;
    }
    ~Holder() { Release(); }

private:
    plat::FileHandle handle_ = 0;
};

class FailureTest : public WindowTest {
protected:
    void ExpectIdle() {
        EXPECT_TRUE(form->Btn->isEnabled());
        EXPECT_FALSE(form->P1->isVisible());
        EXPECT_EQ(CheckTable, nullptr);
        EXPECT_TRUE(ErrorList.empty());
    }
};

// A date corrected to an impossible text: SetValue rejects it while the
// record is written back. The error box shows the message; the review stays
// on the record with the rejected field shown and editable, and nothing
// reaches the files. A new correction replaces the rejected one and the
// record is then written.
TEST_F(FailureTest, RefusedWriteBackCanBeCorrectedAgain) {
    TempDir dir;
    const std::string base = dir.File("d");
    TableBuilder t;
    t.Version(0x83).Field("BORN", 'D', 8).Field("NOTE", 'M', 10);
    t.Record({std::string("2020\0\0\0\0", 8), "         1"});
    t.Write(base + ".dbf");
    MemoBuilder(1).Standard(1, "x\x01").Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");

    Choose(base + ".dbf");
    Start();
    Correct(U("abcdefgh"));
    Next();
    ASSERT_EQ(Status(), Position(1, 1, 2));
    Correct(U("xy"));  // the memo too, so that a store order that wrote it first would show
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt == 2) Next();  // from BORN past NOTE
        Next();                    // the write-back
        ASSERT_EQ(boxes.size(), static_cast<std::size_t>(attempt));
        EXPECT_EQ(boxes.back().kind, win::BoxKind::Error);
        EXPECT_TRUE(boxes.back().text.contains(U("abcdefgh"))) << boxes.back().text.toStdString();
        EXPECT_TRUE(form->P1->isVisible());
        EXPECT_EQ(Status(), Position(1, 1, 1)) << "the rejected field is shown again";
        EXPECT_EQ(form->E->text(), U("abcdefgh"));
        EXPECT_EQ(form->L2->text(), U("\"2020\"")) << "L2 keeps what the test found";
        EXPECT_EQ(form->focusWidget(), form->E);
        EXPECT_FALSE(form->Button2->isEnabled());
        EXPECT_FALSE(form->Btn->isEnabled());
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), U("исправление закончено")), 0);
        EXPECT_EQ(HeldTableBytes(), dbfBefore);
        EXPECT_EQ(HeldMemoBytes(), dbtBefore);
    }
    // The new text replaces the rejected one (Enter applies it).
    Type(U("20200228"));
    EXPECT_TRUE(form->Button2->isEnabled());
    QTest::keyClick(form->E, Qt::Key_Return);
    EXPECT_EQ(Cell(0, 1), U("20200228"));
    Next();
    EXPECT_EQ(form->E->text(), U("xy")) << "NOTE shows its correction";
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_EQ(boxes.size(), 2u);

    const std::string dbfAfter = ReadFileBytes(base + ".dbf");
    const std::size_t born = t.ComputedHeaderLen() + 1, note = born + 8;
    EXPECT_EQ(dbfAfter.substr(born, 8), "20200228");
    for (std::size_t off : ChangedBesidesDate(dbfBefore, dbfAfter))
        EXPECT_TRUE((off >= born + 4 && off < born + 8) || (off >= note && off < note + 10)) << off;
    EXPECT_EQ(FirstRecordText(base, 1), "xy");
}

// A table that cannot be opened for the record-count check: the error box,
// then the window is idle and a further test can be started.
TEST_F(FailureTest, ErrorInTheTestLeavesTheStartButtonEnabled) {
    TempDir dir;
    const std::string path = dir.File("h.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"Ann"}).Write(path);
    const std::string before = ReadFileBytes(path);
    Holder other;
    other.Take(path);

    Choose(path);
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(path))) << boxes[0].text.toStdString();
    ExpectIdle();

    other.Release();
    Start();
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// Another program takes the .dbf or the .dbt between the test and the
// review. The window waits a bounded time, says so in the status bar, then
// says in a box that the table cannot be opened for correction and returns
// to idle without having written anything.
TEST_F(FailureTest, TableHeldAtReviewStartIsWaitedForThenGivenUp) {
    for (const char* held : {".dbf", ".dbt"}) {
        SCOPED_TRACE(held);
        TempDir dir;
        const std::string base = dir.File("w");
        TableBuilder().Version(0x83).Field("NAME", 'C', 4).Field("NOTE", 'M', 10)
            .Record({"A\x01", "         1"}).Write(base + ".dbf");
        MemoBuilder(1).Standard(1, "memo").Write(base + ".dbt");
        const std::string dbfBefore = ReadFileBytes(base + ".dbf");
        const std::string dbtBefore = ReadFileBytes(base + ".dbt");
        Holder other;
        form->ReopenWaitMs = 300;
        form->ReopenPauseMs = 20;
        form->StatusObserver = [&](const QString& s) {
            statuses.push_back(s);
            if (s == U("Проверка закончена")) other.Take(base + held);
        };
        boxes.clear();
        statuses.clear();

        Choose(base + ".dbf");
        Start();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                            U("Ожидание подключения к БД для исправления, осталось секунд: 1")),
                  statuses.end());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
        EXPECT_TRUE(boxes[0].text.startsWith(U("БД не может быть открыта для исправления")));
        EXPECT_EQ(Status(), U("Исправление невозможно: БД недоступна для записи"));
        ExpectIdle();
        other.Release();
        form->StatusObserver = nullptr;
        EXPECT_EQ(ReadFileBytes(base + ".dbf"), dbfBefore);
        EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
    }
}

TEST_F(FailureTest, TableReleasedDuringTheWaitIsReviewed) {
    TempDir dir;
    const std::string path = dir.File("r.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Write(path);
    Holder other;
    form->ReopenPauseMs = 20;
    form->StatusObserver = [&](const QString& s) {
        statuses.push_back(s);
        if (s == U("Проверка закончена")) other.Take(path);
        if (s.startsWith(U("Ожидание подключения к БД для исправления"))) other.Release();
    };

    Choose(path);
    Start();
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1));
    Correct(U("Ann"));
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_EQ(ReadFileBytes(path).substr(TableBuilder().Field("NAME", 'C', 4).ComputedHeaderLen() + 1, 4),
              "Ann ");
}

// A character that Windows 1251 cannot hold is not stored in any form: the
// correction is refused and a warning box names the character.
TEST_F(FailureTest, CorrectionWithACharacterOutside1251IsRefused) {
    TempDir dir;
    const std::string path = dir.File("u.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Write(path);
    const std::string before = ReadFileBytes(path);
    struct Case {
        const char* typed;
        const char* named;
    };
    const Case cases[] = {{"日", "«日» (U+65E5)"}, {"a😀", "«😀» (U+1F600)"}, {"€", nullptr}};

    Choose(path);
    Start();
    for (const Case& c : cases) {
        boxes.clear();
        Correct(U(c.typed));
        if (c.named) {
            // In a box, whole: a status text could cut the character off.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
            EXPECT_EQ(boxes[0].text,
                      U("Исправление не принято: символ не входит в кодовую страницу Windows-1251: ") + U(c.named));
            EXPECT_EQ(Cell(0, 1), U("A\u2401  ")) << "the cell keeps its text";
            EXPECT_EQ(Status(), Position(1, 1, 1));
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Cell(0, 1), U(c.typed)) << "the euro sign is 0x88 in 1251";
        }
    }
    Correct(U("日"));  // the last accepted text stays the entry's
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    const std::string after = ReadFileBytes(path);
    const std::size_t name = TableBuilder().Field("NAME", 'C', 4).ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(name, 4), "\x88   ");
    EXPECT_EQ(ChangedBesidesDate(before, after), (std::vector<std::size_t>{name, name + 1}));
}

// Two faulty records: the first corrected and left (written), the second
// corrected and the window object destroyed on it without a close (not
// written, header not stamped).
TEST_F(FailureTest, ClosingTheWindowDuringAReviewKeepsOnlyWrittenRecords) {
    TempDir dir;
    const std::string path = dir.File("q.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"A\x01"}).Record({"B\x01"});
    t.Write(path);
    const std::string before = ReadFileBytes(path);

    Choose(path);
    Start();
    Correct(U("Ann"));
    Next();
    ASSERT_EQ(Status(), Position(2, 2, 1));
    Correct(U("Bob"));
    form.reset();

    const std::string after = ReadFileBytes(path);
    const std::size_t rec1 = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(rec1, 4), "Ann ");
    EXPECT_EQ(testsupport::DiffOffsets(before, after), (std::vector<std::size_t>{rec1 + 1, rec1 + 2}));
}

// The table's structure changed between the test and the review (another
// program rewrote it): the review does not start and nothing is written.
TEST_F(FailureTest, TableChangedAfterTheTestIsNotCorrected) {
    TempDir dir;
    const std::string path = dir.File("s.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Write(path);
    TableBuilder other;
    other.Field("NAME", 'C', 4).Field("MORE", 'C', 2).Record({"A\x01", "x"});
    form->StatusObserver = [&](const QString& s) {
        if (s == U("Проверка закончена")) other.Write(path);
    };

    Choose(path);
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Warning);
    EXPECT_EQ(Status(), U("Исправление не начато: БД изменилась"));
    ExpectIdle();
    EXPECT_EQ(ReadFileBytes(path), other.Bytes());
}

// A second test starts from an empty error list and table object, after a
// review as after a test without findings.
TEST_F(FailureTest, EachTestStartsAfresh) {
    TempDir dir;
    const std::string a = dir.File("a.dbf"), b = dir.File("b.dbf"), c = dir.File("c.dbf");
    TableBuilder().Field("NAME", 'C', 4).Record({"A\x01"}).Record({"B\x01"}).Write(a);
    TableBuilder().Field("NAME", 'C', 4).Record({"ok"}).Write(b);
    TableBuilder().Field("X", 'C', 2).Field("Y", 'L', 1).Record({"ok", "T"}).Record({"ok", "?"}).Write(c);

    Choose(a);
    Start();
    EXPECT_EQ(Status(), Position(1, 2, 1));
    Next();
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    Choose(b);
    Start();
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    Choose(c);
    Start();
    EXPECT_EQ(Status(), Position(1, 1, 2));
    ASSERT_EQ(ErrorList.size(), 1u);
    EXPECT_EQ(form->L5->text(), U("2"));
    EXPECT_EQ(form->SG->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), U("X"));
    Next();
}

}  // namespace
