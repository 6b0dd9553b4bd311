// Runs the built dbfcheck as a child process in a scratch folder, with a
// recording stand-in for the text viewer first on PATH.
//
// Folder layout of a BatchSandbox:
//   <root>/work         the child's current directory (tables, lists, result.txt)
//   <root>/bin/xdg-open the stand-in: writes its argument count and arguments,
//                       one per line, to <root>/viewer.log
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TableBuilder.h"

namespace batchtest {

struct RunResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string err;    // its standard error
};

class BatchSandbox {
public:
    BatchSandbox() {
        std::filesystem::create_directory(root_.File("work"));
        std::filesystem::create_directory(root_.File("bin"));
        const std::string script = root_.File("bin/xdg-open");
        const std::string log = root_.File("viewer.log");
        // Written to a temporary name and renamed, so a reader never sees a
        // half-written record.
        testsupport::WriteFileBytes(script, "#!/bin/sh\n"
                                            "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                                log + ".tmp' && mv '" + log + ".tmp' '" + log + "'\n");
        chmod(script.c_str(), 0755);
        char real[PATH_MAX];
        work_ = realpath(root_.File("work").c_str(), real) ? std::string(real) : root_.File("work");
    }

    // The child's current directory, as an absolute path without symbolic links.
    const std::string& Work() const { return work_; }
    std::string File(const std::string& name) const { return work_ + "/" + name; }
    std::string ResultPath() const { return File("result.txt"); }

    // Runs dbfcheck with args in Work(); stops it after 60 s at the latest.
    RunResult Run(const std::vector<std::string>& args) const {
        int pipeFd[2];
        if (pipe(pipeFd) != 0) return {};
        const std::string path = root_.File("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFd[0]);
            dup2(pipeFd[1], STDERR_FILENO);
            close(pipeFd[1]);
            if (chdir(work_.c_str()) != 0) _exit(126);
            setenv("PATH", path.c_str(), 1);
            alarm(60);  // a hanging run ends by SIGALRM
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(DBFCHECK_BINARY));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(DBFCHECK_BINARY, argv.data());
            _exit(127);
        }
        close(pipeFd[1]);
        RunResult r;
        char buf[512];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
        close(pipeFd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        return r;
    }

    // The viewer's record ("<count>\n<arg>\n..."), waiting up to 5 s for it;
    // empty when it was not started.
    std::string WaitForViewer() const {
        const std::string log = root_.File("viewer.log");
        for (int i = 0; i < 100 && !testsupport::PathExists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return testsupport::PathExists(log) ? testsupport::ReadFileBytes(log) : std::string();
    }
    // True when the viewer was started; waits a short grace after the run.
    bool ViewerStartedAfterGrace() const {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return testsupport::PathExists(root_.File("viewer.log")) ||
               testsupport::PathExists(root_.File("viewer.log.tmp"));
    }
    // Forgets a viewer record, for the next run in the same sandbox. Call it
    // only after WaitForViewer found the record or the grace found none.
    void ClearViewerRecord() const { std::filesystem::remove(root_.File("viewer.log")); }
    // The record the viewer leaves when opened on result.txt of Work().
    std::string ViewerOnResult() const { return "1\n" + ResultPath() + "\n"; }

    // Every file of Work() except result.txt, by name, for the check that the
    // run wrote no table.
    std::map<std::string, std::string> Tables() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(work_)) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().string();
            if (name == ResultPath()) continue;
            files[name] = testsupport::ReadFileBytes(name);
        }
        return files;
    }

private:
    testsupport::TempDir root_;
    std::string work_;
};

}  // namespace batchtest
