// Process services on Windows: the current directory, Notepad started
// through the shell's "open" operation, and the report of a run's error.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/RunError.h"
#include "platform/win32/WidePath.h"
#include "platform/Path.h"
#include "platform/Shell.h"
#include "platform/Text1251.h"
#include "platform/win32/ShellWin32.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::PathExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// The starting values differ from what a correct call leaves: owner 1 instead of null, a directory
// present, show -1. A field the recorder did not fill thus fails its check and cannot pass by
// chance.
struct ShellCall {
    int count = 0;
    HWND owner = reinterpret_cast<HWND>(1);
    std::string operation, file, parameters;
    bool hasDirectory = true;
    INT show = -1;
};
ShellCall lastCall;

// The call's texts in UTF-8, the path form.
std::string Utf8(LPCWSTR text) { return text ? detail::Utf8FromWide(text) : "(null)"; }

HINSTANCE WINAPI RecordShellCall(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                 INT show) {
    ++lastCall.count;
    lastCall.owner = owner;
    lastCall.operation = Utf8(operation);
    lastCall.file = Utf8(file);
    lastCall.parameters = Utf8(parameters);
    lastCall.hasDirectory = directory != nullptr;
    lastCall.show = show;
    return reinterpret_cast<HINSTANCE>(2);  // "file not found": must not matter
}

// Changes the current directory for one scope.
class CurrentDirScope {
public:
    explicit CurrentDirScope(const std::string& dir) {
        char buf[MAX_PATH * 4];
        DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
        // On success n is the length without the terminator; when the buffer is too small it is
        // the size needed, and on failure 0. In both of those cases saved_ stays empty and the
        // destructor leaves the current directory alone.
        saved_.assign(buf, n < sizeof buf ? n : 0);
        ok_ = SetCurrentDirectoryA(dir.c_str()) != 0;
    }
    ~CurrentDirScope() {
        if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
    }
    bool Ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

struct BoxCall {
    int count = 0;
    HWND owner = reinterpret_cast<HWND>(1);
    std::string text, caption;
    UINT type = 0;
};
BoxCall lastBox;

int WINAPI RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    ++lastBox.count;
    lastBox.owner = owner;
    lastBox.text = Utf8(text);
    lastBox.caption = Utf8(caption);
    lastBox.type = type;
    return IDOK;
}

// Replaces this process's standard error handle for one scope.
class StdErrScope {
public:
    // saved_ is initialised before the body replaces the handle, so it holds the old one. The
    // scope does not own h: the caller closes it, after the scope has ended.
    explicit StdErrScope(HANDLE h) : saved_(GetStdHandle(STD_ERROR_HANDLE)) { SetStdHandle(STD_ERROR_HANDLE, h); }
    ~StdErrScope() { SetStdHandle(STD_ERROR_HANDLE, saved_); }

private:
    HANDLE saved_;
};

// Makes a path absolute for comparison with CurrentDirectory(); a failure or a result too long for
// the buffer gives an empty string.
std::string FullPath(const std::string& path) {
    char buf[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    return std::string(buf, n < sizeof buf ? n : 0);
}

}  // namespace

TEST(ShellWin32, ViewerIsNotepadOpenedByTheShell) {
    const std::string path = "C:\\Data Files\\Тест\\中文\\result.txt";  // every character reaches the shell
    lastCall = ShellCall{};
    SetShellExecuteForTests(&RecordShellCall);
    OpenInTextViewer(path);
    SetShellExecuteForTests(nullptr);
    EXPECT_EQ(lastCall.count, 1);
    EXPECT_EQ(lastCall.owner, nullptr);
    EXPECT_EQ(lastCall.operation, "open");
    EXPECT_EQ(lastCall.file, "notepad");
    EXPECT_EQ(lastCall.parameters, path);
    EXPECT_FALSE(lastCall.hasDirectory);
    EXPECT_EQ(lastCall.show, SW_SHOW);
}

// The real ShellExecuteA looks for "notepad" in the current directory first,
// so a recording stand-in there receives the call.
TEST(ShellWin32, ShellStartsNotepadWithThePathAndDoesNotWait) {
    TempDir dir;
    ASSERT_TRUE(CopyFileA(DBFCHECK_NOTEPAD_STUB, dir.File("notepad.exe").c_str(), FALSE));
    // Declared after dir, so it is destroyed first: Windows does not remove a directory that is
    // still a process's current one.
    CurrentDirScope cwd(dir.Path());
    ASSERT_TRUE(cwd.Ok());
    const std::string result = CurrentDirectory() + PathSeparator() + "result.txt";
    OpenInTextViewer(result);
    const std::string record = dir.File("notepad-call.txt");
    // OpenInTextViewer does not wait for the program it starts, so the record is polled for: 3000
    // rounds of 10 ms, half a minute or a little more. The stub renames its finished record into
    // place, so once the name exists the content is complete.
    for (int i = 0; i < 3000 && !PathExists(record); ++i) Sleep(10);
    ASSERT_TRUE(PathExists(record)) << "notepad was not started";
    EXPECT_EQ(ReadFileBytes(record), result);
}

TEST(ShellWin32, CurrentDirectoryIsAbsoluteWithoutTrailingSeparator) {
    EXPECT_STREQ(PathSeparator(), "\\");
    TempDir dir;
    {
        CurrentDirScope cwd(dir.Path());
        ASSERT_TRUE(cwd.Ok());
        std::string expected = FullPath(dir.Path());
        while (!expected.empty() && expected.back() == '\\') expected.pop_back();
        EXPECT_EQ(CurrentDirectory(), expected);
    }
    CurrentDirScope root("C:\\");
    ASSERT_TRUE(root.Ok());
    EXPECT_EQ(CurrentDirectory(), "C:") << "a drive's root; callers append \\result.txt";
}

// A batch run's error, in its two settings: started without standard error
// (from Explorer or a shortcut), and with standard error redirected.
TEST(ShellWin32, RunErrorWithoutStandardErrorIsShownInAnErrorBox) {
    // The Russian text and a path with a name outside 1251, as the box shows them.
    const std::string message = Win1251("Не удаётся открыть файл \"").str() + PathInMessage("C:\\中文\\тест.dbf") +
                                Win1251("\": файл не найден").str();
    lastBox = BoxCall{};
    SetMessageBoxForTests(&RecordBox);
    {
        StdErrScope none(nullptr);
        ReportRunError(message);
    }
    SetMessageBoxForTests(nullptr);
    EXPECT_EQ(lastBox.count, 1);
    EXPECT_EQ(lastBox.owner, nullptr);
    EXPECT_EQ(lastBox.text, "Не удаётся открыть файл \"C:\\中文\\тест.dbf\": файл не найден");
    EXPECT_EQ(lastBox.caption, "dbfcheck");
    EXPECT_EQ(lastBox.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(lastBox.type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
}

TEST(ShellWin32, RunErrorWithRedirectedStandardErrorIsALineThereAndNoBox) {
    TempDir dir;
    const std::string path = dir.File("stderr.txt");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    lastBox = BoxCall{};
    SetMessageBoxForTests(&RecordBox);
    {
        StdErrScope redirected(file);
        ReportRunError("result.txt: access denied");
    }
    SetMessageBoxForTests(nullptr);
    // Closed after the scope has put the old handle back, so that standard error does not refer to
    // a closed handle.
    CloseHandle(file);
    EXPECT_EQ(lastBox.count, 0);
    EXPECT_EQ(ReadFileBytes(path), "dbfcheck: result.txt: access denied\n");
}

#endif  // _WIN32
