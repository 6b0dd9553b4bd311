// Closing the window during a review, the edit's length bound by the field,
// and the title naming the table under review. Each case compares the whole
// table file with what it must hold.
#include "WindowTestSupport.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// NAME C4 with two faulty records, and the table those records corrected
// to the given texts would be.
TableBuilder Names(const char* first, const char* second) {
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({first}).Record({second});
    return t;
}

// bytes with today's date in the header.
std::string Stamped(std::string bytes) {
    const plat::Ymd today = plat::Today();
    bytes[dbf::kHdrYear] = static_cast<char>(today.year % 100);
    bytes[dbf::kHdrMonth] = static_cast<char>(today.month);
    bytes[dbf::kHdrDay] = static_cast<char>(today.day);
    return bytes;
}

class CloseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        win::ChoiceHook = [this](const QString& text) {
            questions.push_back(text);
            return answer;
        };
    }
    void TearDown() override {
        win::ChoiceHook = nullptr;
        WindowTest::TearDown();
    }
    // The operator closes the window (Alt+F4, the title bar's X): true when
    // it closed.
    bool CloseWindow() { return form->close(); }

    std::vector<QString> questions;
    win::Answer answer = win::Answer::Yes;
};

// Record 1 corrected and left (written), record 2 corrected and the window
// closed on it. Yes writes record 2 and ends the review with the header
// date; No leaves record 2 unwritten but still ends the table, whose record
// 1 was written; Cancel keeps the review, which "далее" then ends.
TEST_F(CloseTest, PendingCorrectionIsWrittenDroppedOrKeptAsAnswered) {
    struct Case {
        const char* what;
        win::Answer answer;
        bool closes;
        TableBuilder expected;
    };
    const Case cases[] = {
        {"Да", win::Answer::Yes, true, Names("Ann", "Bob")},
        {"Нет", win::Answer::No, true, Names("Ann", "B\x01")},
        {"Отмена", win::Answer::Cancel, false, Names("Ann", "Bob")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("q.dbf");
        Names("A\x01", "B\x01").Write(path);
        questions.clear();
        answer = c.answer;

        Choose(path);
        Start();
        Correct(U("Ann"));
        Next();
        ASSERT_EQ(Status(), Position(2, 2, 1));
        Correct(U("Bob"));
        EXPECT_EQ(CloseWindow(), c.closes);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], U("Исправление в записи (строке) № 2 ещё не записано в БД. Записать его перед "
                                  "выходом?\n\nДа: записать и закончить исправление. Нет: выйти, не записывая его. "
                                  "Отмена: продолжить исправление."));
        EXPECT_TRUE(boxes.empty());
        if (!c.closes) {
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(form->P1->isVisible());
            EXPECT_EQ(Status(), Position(2, 2, 1));
            EXPECT_EQ(Cell(0, 1), U("Bob")) << "the correction is kept";
            EXPECT_EQ(HeldTableBytes(), Names("Ann", "B\x01").Bytes()) << "record 2 still waits";
            Next();
            EXPECT_EQ(Status(), U("исправление закончено"));
        } else {
            EXPECT_FALSE(form->isVisible());
        }
        EXPECT_EQ(CheckTable, nullptr);
        EXPECT_TRUE(ErrorList.empty());
        EXPECT_EQ(ReadFileBytes(path), Stamped(c.expected.Bytes()));
        form = std::make_unique<TForm1>();  // a fresh window for the next case
        form->show();
    }
}

