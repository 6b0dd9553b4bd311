// The window's controls, the choice of a table, the text conversion between
// the program's 1251 texts and the widgets, and the progress painting.
#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>

#include "WindowTestSupport.h"
#include "app/window/Cp1251.h"

using namespace wintest;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// An auto-size label's left edge: Windows' font metrics can put it a pixel
// off the place it has with the fonts here.
#ifdef _WIN32
constexpr int kLabelPlaceTolerance = 1;
#else
constexpr int kLabelPlaceTolerance = 0;
#endif

class FormTest : public WindowTest {
protected:
    int S(int px) const { return static_cast<int>(px * form->logicalDpiY() / 120.0 + 0.5); }
};

// Every control of the layout: its parent, caption and place (at 120 pixels
// per inch, scaled to the screen). Auto-size labels are checked for their
// place only.
TEST_F(FormTest, ControlsHaveTheirNamesParentsCaptionsAndPlaces) {
    struct Control {
        const char *name, *parent, *caption;
        int left, top, width, height;  // width 0: auto size
        int line;                      // auto-size labels: their line in Panel3
    };
    const Control controls[] = {
        {"Button1", "Panel1", "...", 8, 2, 17, 18, 0},
        {"L1", "Panel1", "<нажмите для выбора DBF-файла>", 31, 4, 212, 16, 0},
        {"Btn", "Panel1", "начать тестирование", 8, 26, 145, 23, 0},
        {"Label2", "Panel3", "найденная ошибка:", 8, 8, 0, 0, 1},
        {"L3", "Panel3", "нет", 133, 8, 0, 0, 1},
        {"L2", "Panel3", "нет", 210, 8, 0, 0, 1},
        {"Label1", "Panel3", "ошибка в символе №", 8, 30, 0, 0, 2},
        {"L4", "Panel3", "нет", 141, 30, 0, 0, 2},
        {"Label3", "Panel3", "в записи (строке) №", 210, 30, 0, 0, 2},
        {"L5", "Panel3", "нет", 339, 30, 0, 0, 2},
        {"E", "Panel3", "", 8, 53, 196, 22, 0},
        {"Button2", "Panel3", "Исправить", 210, 53, 75, 22, 0},
        {"Button4", "Panel3", "далее", 291, 53, 75, 22, 0},
        {"Button3", "Panel3", "подробнее >>", 372, 52, 102, 23, 0},
    };
    int lineRight[3] = {0, -1, -1};  // right end of the last auto-size label on each line
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = form->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(c.parent));
        QString caption;
        if (auto* b = qobject_cast<QPushButton*>(w)) caption = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) caption = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) caption = e->text();
        EXPECT_EQ(caption, U(c.caption));
        if (c.line == 0) {
            EXPECT_EQ(w->geometry(), QRect(S(c.left), S(c.top), S(c.width), S(c.height)));
            continue;
        }
        // An auto-size label stands at its place unless the label before it
        // on its line (longer, or in a font wider than Tahoma) reaches into it.
        EXPECT_EQ(w->y(), S(c.top));
        EXPECT_GT(w->x(), lineRight[c.line]) << "labels must not overlap";
        if (lineRight[c.line] < S(c.left)) {
            EXPECT_NEAR(w->x(), S(c.left), kLabelPlaceTolerance);
        }
        lineRight[c.line] = w->geometry().right();
    }
    EXPECT_EQ(form->windowTitle(), U("Тестирование и исправление БД"));
    EXPECT_EQ(form->size(), QSize(S(482), S(388)));
    EXPECT_EQ(form->font().pixelSize(), S(13));
    EXPECT_EQ(form->L4->font().bold(), true);
    EXPECT_EQ(form->L5->font().bold(), true);
    // Docking: Panel1 on top, SB at the bottom, P1 between; P2 below Panel3.
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, S(482), S(55)));
    EXPECT_EQ(form->SB->geometry(), QRect(0, S(388) - S(19), S(482), S(19)));
    EXPECT_EQ(form->P1->geometry(), QRect(0, S(55), S(482), S(388) - S(55) - S(19)));
    EXPECT_EQ(form->Panel3->geometry(), QRect(0, 0, S(482), S(81)));
    EXPECT_EQ(form->P2->geometry().top(), S(81));
    EXPECT_EQ(form->SG->parentWidget(), form->P2);
    EXPECT_EQ(form->SBPanel0->parentWidget(), form->SB);
    EXPECT_FALSE(form->P1->isVisible());
    EXPECT_FALSE(form->P2->isVisibleTo(form->P1));
    EXPECT_TRUE(form->Btn->isEnabled());
    // The grid: two columns under a fixed title row, whole-row selection, no editing.
    EXPECT_EQ(form->SG->columnCount(), 2);
    EXPECT_EQ(form->SG->rowCount(), 1);
    EXPECT_EQ(form->SG->columnWidth(0), S(120));
    EXPECT_EQ(form->SG->columnWidth(1), S(277));
    EXPECT_FALSE(form->SG->verticalHeader()->isVisibleTo(form->SG));
    EXPECT_EQ(form->SG->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(form->SG->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(form->Open->nameFilters(), QStringList{U("DBF-файлы (*.dbf)")});
}

TEST_F(FormTest, DetailsButtonShowsAndHidesTheGrid) {
    TempDir dir;
    TableBuilder().Field("A", 'C', 2).Record({"\x01"}).Write(dir.File("g.dbf"));
    Choose(dir.File("g.dbf"));
    Start();
    ASSERT_TRUE(form->P1->isVisible());
    EXPECT_FALSE(form->P2->isVisible());
    for (int round = 0; round < 2; ++round) {
        Click(form->Button3);
        EXPECT_TRUE(form->P2->isVisible());
        EXPECT_EQ(form->Button3->text(), U("кратко <<"));
        Click(form->Button3);
        EXPECT_FALSE(form->P2->isVisible());
        EXPECT_EQ(form->Button3->text(), U("подробнее >>"));
    }
}

// The base name is the chosen path up to its last '.', wherever that is; a
// cancelled dialog changes nothing; a path without a '.' gives an empty
// caption, which names no table.
TEST_F(FormTest, ChosenPathIsCutAtItsLastDot) {
    struct Case {
        const char *chosen, *caption;
    };
    const Case cases[] = {
        {"/data/x.y/cars.dbf", "/data/x.y/cars"},
        {"/data/x.y/cars", "/data/x"},
        {"/data/cars.old.dbf", "/data/cars.old"},
        {"/data/cars", ""},
    };
    for (const Case& c : cases) {
        Choose(c.chosen);
        EXPECT_EQ(form->L1->text(), U(c.caption)) << c.chosen;
    }
    form->ChooseFile = [] { return std::optional<QString>(); };
    Click(form->Button1);
    EXPECT_EQ(form->L1->text(), QString());
    Start();
    EXPECT_EQ(Status(), U("Укажите коректный путь к DBF-файлу"));
    EXPECT_TRUE(form->Btn->isEnabled());
    Choose("/nonexistent/dir/t.dbf");
    Start();
    EXPECT_EQ(Status(), U("Укажите коректный путь к DBF-файлу"));
}

// Clicking the label L1 opens the choice too.
TEST_F(FormTest, LabelClickChoosesATable) {
    form->ChooseFile = [] { return std::optional<QString>(U("/data/t.dbf")); };
    Click(form->L1);
    EXPECT_EQ(form->L1->text(), U("/data/t"));
}

// Tables from DOS carry upper-case names: the dialog lists CARS.DBF beside
// cars.dbf, and a table chosen as CARS.DBF is tested.
TEST_F(FormTest, UpperCaseExtensionIsListedAndTested) {
    TempDir dir;
    TableBuilder().Field("A", 'C', 2).Record({"ok"}).Write(dir.File("CARS.DBF"));
    // A file system that ignores case (Windows) holds only one of the two.
    const bool caseSensitive = !testsupport::PathExists(dir.File("cars.dbf"));
    if (caseSensitive) TableBuilder().Field("A", 'C', 2).Record({"ok"}).Write(dir.File("cars.dbf"));
    testsupport::WriteFileBytes(dir.File("notes.txt"), "x");
    testsupport::WriteFileBytes(dir.File("CARS.DBT"), "x");

    QFileDialog* open = form->Open;
    open->setDirectory(QString::fromStdString(dir.Path()));
    open->show();
    auto* model = open->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(QString::fromStdString(dir.Path()));
    std::set<QString> listed;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {  // the model loads the folder in the background
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (model->rowCount(root) >= (caseSensitive ? 2 : 1) && !model->canFetchMore(root)) break;
    }
    for (int r = 0; r < model->rowCount(root); ++r) listed.insert(model->index(r, 0, root).data().toString());
    open->hide();
    if (caseSensitive)
        EXPECT_EQ(listed, (std::set<QString>{U("CARS.DBF"), U("cars.dbf")}));
    else
        EXPECT_EQ(listed, (std::set<QString>{U("CARS.DBF")}));

    Choose(dir.File("CARS.DBF"));
    EXPECT_EQ(form->L1->text().toStdString(), dir.File("CARS"));
    Start();
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
}

// Every byte a field can hold goes through the widgets and back unchanged,
// so "Исправить" on an unedited text changes nothing in the table.
TEST_F(FormTest, TextsRoundTripThroughTheWidgetsByteForByte) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        form->E->setText(win::FromWin(one));
        std::string back;
        QString bad;
        ASSERT_TRUE(win::ToWin(form->E->text(), back, bad)) << b;
        EXPECT_EQ(back, one) << b;
    }
    EXPECT_EQ(win::FromWin("\xC0\xFF\xA8\xB8\xB9"), U("АяЁё№"));

    TempDir dir;
    const std::string path = dir.File("b.dbf");
    TableBuilder().Field("A", 'C', 8).Record({"\x98\x01\x7F\xA0\xF0\xB3\xDB\x09"}).Write(path);
    const std::string before = ReadFileBytes(path);
    Choose(path);
    Start();
    Click(form->Button2);  // the text as shown, unedited
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    EXPECT_TRUE(ChangedBesidesDate(before, ReadFileBytes(path)).empty());
}

