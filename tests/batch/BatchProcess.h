// Runs the built dbfcheck as a child process in a scratch folder, with a
// recording stand-in for the text viewer.
//
// Folder layout of a BatchSandbox on POSIX systems:
//   <root>/work         the child's current directory (tables, lists, result.txt)
//   <root>/bin/xdg-open the stand-in, first on the child's PATH: writes its
//                       argument count and arguments, one per line, to
//                       <root>/viewer.log
//
// On Windows the shell looks for "notepad" in the current directory before
// the system folders, so the stand-in lives in the child's folder:
//   <root>/work                  the child's current directory
//   <root>/work/notepad.exe      the stand-in (notepad_stub): writes the
//                                parameters it was started with, exactly as
//                                given, to notepad-call.txt of its current
//                                directory (which it inherits: <root>/work)
// The stand-in's files are no tables: Tables() leaves them out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/TableBuilder.h"

namespace batchtest {

struct RunResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string err;    // its standard error
    std::string out;    // its standard output
};

#ifdef _WIN32
namespace win {

constexpr DWORD kRunLimitMs = 60000;     // dbfcheck itself
constexpr DWORD kViewerLimitMs = 10000;  // the stand-in it started, after dbfcheck ended
constexpr DWORD kPollMs = 10;

const char kViewerName[] = "notepad.exe";
const char kViewerRecord[] = "notepad-call.txt";
const char kViewerPartial[] = "notepad-call.tmp";

// One argument as the C runtime's command-line parser reads it back.
inline std::string QuoteArgument(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count literally unless a quote follows them.
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + '"';
}

// Moves what the pipe holds now into out, without waiting for more.
inline void DrainPipe(HANDLE pipe, std::string& out) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        char buf[512];
        DWORD got = 0;
        if (!ReadFile(pipe, buf, available < sizeof buf ? available : sizeof buf, &got, nullptr) || got == 0) return;
        out.append(buf, got);
    }
}

// The number of processes still running in the job; 0 also when that cannot
// be asked.
inline DWORD ActiveProcesses(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) return 0;
    return info.ActiveProcesses;
}

// Owns a handle; closes it at the end of its scope.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    HANDLE* Out() { return &h_; }
    void Reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

}  // namespace win
#endif

class BatchSandbox {
public:
    BatchSandbox() {
        std::filesystem::create_directory(root_.File("work"));
#ifdef _WIN32
        char full[MAX_PATH];
        const DWORD n = GetFullPathNameA(root_.File("work").c_str(), MAX_PATH, full, nullptr);
        work_ = n > 0 && n < MAX_PATH ? std::string(full, n) : root_.File("work");
        if (!CopyFileA(DBFCHECK_NOTEPAD_STUB, File(win::kViewerName).c_str(), FALSE))
            ADD_FAILURE() << "cannot copy " << DBFCHECK_NOTEPAD_STUB << " into " << work_;
        viewerLog_ = File(win::kViewerRecord);
        viewerPartial_ = File(win::kViewerPartial);
#else
        std::filesystem::create_directory(root_.File("bin"));
        const std::string script = root_.File("bin/xdg-open");
        viewerLog_ = root_.File("viewer.log");
        viewerPartial_ = viewerLog_ + ".tmp";
        // Written to a temporary name and renamed, so a reader never sees a
        // half-written record.
        testsupport::WriteFileBytes(script, "#!/bin/sh\n"
                                            "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                                viewerPartial_ + "' && mv '" + viewerPartial_ + "' '" +
                                                viewerLog_ + "'\n");
        chmod(script.c_str(), 0755);
        char real[PATH_MAX];
        work_ = realpath(root_.File("work").c_str(), real) ? std::string(real) : root_.File("work");
#endif
    }

#ifndef _WIN32
    // Run in the child just before dbfcheck starts (to change its user or
    // its limits); only calls that are safe after fork.
    std::function<void()> BeforeExec;
    // The sandbox's folders open to every user, the work folder writable.
    void OpenToEveryone() const {
        chmod(root_.Path().c_str(), 0755);
        chmod(work_.c_str(), 0777);
    }
#endif