// Without a pending correction the window closes without a question: after
// a written record the table is ended as at the end of the review (header
// date); with nothing written it stays byte for byte as it was, also when a
// correction was made and then dropped by No.
TEST_F(CloseTest, WithoutPendingCorrectionTheTableIsEndedOrLeftAsItWas) {
    struct Case {
        const char* what;
        bool writeRecord1;
        bool correctRecord2;
        std::size_t questions;
        bool stamped;
        TableBuilder expected;
    };
    const Case cases[] = {
        {"record 1 written, record 2 shown", true, false, 0, true, Names("Ann", "B\x01")},
        {"nothing corrected", false, false, 0, false, Names("A\x01", "B\x01")},
        {"a correction dropped by No, nothing written", false, true, 1, false, Names("A\x01", "B\x01")},
    };
    answer = win::Answer::No;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("w.dbf");
        Names("A\x01", "B\x01").Write(path);
        questions.clear();

        Choose(path);
        Start();
        if (c.writeRecord1) Correct(U("Ann"));
        Next();
        ASSERT_EQ(Status(), Position(2, 2, 1));
        if (c.correctRecord2) Correct(U("Bob"));
        EXPECT_TRUE(CloseWindow());
        EXPECT_EQ(questions.size(), c.questions);
        EXPECT_EQ(CheckTable, nullptr);
        const std::string expected = c.expected.Bytes();
        EXPECT_EQ(ReadFileBytes(path), c.stamped ? Stamped(expected) : expected);
        form = std::make_unique<TForm1>();
        form->show();
    }
    EXPECT_TRUE(boxes.empty());
}

// Yes on a correction that the field cannot take (an impossible date): the
// error box shows why, the window stays open on the review with the field
// shown, and nothing reaches the files. No then closes it, the table and
// its memo file as they were.
TEST_F(CloseTest, YesOnACorrectionTheFieldRefusesKeepsTheWindowOpen) {
    TempDir dir;
    const std::string base = dir.File("d");
    TableBuilder t;
    t.Version(0x83).Field("BORN", 'D', 8).Field("NOTE", 'M', 10);
    t.Record({std::string("2020\0\0\0\0", 8), "         1"});
    t.Write(base + ".dbf");
    MemoBuilder(2).Standard(1, "x\x01").Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");

    Choose(base + ".dbf");
    Start();
    Correct(U("abcdefgh"));
    Next();
    ASSERT_EQ(Status(), Position(1, 1, 2));
    Correct(U("xy"));
    answer = win::Answer::Yes;
    EXPECT_FALSE(CloseWindow());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, win::BoxKind::Error);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->P1->isVisible());
    EXPECT_EQ(Status(), Position(1, 1, 1)) << "the refused field is shown";
    EXPECT_EQ(form->E->text(), U("abcdefgh"));
    EXPECT_EQ(HeldTableBytes(), dbfBefore);
    EXPECT_EQ(HeldMemoBytes(), dbtBefore);

    answer = win::Answer::No;
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(CheckTable, nullptr);
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), dbfBefore);
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
}

// The real question box: Yes, No and Cancel with Yes the default; Enter
// takes Yes, Esc Cancel (the window stays), a click on No No.
TEST_F(CloseTest, RealQuestionBoxAnswersYesNoAndCancel) {
    win::BoxHook = nullptr;
    win::ChoiceHook = nullptr;
    enum class Press { Enter, Escape, ClickNo };
    struct Case {
        Press press;
        win::Answer answer;
    };
    const Case cases[] = {{Press::Enter, win::Answer::Yes}, {Press::Escape, win::Answer::Cancel},
                          {Press::ClickNo, win::Answer::No}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.press));
        QMessageBox::StandardButtons buttons;
        bool yesDefault = false;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            buttons = box->standardButtons();
            yesDefault = box->defaultButton() == box->button(QMessageBox::Yes);
            if (c.press == Press::ClickNo) {
                box->button(QMessageBox::No)->click();
            } else {
                QTest::keyClick(box, c.press == Press::Enter ? Qt::Key_Return : Qt::Key_Escape);
            }
            poll->stop();
            poll->deleteLater();
        });
        poll->start(10);
        EXPECT_EQ(win::AskYesNoCancelBox(U("вопрос")), c.answer);
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_TRUE(yesDefault);
    }
}

// ---- the edit's length ---------------------------------------------------------