// Records the status panel's text at each paint.
class PaintLog : public QObject {
public:
    explicit PaintLog(QLabel* label) : label_(label) { label->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint) painted.push_back(label_->text());
        return false;
    }
    std::vector<QString> painted;

private:
    QLabel* label_;
};

// Progress texts are painted while the scan holds the event loop, at most
// one per interval; the final text is in the panel when the test ends.
TEST_F(FormTest, ProgressIsPaintedDuringTheScanAtABoundedRate) {
    TempDir dir;
    const std::string path = dir.File("p.dbf");
    TableBuilder t;
    t.Field("A", 'C', 2);
    for (int i = 0; i < 30; ++i) t.Record({"ok"});
    t.Write(path);
    Choose(path);
    QCoreApplication::processEvents();  // paint everything pending before measuring

    form->ProgressIntervalMs = 0;
    {
        PaintLog log(form->SBPanel0);
        Start();
        ASSERT_GE(log.painted.size(), 32u);
        EXPECT_EQ(log.painted[0], U("проверка количества записей"));
        EXPECT_EQ(log.painted[1], U("Ожидание подключения к БД"));
        EXPECT_EQ(log.painted[2], U("Прочитанно строк1"));
        EXPECT_EQ(log.painted[31], U("Прочитанно строк30"));
    }
    form->ProgressIntervalMs = 3600 * 1000;
    QCoreApplication::processEvents();
    {
        PaintLog log(form->SBPanel0);
        Start();
        EXPECT_EQ(log.painted, std::vector<QString>{U("проверка количества записей")});
        EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    }
}

