// The window path of the program entry on a machine without a display: one
// clear line on standard error and exit status 1, never an abort. (X11 and
// Wayland only: a Windows desktop is always there.)
#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string err;
};

// Runs dbfcheck without parameters in an environment that has every
// variable of this one except those named in drop, plus those in add.
Outcome RunWindowPath(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& d : drop) dropped = dropped || entry.rfind(d + "=", 0) == 0;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), add.begin(), add.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    Outcome out;
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char binary[] = DBFCHECK_BINARY;
    char* argv[] = {binary, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return out;
    }
    // Read standard error until the program ends; a program that would
    // show a window instead is ended after a while.
    char buf[4096];
    for (int waited = 0;; ) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready > 0) {
            const ssize_t n = read(pipeFds[0], buf, sizeof buf);
            if (n > 0) {
                out.err.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            break;  // end of the pipe: the program has ended
        }
        if (ready < 0 && errno != EINTR) break;
        if ((waited += 100) >= 30000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.exited = WIFEXITED(status);
    out.status = out.exited ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(EntryTest, NoDisplayGivesOneLineAndStatus1) {
    struct Case {
        const char* what;
        std::vector<std::string> add;
        const char* says;
    };
    const Case cases[] = {
        {"no display named", {}, "нет экрана для окна"},
        {"a display that cannot be reached", {"DISPLAY=:987"}, "не удалось открыть окно: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunWindowPath({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, c.add);
        ASSERT_TRUE(o.exited) << "the program must end by itself, not abort";
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    }
}

}  // namespace

#endif  // _WIN32
