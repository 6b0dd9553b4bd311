// The application object of the window. Qt does not let an exception cross
// its event loop, so every event is delivered inside notify(), which catches
// what escapes a handler, shows its message in the critical error box and
// lets the window go on running.
#pragma once

#include <QApplication>

namespace win {

class DbfApplication : public QApplication {
public:
    DbfApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace win
