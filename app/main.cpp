// Program entry: "-t LIST" selects the batch run, anything else the window.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/BatchRun.h"
#include "app/WindowEntry.h"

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
        std::fprintf(stderr, "dbfcheck: %s\n", e.what());
        return 1;
    }
    return 0;
}
