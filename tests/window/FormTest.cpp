// The window's controls, the choice of a table, the text conversion between
// the program's 1251 texts and the widgets, and the progress painting.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include "WindowTestSupport.h"
#include "app/window/Cp1251.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text1251.h"

using namespace wintest;
using testsupport::MemoBuilder;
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
        EXPECT_EQ(form->L1->text(), QDir::toNativeSeparators(U(c.caption))) << c.chosen;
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
    EXPECT_EQ(form->L1->text(), QDir::toNativeSeparators(U("/data/t")));
}

// The real dialog, driven as the operator drives it: it lists the tables of
// the folder (CARS.DBF beside cars.dbf: tables from DOS carry upper-case
// names), the operator types a path and presses Enter. The dialog exists
// only during the choice, so nothing watches the folder afterwards and no
// completion list is left up to take the next click.
TEST_F(FormTest, FileDialogListsTablesTakesATypedPathAndIsGoneAfterwards) {
#if !defined(_WIN32)
    constexpr int kCarsTables = 2;
#else
    constexpr int kCarsTables = 1;  // one file: Windows ignores case in file names
#endif
    TempDir dir;
    TableBuilder().Field("A", 'C', 2).Record({"ok"}).Write(dir.File("CARS.DBF"));
    TableBuilder().Field("A", 'C', 2).Record({"ok"}).Write(dir.File("cars.dbf"));
    testsupport::WriteFileBytes(dir.File("notes.txt"), "x");
    testsupport::WriteFileBytes(dir.File("CARS.DBT"), "x");
    const QString folder = QString::fromStdString(dir.Path());
    const QString typed = QString::fromStdString(dir.File("CARS.DBF"));

    std::set<QString> listed;
    QStringList filters;
    QString dialogName;
    form->DialogObserver = [&](QFileDialog& open) {
        dialogName = open.objectName();
        filters = open.nameFilters();
        open.setDirectory(folder);
        QTimer::singleShot(0, &open, [&] {
            auto* model = open.findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            const QModelIndex root = model->index(folder);
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 60000) {  // the model loads the folder in the background
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                if (model->rowCount(root) >= kCarsTables && !model->canFetchMore(root)) break;
            }
            for (int r = 0; r < model->rowCount(root); ++r) listed.insert(model->index(r, 0, root).data().toString());
            auto* name = open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setFocus();
            TypeText(name, typed);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QTest::keyClick(name, Qt::Key_Return);
        });
    };
    form->ChooseFile = nullptr;
    Click(form->Button1);

    EXPECT_EQ(dialogName, U("Open"));
    EXPECT_EQ(filters, QStringList{U("DBF-файлы (*.dbf)")});
#if !defined(_WIN32)  // file names differ only in case on Linux alone
    EXPECT_EQ(listed, (std::set<QString>{U("CARS.DBF"), U("cars.dbf")}));
#endif
    // The dialog gives the path with '/' on every system.
    EXPECT_EQ(QDir::fromNativeSeparators(form->L1->text()), QDir::fromNativeSeparators(QString::fromStdString(dir.File("CARS"))));
    EXPECT_EQ(form->findChildren<QFileDialog*>().size(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    Start();  // the next click reaches the window
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
}

#if !defined(_WIN32)  // Windows keeps file names in UTF-16, which the dialog lists whole
// A table whose name is in Windows 1251 bytes ("Пример.DBF") on a UTF-8 file
// system: the toolkit's list leaves it out, the dialog's own list below it
// shows it, and choosing it there tests and corrects that very file.
TEST_F(FormTest, TableNamedIn1251BytesIsListedAndCorrected) {
    TempDir dir;
    const std::string name = "\xCF\xF0\xE8\xEC\xE5\xF0";  // Пример
    const std::string path = dir.File(name + ".DBF");
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"A\x01"});
    t.Write(path);
    TableBuilder().Field("NAME", 'C', 4).Record({"ok"}).Write(dir.File("plain.dbf"));
    const std::string before = ReadFileBytes(path);
    const QString folder = QString::fromStdString(dir.Path());

    QStringList shown;
    form->DialogObserver = [&](QFileDialog& open) {
        open.setDirectory(folder);
        QTimer::singleShot(0, &open, [&] {
            auto* list = open.findChild<QListWidget*>(QStringLiteral("LegacyTables"));
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
            if (list->count() == 0) return open.reject();
            EXPECT_TRUE(list->isVisibleTo(&open));
            list->setCurrentRow(0);
            emit list->itemActivated(list->item(0));
        });
    };
    form->ChooseFile = nullptr;
    Click(form->Button1);
    EXPECT_EQ(shown, QStringList{U("Пример.DBF")});
    EXPECT_EQ(form->L1->text(), folder + U("/Пример"));

    Start();
    ASSERT_EQ(Status(), Position(1, 1, 1));
    Correct(U("Ann"));
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    const std::string after = ReadFileBytes(path);
    const std::size_t field = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(field, 4), "Ann ");
    EXPECT_EQ(ChangedBesidesDate(before, after), (std::vector<std::size_t>{field + 1, field + 2}));
}
#endif

