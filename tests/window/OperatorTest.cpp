// The window as an operator meets it: the faulty character in view however
// long the text, every step by keyboard, and the wait cursor while the
// window cannot answer.
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include <QDir>

#include "WindowTestSupport.h"
#include "app/window/WindowTexts.h"

using namespace wintest;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

const QChar kEllipsis(0x2026);

class OperatorTest : public WindowTest {};

// A memo of 900 characters with a control character at 700, and a short
// text beside it. For the memo, L2 shows the part around the fault, cut
// with an ellipsis on both sides and inside the window, the whole text in
// its tooltip; the edit's cursor stands at the fault, which is selected and
// in view. The short text is shown whole and selected whole.
TEST_F(OperatorTest, FaultyCharacterOfALongTextIsInView) {
    TempDir dir;
    const std::string base = dir.File("long");
    std::string memo;
    for (int i = 0; memo.size() < 900; ++i) memo += "word" + std::to_string(i) + ' ';
    memo.resize(900);
    memo[699] = '\x01';
    TableBuilder t;
    t.Version(0x83).Field("NOTE", 'M', 10).Field("NAME", 'C', 6);
    t.Record({"         1", "Ab\x7F"});
    t.Write(base + ".dbf");
    MemoBuilder(3).Standard(1, memo).EndAfterBlock(2).Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");

    QCoreApplication::processEvents();  // the window is exposed, so that the edit paints
    Choose(base + ".dbf");
    Start();
    ASSERT_EQ(Status(), Position(1, 1, 1));
    const QString shown = form->L2->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\"") + kEllipsis)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(kEllipsis + QStringLiteral("\""))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(U("\u2401"))) << "the faulty character is shown";
    const QString around = QString::fromStdString(memo.substr(690, 9)) + U("\u2401");
    EXPECT_TRUE(shown.contains(around)) << shown.toStdString();
    EXPECT_LE(form->L2->geometry().right(), form->Panel3->width());
    EXPECT_TRUE(form->L2->toolTip().contains(QString::fromStdString(memo.substr(0, 30))));
    EXPECT_TRUE(form->L2->toolTip().contains(QString::fromStdString(memo.substr(870))));
    EXPECT_EQ(form->L4->text(), U("700 \"\u2401\" код:1"));

    EXPECT_EQ(form->E->text().size(), 900);
    EXPECT_EQ(form->E->selectedText(), QString(QChar(0x01)));
    EXPECT_EQ(form->E->selectionStart(), 699);
    // The window active again (after a box, another program): the same.
    QFocusEvent again(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(form->E, &again);
    EXPECT_EQ(form->E->selectedText(), QString(QChar(0x01)));
    QCoreApplication::processEvents();  // the edit scrolls when it paints
    const QRect cursor = form->E->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GE(cursor.left(), 0);
    EXPECT_LE(cursor.right(), form->E->width()) << "the edit is scrolled to the fault";

    Next();
    ASSERT_EQ(Status(), Position(1, 1, 2));
    EXPECT_EQ(form->L2->text(), U("\"Ab\u2421   \""));
    EXPECT_TRUE(form->L2->toolTip().isEmpty());
    EXPECT_EQ(form->E->selectedText(), form->E->text());
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(ChangedBesidesDate(dbfBefore, ReadFileBytes(base + ".dbf")).empty());
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
}

// A long path in L1: cut in the middle with an ellipsis so that the start
// and the table's name show; the whole path is the caption and the tooltip.
TEST_F(OperatorTest, LongPathIsCutInTheMiddle) {
    const std::string path = "/srv/share/accounting/archive/year-2019/department-of-sales/clients.dbf";
    Choose(path);
    const QString base = QDir::toNativeSeparators(QString::fromStdString(path.substr(0, path.size() - 4)));
    EXPECT_EQ(form->L1->text(), base);
    EXPECT_EQ(form->L1->toolTip(), base);
    const QString painted = form->L1->ShownText();
    EXPECT_TRUE(painted.contains(kEllipsis)) << painted.toStdString();
    EXPECT_TRUE(painted.startsWith(QDir::toNativeSeparators(U("/srv")))) << painted.toStdString();
    EXPECT_TRUE(painted.endsWith(U("clients"))) << painted.toStdString();
    EXPECT_LE(form->L1->fontMetrics().horizontalAdvance(painted), form->L1->width());
    Choose("/t/a.dbf");
    EXPECT_EQ(form->L1->ShownText(), QDir::toNativeSeparators(U("/t/a")));

    // The status bar alike: a long text keeps its end (a count, a countdown).
    form->ShowStatus(plat::Variant::FromInt(12345), std::string(win::kReopenWait) + win::kReopenWait);
    const QString status = form->SBPanel0->ShownText();
    EXPECT_TRUE(status.contains(kEllipsis)) << status.toStdString();
    EXPECT_TRUE(status.endsWith(U("секунд: 12345"))) << status.toStdString();
    EXPECT_EQ(form->SBPanel0->toolTip(), form->SBPanel0->text());
    EXPECT_LE(form->SBPanel0->fontMetrics().horizontalAdvance(status), form->SBPanel0->width());
}