    // The child's current directory, as an absolute path (without symbolic
    // links on POSIX systems).
    const std::string& Work() const { return work_; }
    std::string File(const std::string& name) const { return work_ + "/" + name; }
    std::string ResultPath() const { return File("result.txt"); }

#ifdef _WIN32
    // Runs dbfcheck with args in Work(); stops it after 60 s at the latest.
    // The child runs in a job object, which every process it starts joins:
    // Run returns once the viewer stand-in it may have started has ended
    // too, so that its record is complete.
    RunResult Run(const std::vector<std::string>& args) const {
        RunResult r;
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        win::Handle readEnd, writeEnd;
        if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0)) return r;
        SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
        win::Handle nul(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
        const std::string outPath = root_.File("stdout.txt");
        win::Handle out(CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        win::Handle job(CreateJobObjectA(nullptr, nullptr));
        if (!job.Get()) return r;

        std::string cmd = win::QuoteArgument(DBFCHECK_BINARY);
        for (const std::string& a : args) cmd += " " + win::QuoteArgument(a);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul.Get();
        si.hStdOutput = out.Get();
        si.hStdError = writeEnd.Get();
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(DBFCHECK_BINARY, cmd.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                            work_.c_str(), &si, &pi))
            return r;
        win::Handle process(pi.hProcess), thread(pi.hThread);
        AssignProcessToJobObject(job.Get(), process.Get());
        ResumeThread(thread.Get());
        writeEnd.Reset();  // the pipe is now the child's alone
        out.Reset();

        bool ended = false;
        for (DWORD waited = 0; waited < win::kRunLimitMs && !ended; waited += win::kPollMs) {
            win::DrainPipe(readEnd.Get(), r.err);
            ended = WaitForSingleObject(process.Get(), win::kPollMs) == WAIT_OBJECT_0;
        }
        win::DrainPipe(readEnd.Get(), r.err);
        DWORD code = 0;
        if (ended && GetExitCodeProcess(process.Get(), &code)) r.exitCode = static_cast<int>(code);
        if (!ended) TerminateProcess(process.Get(), 1);

        DWORD waited = 0;
        for (; waited < win::kViewerLimitMs && win::ActiveProcesses(job.Get()) > 0; waited += win::kPollMs)
            Sleep(win::kPollMs);
        if (waited >= win::kViewerLimitMs) TerminateJobObject(job.Get(), 1);  // a stand-in that hangs
        if (testsupport::PathExists(outPath)) r.out = testsupport::ReadFileBytes(outPath);
        return r;
    }
#else
    // Runs dbfcheck with args in Work(); stops it after 60 s at the latest.
    RunResult Run(const std::vector<std::string>& args) const {
        int pipeFd[2];
        if (pipe(pipeFd) != 0) return {};
        const std::string outPath = root_.File("stdout.txt");
        const std::string path = root_.File("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFd[0]);
            dup2(pipeFd[1], STDERR_FILENO);
            close(pipeFd[1]);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
            close(out);
            if (chdir(work_.c_str()) != 0) _exit(126);
            if (BeforeExec) BeforeExec();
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
        if (testsupport::PathExists(outPath)) r.out = testsupport::ReadFileBytes(outPath);
        return r;
    }
#endif

    // The viewer's record, waiting up to 5 s for it; empty when it was not
    // started.
    std::string WaitForViewer() const {
        for (int i = 0; i < 100 && !testsupport::PathExists(viewerLog_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return testsupport::PathExists(viewerLog_) ? testsupport::ReadFileBytes(viewerLog_) : std::string();
    }
    // True when the viewer was started; waits a short grace after the run.
    bool ViewerStartedAfterGrace() const {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return testsupport::PathExists(viewerLog_) || testsupport::PathExists(viewerPartial_);
    }
    // Forgets a viewer record, for the next run in the same sandbox. Call it
    // only after WaitForViewer found the record or the grace found none.
    void ClearViewerRecord() const { std::filesystem::remove(viewerLog_); }
    // The record the viewer leaves when opened on result.txt of Work(): on
    // POSIX systems "1\n<path>\n" (xdg-open gets the path as its one
    // argument), on Windows the parameters Notepad was started with, which
    // are the path alone, as the program builds it from the current
    // directory and "\result.txt".
    std::string ViewerOnResult() const {
#ifdef _WIN32
        return work_ + "\\result.txt";
#else
        return "1\n" + ResultPath() + "\n";
#endif
    }

    // Every file of Work() except result.txt, by name, for the check that the
    // run wrote no table.
    std::map<std::string, std::string> Tables() const {
        std::map<std::string, std::string> files;
#ifdef _WIN32
        // Names in the ANSI code page, the way the tables were written and
        // the way dbfcheck opens them.
        CollectFiles(work_, files);
        for (const char* own : {win::kViewerName, win::kViewerRecord, win::kViewerPartial}) files.erase(File(own));
#else
        for (const auto& e : std::filesystem::recursive_directory_iterator(work_)) {
            if (!e.is_regular_file()) continue;
            files[e.path().string()] = testsupport::ReadFileBytes(e.path().string());
        }
#endif
        files.erase(ResultPath());
        return files;
    }

private:
#ifdef _WIN32
    // The files below dir, by dir + "/" + their path below it.
    static void CollectFiles(const std::string& dir, std::map<std::string, std::string>& files) {
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = dir + "/" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                CollectFiles(path, files);
            else
                files[path] = testsupport::ReadFileBytes(path);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
#endif

    testsupport::TempDir root_;
    std::string work_;
    std::string viewerLog_;      // the stand-in's record
    std::string viewerPartial_;  // the record while it is being written
};

}  // namespace batchtest
