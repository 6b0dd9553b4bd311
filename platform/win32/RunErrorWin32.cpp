// Run errors on Windows. The program is built for the GUI subsystem, so it has
// no console of its own: the line goes to a redirected standard error, or to
// the console of the program that started it; the error box is shown unless
// standard error was redirected.
#include <string>

#include "platform/RunError.h"
#include "platform/win32/ShellWin32.h"

namespace plat {

namespace {

MessageBoxFunction messageBox = nullptr;  // nullptr: MessageBoxA

// Writes all of text to h; false when h takes none of it.
bool WriteAll(HANDLE h, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

bool Redirected(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The line to the console of the parent process, when there is one. A console
// program's own console (a test program) counts as that console too.
void WriteToConsole(const std::string& line) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) == FILE_TYPE_CHAR) {
        WriteAll(err, line);
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    HANDLE con = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (con != INVALID_HANDLE_VALUE) {
        // The prompt is already printed; start on a line of our own.
        WriteAll(con, "\r\n" + line);
        CloseHandle(con);
    }
    FreeConsole();
}

}  // namespace

void SetMessageBoxForTests(MessageBoxFunction fn) { messageBox = fn; }

void ReportRunError(std::string_view message) {
    const std::string text(message);
    const std::string line = std::string(kProgramName) + ": " + text + "\r\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (Redirected(err)) {
        WriteAll(err, line);
        return;
    }
    WriteToConsole(line);
    MessageBoxFunction fn = messageBox ? messageBox : &MessageBoxA;
    fn(nullptr, text.c_str(), kProgramName, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace plat
