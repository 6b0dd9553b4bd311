// Program entry: "-t LIST" selects the batch run, "--help" and "--version"
// print the usage and the version, one existing .dbf file opens the window
// with that table chosen, anything else opens the window.
// On Windows the program is built for the GUI subsystem (no console window
// beside the window); the C runtime still enters it at main.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch/BatchRun.h"
#include "app/CommandLine.h"
#include "app/WindowEntry.h"
#include "check/CheckerSettings.h"
#include "platform/Path.h"
#include "platform/RunError.h"
#include "platform/Text1251.h"

namespace {

constexpr auto kUnknownError = plat::Win1251("неизвестная ошибка");
// The standard library names its errors in English ("std::bad_alloc").
constexpr auto kOutOfMemory = plat::Win1251("Недостаточно памяти для проверки");

// An error that ends the batch run: one line on standard error (Windows 1251
// inside the program, the terminal's encoding outside), on Windows also the
// error box; exit status 1.
int EndWithError(std::string_view message1251) {
    plat::ReportRunError(message1251);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Every parameter as the system holds it (UTF-16 on Windows), in the
    // path form: the list file and a table name reach the files they name.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(plat::ArgumentPath(argc, argv, i));
    const CommandLine cl = ParseCommandLine(args);
    switch (cl.mode) {
        case RunMode::Help:
            plat::ReportText(UsageText());
            return 0;
        case RunMode::Version:
            plat::ReportText(VersionText());
            return 0;
        case RunMode::Window:
        case RunMode::WindowWithTable:
            SetCheckerThreads(DefaultCheckerThreads());
            return RunWindow(argc, argv, cl.table);
        case RunMode::Batch:
            break;
    }
    // The runs of a big table are read and screened ahead of the scan on the
    // other cores; the scan's results are the same.
    SetCheckerThreads(DefaultCheckerThreads());
    try {
        RunBatch(cl.listFile);
    } catch (const std::bad_alloc&) {
        return EndWithError(kOutOfMemory.view());
    } catch (const std::length_error&) {
        return EndWithError(kOutOfMemory.view());
    } catch (const std::runtime_error& e) {
        return EndWithError(e.what());
    } catch (const std::exception& e) {
        // The standard library's other errors name themselves in English: never shown bare.
        return EndWithError(kUnknownError.str() + " (" + e.what() + ")");
    } catch (...) {
        return EndWithError(kUnknownError.view());
    }
    return 0;
}
