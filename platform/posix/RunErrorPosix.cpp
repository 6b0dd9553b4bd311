// Run errors on POSIX systems: a line on standard error.
#include <string>

#include "platform/Console.h"
#include "platform/RunError.h"

namespace plat {

void ReportRunError(std::string_view message1251) {
    WriteStdErr(std::string(kProgramName) + ": " + std::string(message1251) + "\n");
}

void ReportText(std::string_view text1251) { WriteStdOut(text1251); }

}  // namespace plat
