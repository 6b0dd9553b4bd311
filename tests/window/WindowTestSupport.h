// Drives the real window on Qt's offscreen platform. The file dialog is
// replaced (TForm1::ChooseFile) and the message boxes are answered by a hook
// that records them; everything else is the real widgets. Clicks and key
// presses are sent as events through the application object, so that an
// error escaping a handler reaches its error box as it would on screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include "app/window/DbfApplication.h"
#include "app/window/MessageBoxes.h"
#include "app/window/TForm1.h"
#include "check/RecordChecker.h"
#include "dbf/DbfFormat.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace wintest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "test_window";
    static char* argv[] = {name, nullptr};
    static auto* app = new win::DbfApplication(argc, argv);
    return *app;
}

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The text of a field of the first record, read as the checker reads it
// (text mode), with the table closed again afterwards.
inline std::string FirstRecordText(const std::string& base, std::uint8_t field) {
    dbf::TDBF_Data table(base, "r", 0, true, true);
    table.AsText = true;
    table.First(true);
    const std::string text = table.GetValue(field).Text();
    table.Close();
    return text;
}

struct Box {
    win::BoxKind kind;
    QString text;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ErrorList.clear();
        form = std::make_unique<TForm1>();
        form->show();
        win::BoxHook = [this](win::BoxKind kind, const QString& text) {
            boxes.push_back({kind, text});
            return answerYes;
        };
        form->StatusObserver = [this](const QString& s) { statuses.push_back(s); };
    }
    void TearDown() override {
        form.reset();
        win::BoxHook = nullptr;
        EXPECT_EQ(CheckTable, nullptr);
    }

    // The operator picks path in the dialog (through Button1).
    void Choose(const std::string& path) {
        const QString p = QString::fromStdString(path);
        form->ChooseFile = [p] { return std::optional<QString>(p); };
        Click(form->Button1);
    }
    void Click(QWidget* w) {
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // The operator replaces the edit's whole text by typing text.
    void Type(const QString& text) {
        form->E->selectAll();
        QTest::keyClick(form->E, Qt::Key_Delete);
        TypeText(form->E, text);
    }
    // text in one key event, as an input method hands over what was composed:
    // QTest::keyClicks sends Latin-1 characters alone, and one at a time it
    // would split a character outside the BMP into its two halves.
    static void TypeText(QWidget* w, const QString& text) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text, Qt::NoModifier);
    }
    void Start() { Click(form->Btn); }
    void Next() { Click(form->Button4); }
    void Correct(const QString& text) {
        Type(text);
        Click(form->Button2);
    }

    QString Status() const { return form->SBPanel0->text(); }
    QString Cell(int row, int column) const {
        const QTableWidgetItem* item = form->SG->item(row, column);
        return item ? item->text() : QString();
    }
    // "строка с ошибкой/всего: i/n;  поле №f"
    static QString Position(int entry, int entries, int field) {
        return U("строка с ошибкой/всего: ") + QString::number(entry) + U("/") + QString::number(entries) +
               U(";  поле №") + QString::number(field);
    }
    static std::string Path(const testsupport::TempDir& dir, const char* name) { return dir.File(name); }

    // The table's (and its memo file's) bytes while the window holds them
    // open. Windows refuses any other open of a table the window holds, so
    // they are read through the window's own handles (positional reads leave
    // its file positions alone).
    static std::string HeldTableBytes() { return CheckTable ? HeldBytes(CheckTable->FHandle) : NotHeld(); }
    static std::string HeldMemoBytes() { return CheckTable ? HeldBytes(CheckTable->FMemoHandle) : NotHeld(); }
    static std::string HeldBytes(plat::FileHandle h) {
        const std::int64_t size = plat::FileSizeOf(h);
        EXPECT_GE(size, 0);
        std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
        EXPECT_EQ(plat::FileReadAt(h, 0, bytes.data(), size), size);
        return bytes;
    }
    static std::string NotHeld() {
        ADD_FAILURE() << "the window holds no table";
        return {};
    }

    // Header bytes 1-3 hold today's date.
    static void ExpectStampedToday(const std::string& bytes) {
        ASSERT_GE(bytes.size(), dbf::kHeaderSize);
        const plat::Ymd today = plat::Today();
        EXPECT_EQ(static_cast<unsigned char>(bytes[dbf::kHdrYear]), today.year % 100);
        EXPECT_EQ(static_cast<unsigned char>(bytes[dbf::kHdrMonth]), today.month);
        EXPECT_EQ(static_cast<unsigned char>(bytes[dbf::kHdrDay]), today.day);
    }
    // The offsets where after differs from before, other than the header date.
    static std::vector<std::size_t> ChangedBesidesDate(const std::string& before, const std::string& after) {
        std::vector<std::size_t> out;
        for (std::size_t off : testsupport::DiffOffsets(before, after))
            if (off < dbf::kHdrYear || off > dbf::kHdrDay) out.push_back(off);
        return out;
    }

    std::unique_ptr<TForm1> form;
    std::vector<Box> boxes;
    std::vector<QString> statuses;
    bool answerYes = true;
};

}  // namespace wintest
