// Run errors on Windows: the line on standard error (or the console the
// program was started from, see ConsoleWin32.cpp) and the error box.
#include <string>

#include "platform/Console.h"
#include "platform/RunError.h"
#include "platform/win32/ShellWin32.h"

namespace plat {

namespace {

MessageBoxFunction messageBox = nullptr;  // nullptr: MessageBoxA

bool Redirected(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void SetMessageBoxForTests(MessageBoxFunction fn) { messageBox = fn; }

void ReportRunError(std::string_view message1251) {
    const std::string text(message1251);
    WriteStdErr(std::string(kProgramName) + ": " + text + "\n");
    if (Redirected(GetStdHandle(STD_ERROR_HANDLE))) return;
    MessageBoxFunction fn = messageBox ? messageBox : &MessageBoxA;
    fn(nullptr, text.c_str(), kProgramName, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace plat
