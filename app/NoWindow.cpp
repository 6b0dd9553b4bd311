// Build without the window: only the batch run is available.
#include "app/WindowEntry.h"
#include "platform/Console.h"
#include "platform/Text1251.h"

namespace {
constexpr auto kUsage = plat::Win1251("использование: dbfcheck -t СПИСОК\n");
}  // namespace

int RunWindow(int, char**, const std::string&) {
    plat::WriteStdErr(kUsage);
    return 2;
}
