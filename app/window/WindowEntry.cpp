// The window path of the program entry.
#include "app/WindowEntry.h"

#include <cstdlib>
#include <string>

#include <QFileInfo>
#include <QtGlobal>

#include "app/window/Cp1251.h"
#include "app/window/DbfApplication.h"
#include "app/window/NamedTable.h"
#include "app/window/TForm1.h"
#include "platform/Path.h"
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

void ChooseNamedTable(TForm1& form, const std::string& table) {
    if (plat::detail::IsValidUtf8(table)) {
        form.ChooseTable(QFileInfo(QString::fromUtf8(table)).absoluteFilePath());
        return;
    }
    // A name in 1251 bytes on a file system whose names are bytes (paths are
    // UTF-8 on Windows): kept as bytes, the file's name shown decoded from
    // 1251 as the dialog's list of such tables shows it.
    const std::string absolute = table[0] == '/' ? table : plat::CurrentDirectory() + "/" + table;
    const std::size_t slash = absolute.rfind('/');
    const QString shown = QString::fromStdString(plat::PathForDisplay(absolute.substr(0, slash + 1))) +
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
    if (!table.empty()) ChooseNamedTable(form, table);
    form.show();
    return app.exec();
}
