// Standard error on Windows (or the console the program was started from,
// when it has no standard error). On a console the text goes through
// WriteConsoleW as UTF-16, which shows Cyrillic whatever the console's code
// page; redirected to a file or a pipe, it is written in the console's output
// code page (the bytes unchanged when there is no console). The status line is
// redrawn with a carriage return and blanks over the rest of the last one.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/Console.h"
#include "platform/Path.h"
#include "platform/win32/WidePath.h"

namespace plat {

namespace {

constexpr UINT kProgramCodePage = 1251;
constexpr std::size_t kDefaultColumns = 80;

std::size_t statusLength = 0;  // characters of the status line shown, 0: none
bool statusShown = false;

// The console of the process that started this one, attached on first use;
// INVALID_HANDLE_VALUE when there is none. The program is built for the GUI
// subsystem, so started from a console it gets no standard error of its own.
HANDLE ParentConsole() {
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
        return CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    return console;
}

// A console handle handed down by a console program (the console companion
// dbfcheck.com passes its own) serves only a process attached to that
// console: the program attaches to its parent's console once, on first use.
HANDLE Usable(HANDLE h) {
    static bool attached = false;
    DWORD mode = 0;
    if (!attached && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) == 0) {
        attached = true;
        AttachConsole(ATTACH_PARENT_PROCESS);
    }
    return h;
}

// Standard error or output as given (a console, or redirected to a file or a
// pipe), else the parent's console.
HANDLE StdHandle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) return Usable(h);
    return ParentConsole();
}

HANDLE StdErr() { return StdHandle(STD_ERROR_HANDLE); }

std::wstring Wide(std::string_view text1251) {
    if (text1251.empty()) return {};
    const int n = MultiByteToWideChar(kProgramCodePage, 0, text1251.data(), static_cast<int>(text1251.size()),
                                      nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(kProgramCodePage, 0, text1251.data(), static_cast<int>(text1251.size()), w.data(), n);
    return w;
}

std::string Narrow(const std::wstring& w, UINT codePage) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The text of a message (paths in it marked by PathInMessage) in UTF-16.
std::wstring WideMessage(std::string_view message1251) {
    return detail::WidePath(MessageToUtf8(message1251));
}

void WriteRaw(std::string_view text1251, HANDLE h = StdErr()) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text1251.empty()) return;
    if (IsConsole(h)) {
        const std::wstring w = WideMessage(text1251);
        DWORD written = 0;
        WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        return;
    }
    const UINT cp = GetConsoleOutputCP();
    const std::string bytes = Narrow(WideMessage(text1251), cp == 0 ? kProgramCodePage : cp);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WriteUtf8(const std::string& utf8) {
    HANDLE h = StdErr();
    if (!IsConsole(h) || utf8.empty()) return;
    const std::wstring w = detail::WidePath(utf8);
    DWORD written = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
}

std::size_t ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(StdErr(), &info) && info.dwSize.X > 0) return static_cast<std::size_t>(info.dwSize.X);
    return kDefaultColumns;
}

}  // namespace

std::string Utf8From1251(std::string_view text1251) {
    // MultiByteToWideChar gives 0x98 as U+0098; the program treats it as no character.
    std::wstring w = Wide(text1251);
    for (wchar_t& c : w)
        if (c == 0x98) c = 0xFFFD;
    return Narrow(w, CP_UTF8);
}

bool StdErrIsTerminal() { return IsConsole(StdErr()); }

void WriteStdErr(std::string_view text1251) {
    ClearStdErrStatus();
    WriteRaw(text1251);
}

void WriteStdOut(std::string_view text1251) { WriteRaw(text1251, StdHandle(STD_OUTPUT_HANDLE)); }

void ShowStdErrStatus(std::string_view text1251) {
    if (!StdErrIsTerminal()) return;
    // The line in UTF-8 goes out as it is: UTF-8 holds no path marks.
    const std::string line = detail::FitStatusLine(MessageToUtf8(text1251), ConsoleColumns());
    const std::size_t length = detail::WidePath(line).size();
    std::string draw = "\r" + line;
    if (length < statusLength) draw += std::string(statusLength - length, ' ') + "\r" + line;
    WriteUtf8(draw);
    statusLength = length;
    statusShown = true;
}

void ClearStdErrStatus() {
    if (!statusShown) return;
    WriteRaw("\r" + std::string(statusLength, ' ') + "\r");
    statusLength = 0;
    statusShown = false;
}

}  // namespace plat
