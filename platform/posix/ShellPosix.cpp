// Process services on POSIX systems.
#include <cerrno>
#include <climits>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Shell.h"

extern char** environ;

namespace plat {

std::string CurrentDirectory() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

const char* PathSeparator() { return "/"; }

// xdg-open is started as its own process with the path as its one argument,
// without a shell, and not waited for. A viewer that cannot be started is
// ignored.
void OpenInTextViewer(const std::string& absolutePath) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(absolutePath.c_str()), nullptr};
    pid_t viewer;
    posix_spawnp(&viewer, "xdg-open", nullptr, nullptr, argv, environ);
}

}  // namespace plat
