// Program entry: "-t LIST" selects the batch run, anything else the window.
// On Windows the program is built for the GUI subsystem (no console window
// beside the window); the C runtime still enters it at main.
#include <cstring>
#include <exception>
#include <string>

#include "app/BatchRun.h"
#include "app/WindowEntry.h"
#include "platform/RunError.h"

static bool BatchMode = false;

int main(int argc, char** argv) {
    std::string listFile;
    if (argc >= 3 && std::strcmp(argv[1], "-t") == 0 && argv[2][0] != '\0') {
        listFile = argv[2];
        BatchMode = true;
    }
    if (!BatchMode) return RunWindow(argc, argv);
    try {
        RunBatch(listFile);
    } catch (const std::exception& e) {
        plat::ReportRunError(e.what());
        return 1;
    }
    return 0;
}
