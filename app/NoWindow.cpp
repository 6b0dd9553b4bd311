// Build without the window: only the batch run is available.
#include "app/WindowEntry.h"
#include "platform/Console.h"

namespace {
// "использование: dbfcheck -t СПИСОК"
constexpr const char kUsage[] =
    "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xED\xE8\xE5: dbfcheck -t \xD1\xCF\xC8\xD1\xCE\xCA\n";
}  // namespace

int RunWindow(int, char**) {
    plat::WriteStdErr(kUsage);
    return 2;
}
