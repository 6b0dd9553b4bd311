// Process services on Windows.
#include "platform/win32/ShellWin32.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/Shell.h"
#include "platform/win32/WidePath.h"

namespace plat {

namespace {
ShellExecuteFunction shellExecute = nullptr;  // nullptr: ShellExecuteW
}  // namespace

void SetShellExecuteForTests(ShellExecuteFunction fn) { shellExecute = fn; }

std::string CurrentDirectory() {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return ".";
        if (n < buf.size()) {
            std::string dir = detail::Utf8FromWide(std::wstring_view(buf.data(), n));
            // A drive's root comes as "C:\"; callers append "\name".
            while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
            return dir;
        }
        buf.resize(n + 1);  // n is the size needed, terminator included
    }
}

const char* PathSeparator() { return "\\"; }

// Notepad is started by the shell's "open" operation with the path as its
// parameters, shown normally. The shell does not wait for Notepad, and its
// result is not looked at: a Notepad that cannot be started is ignored.
void OpenInTextViewer(const std::string& absolutePath) {
    ShellExecuteFunction fn = shellExecute ? shellExecute : &ShellExecuteW;
    fn(nullptr, L"open", L"notepad", detail::WidePath(absolutePath).c_str(), nullptr, SW_SHOW);
}

}  // namespace plat
