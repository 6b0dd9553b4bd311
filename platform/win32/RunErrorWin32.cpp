// Run errors on Windows: the line on standard error (or the console the
// program was started from, see ConsoleWin32.cpp) and the error box.
#include <string>

#include "platform/Console.h"
#include "platform/Path.h"
#include "platform/RunError.h"
#include "platform/win32/ShellWin32.h"
#include "platform/win32/WidePath.h"

namespace plat {

namespace {

MessageBoxFunction messageBox = nullptr;  // nullptr: MessageBoxW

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
    // The box speaks UTF-16: the Russian text and every character of a path.
    MessageBoxFunction fn = messageBox ? messageBox : &MessageBoxW;
    fn(nullptr, detail::WidePath(MessageToUtf8(text)).c_str(), detail::WidePath(kProgramName).c_str(),
       MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace plat
