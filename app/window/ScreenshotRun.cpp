/*
 * Drives the form through its own click handlers with no operator: hooks answer the file choice
 * and the boxes, and timers run the steps once the event loop turns. A malformed setting is
 * refused before any hook is set. The exit code is 0 when the picture was saved, else 1.
 */
#include "app/window/ScreenshotRun.h"

#include <cstdio>

#include <QApplication>
#include <QFrame>
#include <QPixmap>
#include <QTimer>

#include "app/window/MessageBoxes.h"
#include "app/window/TForm1.h"

namespace win {

namespace {
constexpr int kSettleMs = 300;  // lets the window paint before the picture is taken
}

bool StartScreenshotRun(TForm1& form, const char* setting) {
    const QString s = QString::fromLocal8Bit(setting);
    // The last colon splits, so "C:\t.dbf:p.png" gives "C:\t.dbf" and "p.png"; the picture's path
    // itself cannot hold a colon.
    const qsizetype colon = s.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon + 1 >= s.size()) {
        std::fprintf(stderr, "dbfcheck: DBFCHECK_SCREENSHOT must be TABLE.dbf:PICTURE.png\n");
        return false;
    }
    const QString table = s.left(colon);
    const QString png = s.mid(colon + 1);
    form.ChooseFile = [table] { return std::optional<QString>(table); };
    BoxHook = [](BoxKind kind, const QString& text) {
        std::fprintf(stderr, "dbfcheck: box: %s\n", text.toLocal8Bit().constData());
        return kind == BoxKind::Question;
    };
    // With form as context, the timer is dropped if the form is destroyed first.
    QTimer::singleShot(0, &form, [&form, png] {
        form.L1Click();
        form.BtnClick();
        if (form.P1->isVisible()) form.Button3Click();
        QTimer::singleShot(kSettleMs, &form, [&form, png] {
            const bool saved = form.grab().save(png, "PNG");
            std::fprintf(stderr, saved ? "dbfcheck: picture saved to %s\n" : "dbfcheck: cannot save %s\n",
                         png.toLocal8Bit().constData());
            QApplication::exit(saved ? 0 : 1);
        });
    });
    return true;
}

}  // namespace win
