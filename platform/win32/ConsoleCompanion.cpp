// dbfcheck.com, the console companion of dbfcheck.exe. dbfcheck.exe is a GUI
// program: started from a console, cmd does not wait for it, and its exit
// status and messages arrive after the prompt. Typed as "dbfcheck", cmd finds
// dbfcheck.com first (.COM comes before .EXE in PATHEXT); it starts
// dbfcheck.exe from its own folder with the same parameters and its own
// standard handles, waits for it and ends with its exit status. Its own
// messages (dbfcheck.exe missing) go to standard error, exit status 1.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {

constexpr DWORD kFailed = 1;

// This program's path with .exe in place of its extension.
std::wstring ProgramBeside() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::size_t dot = path.rfind(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
    return path + L".exe";
}

// The parameters of this program's command line as typed: everything after
// the program's name, read by the rules the C runtime uses for argv[0]
// (quoted up to the next quote, else up to the first blank).
const wchar_t* Parameters(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    return line;
}

// An inheritable copy of a standard handle; nullptr when there is none.
HANDLE Inheritable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

void SayError(const std::wstring& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const UINT cp = GetConsoleOutputCP() ? GetConsoleOutputCP() : CP_ACP;
    const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Ctrl+C and Ctrl+Break are the program's to answer: this one goes on waiting
// for it. A batch run, attached to the console once it writes to it, ends;
// the window, which never writes there, is not torn away from a correction.
BOOL WINAPI KeepWaiting(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int main() {
    const std::wstring program = ProgramBeside();
    std::wstring line = L"\"" + program + L"\"" + Parameters(GetCommandLineW());

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = Inheritable(STD_INPUT_HANDLE);
    si.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    si.hStdError = Inheritable(STD_ERROR_HANDLE);
    SetConsoleCtrlHandler(KeepWaiting, TRUE);

    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // "dbfcheck: cannot start <program>"
        SayError(L"dbfcheck: \x043D\x0435 \x0443\x0434\x0430\x043B\x043E\x0441\x044C \x0437\x0430\x043F\x0443\x0441"
                 L"\x0442\x0438\x0442\x044C " + program + L"\n");
        return static_cast<int>(kFailed);
    }
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        if (h) CloseHandle(h);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = kFailed;
    if (!GetExitCodeProcess(pi.hProcess, &status)) status = kFailed;
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}
