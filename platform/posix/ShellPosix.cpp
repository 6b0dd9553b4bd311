// Process services on POSIX systems.
#include <cerrno>
#include <climits>
#include <fcntl.h>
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
// without a shell, and not waited for. Its standard output and error go to
// /dev/null: on a machine without a desktop it reports every method it
// tried, after the batch run has ended. A viewer that cannot be started is
// ignored.
void OpenInTextViewer(const std::string& absolutePath) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(absolutePath.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    if (posix_spawn_file_actions_init(&quiet) != 0) return;
    if (posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO) == 0) {
        pid_t viewer;
        posix_spawnp(&viewer, "xdg-open", &quiet, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&quiet);
}

}  // namespace plat
