#include "app/window/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include "app/window/Cp1251.h"
#include "app/window/WindowTexts.h"

namespace win {

BoxHandler BoxHook;
ChoiceHandler ChoiceHook;

namespace {

// A modal box; the text is plain text, never taken for markup.
QMessageBox::StandardButton RunBox(QMessageBox::Icon icon, const QString& text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, FromWin(kTitle), text, buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // Esc answers Cancel where the box offers it, else No where the box
    // asks, else closes it as OK.
    box.setEscapeButton(buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                        : buttons.testFlag(QMessageBox::No)   ? QMessageBox::No
                                                              : QMessageBox::Ok);
    // A box may come up while a handler shows the wait cursor: the operator
    // answers it with the arrow.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    QApplication::restoreOverrideCursor();
    return answer;
}

}  // namespace

void ShowErrorBox(const QString& text) {
    if (BoxHook) {
        BoxHook(BoxKind::Error, text);
        return;
    }
    RunBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowWarningBox(const QString& text) {
    if (BoxHook) {
        BoxHook(BoxKind::Warning, text);
        return;
    }
    RunBox(QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNoBox(const QString& text) {
    if (BoxHook) return BoxHook(BoxKind::Question, text);
    return RunBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes) == QMessageBox::Yes;
}

Answer AskYesNoCancelBox(const QString& text) {
    if (ChoiceHook) return ChoiceHook(text);
    if (BoxHook) return BoxHook(BoxKind::Question, text) ? Answer::Yes : Answer::No;
    switch (RunBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                   QMessageBox::Yes)) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return Answer::Cancel;
    }
}

}  // namespace win