// The whole correction by keyboard: Enter in the edit applies the text
// (nothing while "Исправить" is disabled), Tab walks E, "Исправить",
// "подробнее >>", "далее", then the start button and "...".
TEST_F(OperatorTest, CorrectionByKeyboard) {
    TempDir dir;
    const std::string path = dir.File("k.dbf");
    TableBuilder t;
    t.Field("A", 'C', 3).Field("B", 'C', 3).Record({"x\x01", "x\x01"});
    t.Write(path);
    const std::string before = ReadFileBytes(path);
    QApplication::setActiveWindow(form.get());

    Choose(path);
    Start();
    ASSERT_EQ(form->focusWidget(), form->E);
    Next();
    ASSERT_EQ(Status(), Position(1, 1, 2));
    ASSERT_FALSE(form->Button2->isEnabled()) << "the same text as before";
    QTest::keyClick(form->E, Qt::Key_Return);
    EXPECT_FALSE(form->Modified) << "Enter does nothing while Исправить is disabled";
    Type(U("abc"));
    QTest::keyClick(form->E, Qt::Key_Return);
    EXPECT_EQ(Cell(1, 1), U("abc"));
    EXPECT_EQ(Status(), Position(1, 1, 2)) << "the review does not move on";

    QWidget* const order[] = {form->E, form->Button2, form->Button3, form->Button4, form->Btn, form->Button1};
    form->Button2->setEnabled(true);
    form->Btn->setEnabled(true);
    form->E->setFocus();
    for (QWidget* expected : order) {
        EXPECT_EQ(form->focusWidget(), expected) << expected->objectName().toStdString();
        QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    }
    form->Btn->setEnabled(false);
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    const std::string after = ReadFileBytes(path);
    const std::size_t a = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(a, 6), std::string("x\x01 abc", 6));
    EXPECT_EQ(ChangedBesidesDate(before, after), (std::vector<std::size_t>{a + 3, a + 4, a + 5}));
}

// The real boxes: Esc answers the question No and closes an error box; a
// box that comes up while the wait cursor is shown has the arrow.
TEST_F(OperatorTest, EscapeAnswersNoAndBoxesShowTheArrow) {
    win::BoxHook = nullptr;
    struct Seen {
        bool up = false;
        Qt::CursorShape cursor = Qt::BlankCursor;
    };
    auto escape = [](Seen& seen) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen.up = true;
            if (const QCursor* c = QApplication::overrideCursor()) seen.cursor = c->shape();
            QTest::keyClick(box, Qt::Key_Escape);
            poll->stop();
            poll->deleteLater();
        });
        poll->start(10);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Seen question, error;
    escape(question);
    EXPECT_FALSE(win::AskYesNoBox(U("вопрос")));
    EXPECT_TRUE(question.up);
    EXPECT_EQ(question.cursor, Qt::ArrowCursor);
    escape(error);
    win::ShowErrorBox(U("ошибка"));
    EXPECT_TRUE(error.up);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the box puts back what it found";
    QApplication::restoreOverrideCursor();
}

// While the test scans and while the table is reopened the window shows the
// wait cursor; afterwards the override is gone.
TEST_F(OperatorTest, WaitCursorWhileTheWindowCannotAnswer) {
    TempDir dir;
    const std::string path = dir.File("w.dbf");
    TableBuilder().Field("A", 'C', 3).Record({"ok"}).Record({"x\x01"}).Write(path);
    std::vector<std::pair<QString, bool>> seen;
    form->StatusObserver = [&](const QString& s) {
        const QCursor* c = QApplication::overrideCursor();
        seen.emplace_back(s, c && c->shape() == Qt::WaitCursor);
    };
    Choose(path);
    Start();
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    auto waited = [&](const QString& text) {
        for (const auto& [s, wait] : seen)
            if (s == text) return wait;
        ADD_FAILURE() << "not shown: " << text.toStdString();
        return false;
    };
    EXPECT_TRUE(waited(U("проверка количества записей")));
    EXPECT_TRUE(waited(U("Прочитанно строк2")));
    EXPECT_FALSE(waited(Position(1, 1, 1)));
    Next();
}

}  // namespace