// The edit takes at most what the field holds for C, N, D and L fields, so
// that nothing typed is cut when it is stored; a memo takes any length.
TEST_F(CloseTest, EditTakesAtMostWhatTheFieldHolds) {
    TempDir dir;
    const std::string base = dir.File("l");
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 20).Field("SUM", 'N', 6, 2).Field("BORN", 'D', 8);
    t.Field("OK", 'L', 1).Field("NOTE", 'M', 10);
    t.Record({"bad\x01", "1,5", "2020\x01", "?", "         1"});
    t.Write(base + ".dbf");
    MemoBuilder(2).Standard(1, "m\x01").Write(base + ".dbt");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");
    const QString typed36 = U("Абвгдеёжзийклмнопрстуфхцчшщъыьэюя123");
    ASSERT_EQ(typed36.size(), 36);

    Choose(base + ".dbf");
    Start();
    struct Step {
        int field, limit;
        QString typed, kept;
    };
    const Step steps[] = {
        {1, 20, typed36, typed36.left(20)},
        {2, 6, U("1234.5678"), U("1234.5")},
        {3, 8, U("2021010199"), U("20210101")},
        {4, 1, U("TF"), U("T")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.field);
        ASSERT_EQ(Status(), Position(1, 1, s.field));
        EXPECT_EQ(form->E->maxLength(), s.limit);
        Type(s.typed);
        EXPECT_EQ(form->E->text(), s.kept);
        Click(form->Button2);
        Next();
    }
    ASSERT_EQ(Status(), Position(1, 1, 5));
    const QString memo(700, QLatin1Char('z'));
    Type(memo);
    EXPECT_EQ(form->E->text(), memo);
    Click(form->Button2);
    Next();
    ASSERT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(boxes.empty());

    TableBuilder expected;
    expected.Version(0x83).Field("NAME", 'C', 20).Field("SUM", 'N', 6, 2).Field("BORN", 'D', 8);
    expected.Field("OK", 'L', 1).Field("NOTE", 'M', 10);
    // 866 for the 20 letters typed; the memo goes after the counter (2).
    expected.Record({"\x80\xA1\xA2\xA3\xA4\xA5\xF1\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xE0\xE1\xE2", "1234.5",
                     "20210101", "T", "         3"});
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), Stamped(expected.Bytes()));
    std::string dbtExpected = testsupport::Le32(5) + dbtBefore.substr(4);
    dbtExpected.resize(3 * 512, '\0');
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtExpected + std::string(700, 'z') + "\x1A\x1A");
}

// ---- which table is under review -------------------------------------------------

// The title names the table under review from its start to its end. Choosing
// another table meanwhile changes L1 only: the review and its writes stay on
// the first table, and the next test is of the table chosen.
TEST_F(CloseTest, TitleNamesTheTableUnderReviewWhileAnotherIsChosen) {
    TempDir dir;
    const std::string first = dir.File("first.dbf"), second = dir.File("second.dbf");
    Names("A\x01", "B\x01").Write(first);
    Names("C\x01", "Dan").Write(second);
    const std::string secondBefore = ReadFileBytes(second);
    const QString title = U("Тестирование и исправление БД");
    EXPECT_EQ(form->windowTitle(), title);

    Choose(first);
    EXPECT_EQ(form->windowTitle(), title) << "choosing alone starts nothing";
    Start();
    const QString reviewing = title + U(" — first.dbf");
    EXPECT_EQ(form->windowTitle(), reviewing);
    Choose(second);
    EXPECT_EQ(form->L1->text(), QDir::toNativeSeparators(QString::fromStdString(dir.File("second"))));
    EXPECT_EQ(form->windowTitle(), reviewing);
    Correct(U("Ann"));
    Next();
    EXPECT_EQ(form->windowTitle(), reviewing);
    Next();
    ASSERT_EQ(Status(), U("исправление закончено"));
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_EQ(ReadFileBytes(first), Stamped(Names("Ann", "B\x01").Bytes()));
    EXPECT_EQ(ReadFileBytes(second), secondBefore);

    Start();  // the table chosen during the review
    EXPECT_EQ(form->windowTitle(), title + U(" — second.dbf"));
    EXPECT_EQ(form->L5->text(), U("1"));
    Next();
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