// The real boxes, answered as the operator would: the count question is a
// warning with Yes and No, Enter takes Yes; errors come in a critical box.
TEST_F(FormTest, RealBoxesAreModalWithYesAsTheDefault) {
    win::BoxHook = nullptr;
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QMessageBox::StandardButtons buttons;
        bool yesDefault = false;
    };
    // Answers the next modal box once it is up: Enter, or a click on No.
    auto answer = [](Seen& seen, bool clickNo) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, clickNo] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Stopped first: the box's own event loop would fire it again
            // before deleteLater takes effect and answer the next box.
            poll->stop();
            seen.icon = box->icon();
            seen.text = box->text();
            seen.buttons = box->standardButtons();
            seen.yesDefault = box->defaultButton() == box->button(QMessageBox::Yes);
            if (clickNo) {
                box->button(QMessageBox::No)->click();
            } else {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &enter);
            }
            poll->deleteLater();
        });
        poll->start(10);
    };

    Seen yes, no, error;
    answer(yes, false);
    EXPECT_TRUE(win::AskYesNoBox(U("вопрос")));
    EXPECT_EQ(yes.icon, QMessageBox::Warning);
    EXPECT_EQ(yes.text, U("вопрос"));
    EXPECT_EQ(yes.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(yes.yesDefault);
    answer(no, true);
    EXPECT_FALSE(win::AskYesNoBox(U("вопрос")));
    answer(error, false);
    win::ShowErrorBox(U("<b>not markup</b>"));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.text, U("<b>not markup</b>"));
}

}  // namespace
