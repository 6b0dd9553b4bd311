// The application object of the window. Qt does not let an exception cross
// its event loop, so every event is delivered inside notify(), which catches
// what escapes a handler, shows its message in the critical error box and
// lets the window go on running.
//
// The program speaks only Russian: Qt's own texts (standard buttons, the file
// dialog, its messages) come from Qt's Russian translation, loaded whatever
// the system's locale. It is looked for in <program folder>/translations (the
// Windows build ships it there) and in Qt's translations folder (Debian:
// package qt6-translations-l10n).
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

namespace win {

class DbfApplication : public QApplication {
public:
    DbfApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The folder Qt's Russian translation was loaded from; empty when none
    // was found (Qt's texts then stay English).
    const QString& TranslationFolder() const { return translationFolder_; }

private:
    void LoadRussianTranslation();

    QTranslator qtTranslator_;
    QString translationFolder_;
};

}  // namespace win
