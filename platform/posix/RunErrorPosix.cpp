// Run errors on POSIX systems: a line on standard error.
#include <cstdio>
#include <string>

#include "platform/RunError.h"

namespace plat {

void ReportRunError(std::string_view message) {
    const std::string line = std::string(kProgramName) + ": " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace plat
