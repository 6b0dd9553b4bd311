// The window path of the program entry.
#include "app/WindowEntry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QtGlobal>

#include "app/window/Cp1251.h"
#include "app/window/DbfApplication.h"
#include "app/window/TForm1.h"

namespace {

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

// A machine without a display: Qt would abort in the QApplication
// constructor. Without a chosen platform plugin, an X11 or Wayland display
// must be named.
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
        std::fprintf(stderr, "dbfcheck: cannot open the window: %s\n", firstReason.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace

int RunWindow(int argc, char** argv) {
    if (!DisplayNamed()) {
        std::fprintf(stderr,
                     "dbfcheck: no display for the window (DISPLAY and WAYLAND_DISPLAY are not set); "
                     "use \"dbfcheck -t LISTFILE\" for the batch run\n");
        return 1;
    }
    int qtArgc = argc;
    previousHandler = qInstallMessageHandler(StartupMessage);
    win::DbfApplication app(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    firstReason.clear();

    if (!win::Cp1251Available()) {
        std::fprintf(stderr, "dbfcheck: this Qt has no Windows-1251 converter (built without ICU)\n");
        return 1;
    }
    TForm1 form;
    form.show();
    return app.exec();
}
