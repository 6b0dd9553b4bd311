// Program entry: "-t LIST" selects the batch run, anything else the window.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "app/BatchRun.h"
#include "app/WindowEntry.h"
#include "platform/Console.h"
#include "platform/Text1251.h"

namespace {

bool BatchMode = false;

constexpr const char kProgramPrefix[] = "dbfcheck: ";
constexpr auto kUnknownError = plat::Win1251("неизвестная ошибка");

// An error that ends the batch run: one line on standard error (Windows 1251
// inside the program, the terminal's encoding outside), exit status 1.
int EndWithError(std::string_view message1251) {
    plat::WriteStdErr(std::string(kProgramPrefix) + std::string(message1251) + "\n");
    return 1;
}

}  // namespace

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
        return EndWithError(e.what());
    } catch (...) {
        return EndWithError(kUnknownError.view());
    }
    return 0;
}
