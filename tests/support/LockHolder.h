// A second process that holds a lock on a file, as another program would:
// an exclusive flock, or a POSIX record lock over the whole file as
// lockf(F_LOCK) takes it. POSIX systems only.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class LockHolder {
public:
    enum class Kind { Flock, Lockf };

    // Returns once the other process holds the lock (Holds() false when it
    // could not take it).
    LockHolder(const std::string& path, Kind kind) {
        // Close-on-exec: a program started meanwhile (the one under test)
        // must not keep the pipe open, or the holder would never hear the end.
        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        if (pipe2(go, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            const int fd = open(path.c_str(), O_RDWR);
            const bool locked = fd >= 0 && (kind == Kind::Flock ? flock(fd, LOCK_EX) == 0 : lockf(fd, F_LOCK, 0) == 0);
            const char answer = locked ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(2);
            char c;
            while (read(go[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char answer = 'n';
        holds_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Holds() const { return holds_; }
    // The other process lets go of the lock and ends.
    void Release() {
        if (go_ >= 0) close(go_);
        go_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        holds_ = false;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool holds_ = false;
};

}  // namespace testsupport

#endif  // !_WIN32