// A table in a folder with a Russian name, its own name holding a character
// that Windows 1251 lacks: L1 shows the path as the system names it (its
// separators), and the test and the correction reach that very file.
TEST_F(FormTest, TableWithAUnicodeNameIsChosenTestedAndCorrected) {
    namespace fs = std::filesystem;
    TempDir dir;
    TableBuilder t;
    t.Field("NAME", 'C', 4).Record({"A\x01"});
    t.Write(dir.File("t.dbf"));
    const fs::path folder = fs::path(dir.Path()) / fs::path(u8"Бухгалтерия");
    const fs::path table = folder / fs::path(u8"клиенты-Ω.dbf");
    fs::create_directory(folder);
    fs::rename(dir.File("t.dbf"), table);
    const auto bytesOf = [&] {
        std::ifstream in(table, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytesOf();
    ASSERT_FALSE(before.empty());
    const QString chosen = QString::fromStdU16String(table.u16string());

    form->ChooseFile = [&] { return std::optional<QString>(QDir::fromNativeSeparators(chosen)); };
    Click(form->Button1);
    const QString base = QDir::toNativeSeparators(chosen.left(chosen.size() - 4));
    EXPECT_EQ(form->L1->text(), base);
    EXPECT_TRUE(form->L1->text().endsWith(QDir::toNativeSeparators(U("/Бухгалтерия/клиенты-Ω"))));

    Start();
    ASSERT_EQ(Status(), Position(1, 1, 1));
    Correct(U("Ann"));
    Next();
    EXPECT_EQ(Status(), U("исправление закончено"));
    const std::string after = bytesOf();
    const std::size_t field = t.ComputedHeaderLen() + 1;
    EXPECT_EQ(after.substr(field, 4), "Ann ");
    EXPECT_EQ(ChangedBesidesDate(before, after), (std::vector<std::size_t>{field + 1, field + 2}));
}

// An error's message shows the Russian text and a path in it whole.
TEST_F(FormTest, ErrorMessagesShowPathsWhole) {
    const std::string message = plat::Win1251("Не удаётся открыть файл \"").str() +
                                plat::PathInMessage("/srv/Бухгалтерия/нет-Ω.dbf") +
                                plat::Win1251("\": файл не найден").str();
    EXPECT_EQ(win::FromMessage(message), U("Не удаётся открыть файл \"/srv/Бухгалтерия/нет-Ω.dbf\": файл не найден"));
    EXPECT_EQ(win::FromMessage(plat::Win1251("Ошибка").view()), U("Ошибка"));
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

// Progress texts are painted while the scan holds the event loop, the
// record counts at most one per interval; the final text is in the panel
// when the test ends.
TEST_F(FormTest, ProgressIsPaintedDuringTheScanAtABoundedRate) {
    TempDir dir;
    const std::string path = dir.File("p.dbf");
    TableBuilder t;
    t.Field("A", 'C', 2);
    for (int i = 0; i < 30; ++i) t.Record({"ok"});
    t.Write(path);
    Choose(path);
    // Only a window on the screen is painted: under Wine it appears a little
    // after show().
    QElapsedTimer shown;
    shown.start();
    while (!(form->windowHandle() && form->windowHandle()->isExposed()) && shown.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
        // Texts of their own are painted at once (the handler may then wait
        // long for the table), the record counts not before the interval.
        // The window is painted during the wait, the same text again included.
    log.painted.erase(std::unique(log.painted.begin(), log.painted.end()), log.painted.end());
    EXPECT_EQ(log.painted, (std::vector<QString>{U("проверка количества записей"), U("Ожидание подключения к БД")}));
        EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    }
}

// Another program holds the memo file when the test starts: the count check
// goes on without it, the scan's open waits for it, and "Ожидание
// подключения к БД" is painted before the handler waits, although the record
// counts are held back by the interval.
TEST_F(FormTest, WaitForAHeldTableIsPainted) {
    TempDir dir;
    const std::string base = dir.File("h");
    TableBuilder().Version(0x83).Field("A", 'C', 2).Field("NOTE", 'M', 10)
        .Record({"ok", "         1"}).Write(base + ".dbf");
    MemoBuilder(2).Standard(1, "memo").EndAfterBlock(1).Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");
    Choose(base + ".dbf");
    QCoreApplication::processEvents();
    form->ProgressIntervalMs = 3600 * 1000;

    plat::FileHandle held = 0;
    std::thread releaser;
    form->StatusObserver = [&](const QString& s) {
        if (s == U("проверка количества записей") && !held)
            held = plat::FileOpenExclusive(base + ".dbt", plat::FileAccess::ReadWrite);
        if (s != U("Ожидание подключения к БД") || held <= 0 || releaser.joinable()) return;
        releaser = std::thread([&] {
            plat::SleepMs(300);
            plat::FileClose(held);
        });
    };
    PaintLog log(form->SBPanel0);
    QElapsedTimer clock;
    clock.start();
    Start();
    const qint64 waited = clock.elapsed();
    if (releaser.joinable()) releaser.join();
    form->StatusObserver = nullptr;
    ASSERT_GT(held, 0) << "the file was not held";
    EXPECT_GE(waited, 300) << "the scan did not wait for the file";
    // The window is painted during the wait, the same text again included.
    log.painted.erase(std::unique(log.painted.begin(), log.painted.end()), log.painted.end());
    EXPECT_EQ(log.painted, (std::vector<QString>{U("проверка количества записей"), U("Ожидание подключения к БД")}));
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), dbfBefore);
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
}

// From the count check to the end of the scan the test holds both files:
// another program cannot take them in between, and the scan does not wait.
TEST_F(FormTest, NoOtherProgramGetsTheTableBetweenCountAndScan) {
    TempDir dir;
    const std::string base = dir.File("h");
    TableBuilder().Version(0x83).Field("A", 'C', 2).Field("NOTE", 'M', 10)
        .Record({"ok", "         1"}).Write(base + ".dbf");
    MemoBuilder(2).Standard(1, "memo").EndAfterBlock(1).Write(base + ".dbt");
    const std::string dbfBefore = ReadFileBytes(base + ".dbf");
    const std::string dbtBefore = ReadFileBytes(base + ".dbt");
    Choose(base + ".dbf");
    QCoreApplication::processEvents();

    std::vector<plat::FileHandle> tried;
    form->StatusObserver = [&](const QString& s) {
        if (s != U("Ожидание подключения к БД")) return;
        for (const char* ext : {".dbf", ".dbt"}) {
            tried.push_back(plat::FileOpenExclusive(base + ext, plat::FileAccess::ReadWrite));
            plat::FileClose(tried.back());
        }
    };
    Start();
    form->StatusObserver = nullptr;
    EXPECT_EQ(tried, (std::vector<plat::FileHandle>{-1, -1}));
    EXPECT_EQ(Status(), U("Ошибок не обнаружено"));
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), dbfBefore);
    EXPECT_EQ(ReadFileBytes(base + ".dbt"), dbtBefore);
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
            seen.icon = box->icon();
            seen.text = box->text();
            seen.buttons = box->standardButtons();
            seen.yesDefault = box->defaultButton() == box->button(QMessageBox::Yes);
            if (clickNo) {
                box->button(QMessageBox::No)->click();
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
            poll->stop();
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
