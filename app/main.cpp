// Program entry: "-t LIST" selects the batch run, anything else the window.
// On Windows the program is built for the GUI subsystem (no console window
// beside the window); the C runtime still enters it at main.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "app/BatchRun.h"
#include "app/RunReader.h"
#include "app/WindowEntry.h"
#include "platform/Path.h"
#include "platform/RunError.h"
#include "platform/Text1251.h"

namespace {

bool BatchMode = false;

constexpr auto kUnknownError = plat::Win1251("неизвестная ошибка");

// An error that ends the batch run: one line on standard error (Windows 1251
// inside the program, the terminal's encoding outside), on Windows also the
// error box; exit status 1.
int EndWithError(std::string_view message1251) {
    plat::ReportRunError(message1251);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listFile;
    if (argc >= 3 && std::strcmp(argv[1], "-t") == 0 && argv[2][0] != '\0') {
        listFile = plat::ArgumentPath(argc, argv, 2);
        BatchMode = true;
    }
    // The runs of a big table are read and screened ahead of the scan on the
    // other cores; the scan's results are the same.
    SetRunWorkers(DefaultRunWorkers());
    if (!BatchMode) return RunWindow(argc, argv);
    try {
        RunBatch(listFile);
    } catch (const std::exception& e) {
        return EndWithError(e.what());
    } catch (...) {
        return EndWithError(kUnknownError.view());
    }
    return 0;
}
