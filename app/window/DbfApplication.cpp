#include "app/window/DbfApplication.h"

#include <exception>
#include <new>
#include <stdexcept>

#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>

#include "app/window/Cp1251.h"
#include "app/window/MessageBoxes.h"
#include "app/window/WindowError.h"
#include "app/window/WindowTexts.h"

namespace win {

namespace {
constexpr const char kQtTranslation[] = "qtbase_ru";  // Qt's own texts, qtbase_ru.qm
constexpr const char kShippedFolder[] = "/translations";
}  // namespace

// The base is built first; applicationDirPath() needs a living application object.
DbfApplication::DbfApplication(int& argc, char** argv) : QApplication(argc, argv) { LoadRussianTranslation(); }

void DbfApplication::LoadRussianTranslation() {
    // Numbers and dates that Qt formats itself (file sizes and dates in the
    // file dialog) follow Russian conventions too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList folders = {applicationDirPath() + QLatin1String(kShippedFolder),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // The first folder that loads wins, so the shipped copy takes precedence over Qt's.
    // installTranslator() keeps only a pointer, hence the member translator.
    for (const QString& folder : folders) {
        if (qtTranslator_.load(QLatin1String(kQtTranslation), folder)) {
            installTranslator(&qtTranslator_);
            translationFolder_ = folder;
            return;
        }
    }
}

bool DbfApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const WindowError& e) {
        ShowErrorBox(FromWin(e.what()));
    } catch (const std::bad_alloc&) {
        ShowErrorBox(FromWin(kOutOfMemory));
    } catch (const std::length_error&) {
        ShowErrorBox(FromWin(kOutOfMemory));
    } catch (const std::runtime_error& e) {
        ShowErrorBox(FromMessage(e.what()));
    } catch (const std::exception& e) {
        // The standard library's other errors name themselves in English
        // ("std::bad_cast"): never shown bare.
        ShowErrorBox(FromWin(kUnknownError) + QStringLiteral(" (") + FromMessage(e.what()) + QStringLiteral(")"));
    } catch (...) {
        ShowErrorBox(FromWin(kUnknownError));
    }
    return false;
}

}  // namespace win
