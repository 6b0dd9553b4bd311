// The window path of the program entry.
#include "app/WindowEntry.h"

#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include "app/window/Cp1251.h"
#include "app/window/DbfApplication.h"
#include "app/window/NamedTable.h"
#include "app/window/TForm1.h"
#include "platform/RunError.h"
#include "platform/Shell.h"
#include "platform/Text1251.h"

namespace {

constexpr auto kNoDisplay = plat::Win1251(
    "нет экрана для окна (не заданы DISPLAY и WAYLAND_DISPLAY); "
    "проверка списка таблиц: dbfcheck -t СПИСОК");
constexpr auto kCannotOpenWindow = plat::Win1251("не удалось открыть окно: ");

// A machine without a display: Qt would abort in the QApplication
// constructor. Without a chosen platform plugin, an X11 or Wayland display
// must be named.
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}
#endif

bool DisplayNamed() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// While the application object starts, Qt's messages are held back; a fatal
// one (no platform plugin could start, e.g. the display cannot be reached)
// ends the program with one line naming the first reason.
QtMessageHandler previousHandler = nullptr;
std::string firstReason;

void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (firstReason.empty()) firstReason = text.section(QLatin1Char('\n'), 0, 0).toStdString();
    if (type == QtFatalMsg) {
        // Qt's reason in 1251; a character 1251 lacks becomes '?'.
        std::string reason;
        QString bad;
        QString text = QString::fromStdString(firstReason);
        while (!win::ToWin(text, reason, bad) && !bad.isEmpty()) text.replace(bad, QStringLiteral("?"));
        plat::ReportRunError(std::string(kCannotOpenWindow.str()) + reason);
        std::_Exit(1);
    }
}

}  // namespace

void ChooseNamedTable(TForm1& form, const std::string& table, const QString& given) {
    // The toolkit's own reading of the parameter (from UTF-16 on Windows,
    // the file system's encoding elsewhere) names the file, unless it does
    // not give back the same bytes: a name in 1251 bytes is kept as bytes.
    bool sameBytes = true;
#ifndef Q_OS_WIN
    sameBytes = QFile::encodeName(given).toStdString() == table;
#endif
    if (sameBytes) {
        form.ChooseTable(QFileInfo(given).absoluteFilePath());
        return;
    }
    const std::string absolute = !table.empty() && table[0] == '/' ? table : plat::CurrentDirectory() + "/" + table;
    const std::size_t slash = absolute.rfind('/');
    const QString shown = QFile::decodeName(QByteArray::fromStdString(absolute.substr(0, slash + 1))) +
                          win::FromWin(absolute.substr(slash + 1));
    form.ChooseTable(shown, absolute);
}

int RunWindow(int argc, char** argv, const std::string& table) {
    if (!DisplayNamed()) {
        plat::ReportRunError(kNoDisplay.str());
        return 1;
    }
    int qtArgc = argc;
    previousHandler = qInstallMessageHandler(StartupMessage);
    win::DbfApplication app(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    firstReason.clear();

    TForm1 form;
    if (!table.empty()) ChooseNamedTable(form, table, QCoreApplication::arguments().value(1));
    form.show();
    return app.exec();
}
