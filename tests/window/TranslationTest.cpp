// Qt's own texts are Russian whatever the locale: the standard buttons of a
// message box and the buttons and labels of Qt's file dialog.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "window/WindowTestSupport.h"

using wintest::U;

namespace {

// Searches children at every depth, hidden ones included, and keeps the mnemonic ampersand in each
// text, so callers must compare with "&Открыть", not "Открыть".
QStringList Texts(const QWidget& w) {
    QStringList texts;
    for (const QPushButton* b : w.findChildren<QPushButton*>()) texts << b->text();
    for (const QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
    return texts;
}

TEST(QtTranslation, MessageBoxButtonsAreRussian) {
    // The downcast holds because App() builds its single static instance as a win::DbfApplication
    // and only returns it as QApplication&.
    auto& app = static_cast<win::DbfApplication&>(wintest::App());
    EXPECT_FALSE(app.TranslationFolder().isEmpty());
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), U("&Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), U("&Нет"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), U("Отмена"));
}

TEST(QtTranslation, FileDialogIsRussian) {
    // Called for its effect alone: a QApplication must exist before the first widget is
    // constructed.
    wintest::App();
    QFileDialog dialog(nullptr, QString(), QString(), U("DBF-файлы (*.dbf)"));
    // A native dialog is drawn by the platform and would not show its texts through Qt child
    // widgets, which Texts() reads.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList texts = Texts(dialog);
    for (const char* expected : {"&Открыть", "Отмена", "Перейти к:", "&Имя файла:", "Типы файлов:"})
        EXPECT_TRUE(texts.contains(U(expected))) << expected << " not in: " << texts.join(U(" | ")).toStdString();
    // Qt falls back to the English source text where a translation is lacking, so one such text
    // here reveals a partly translated dialog.
    for (const char* english : {"&Open", "Cancel", "Look in:", "File &name:", "Files of type:"})
        EXPECT_FALSE(texts.contains(U(english))) << english;
}

}  // namespace
