#include "app/window/DbfApplication.h"

#include <exception>

#include "app/window/Cp1251.h"
#include "app/window/MessageBoxes.h"
#include "app/window/WindowError.h"
#include "app/window/WindowTexts.h"

namespace win {

DbfApplication::DbfApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool DbfApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const WindowError& e) {
        ShowErrorBox(FromWin(e.what()));
    } catch (const std::exception& e) {
        ShowErrorBox(FromMessage(e.what()));
    } catch (...) {
        ShowErrorBox(FromWin(kUnknownError));
    }
    return false;
}

}  // namespace win
