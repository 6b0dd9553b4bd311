// Run errors on Windows: the line on standard error (or the console the
// program was started from, see ConsoleWin32.cpp) and the error box; texts
// the user asked for on standard output or in a message box.
#include <string>

#include "platform/Console.h"
#include "platform/Path.h"
#include "platform/RunError.h"
#include "platform/win32/ShellWin32.h"
#include "platform/win32/WidePath.h"

namespace plat {

namespace {

MessageBoxFunction messageBox = nullptr;  // nullptr: MessageBoxW

// A standard handle of the process's own: redirected to a file or a pipe, or
// a console handed down by the program that started it and waits for it (the
// console companion). A program started from a shortcut, Explorer or straight
// from cmd has none.
bool Given(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

}  // namespace

void SetMessageBoxForTests(MessageBoxFunction fn) { messageBox = fn; }

void ReportRunError(std::string_view message1251) {
    const std::string text(message1251);
    WriteStdErr(std::string(kProgramName) + ": " + text + "\n");
    if (Given(GetStdHandle(STD_ERROR_HANDLE))) return;
    // The box speaks UTF-16: the Russian text and every character of a path.
    MessageBoxFunction fn = messageBox ? messageBox : &MessageBoxW;
    fn(nullptr, detail::WidePath(MessageToUtf8(text)).c_str(), detail::WidePath(kProgramName).c_str(),
       MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void ReportText(std::string_view text1251) {
    if (Given(GetStdHandle(STD_OUTPUT_HANDLE))) {
        WriteStdOut(text1251);
        return;
    }
    MessageBoxFunction fn = messageBox ? messageBox : &MessageBoxW;
    fn(nullptr, detail::WidePath(MessageToUtf8(detail::BoxLayout(text1251))).c_str(),
       detail::WidePath(kProgramName).c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace plat
