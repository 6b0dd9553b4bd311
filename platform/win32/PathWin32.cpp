// The path rule on Windows (Path.h): a path is UTF-8; the wide calls get its
// UTF-16 form from WidePath.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/Path.h"
#include "platform/win32/WidePath.h"

namespace plat {

namespace detail {

namespace {

std::wstring WideOf(std::string_view text, UINT codePage, DWORD flags) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

}  // namespace

std::wstring WidePath(std::string_view path) {
    return detail::IsValidUtf8(path) ? WideOf(path, CP_UTF8, MB_ERR_INVALID_CHARS) : WideOf(path, CP_ACP, 0);
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string Utf8FromAnsi(std::string_view ansi) { return Utf8FromWide(WideOf(ansi, CP_ACP, 0)); }

bool PathNamesAnything(const std::string& path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* OpenCFile(const std::string& path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), WideOf(mode, CP_UTF8, 0).c_str());
}

}  // namespace detail

// The C runtime's argv is in the ANSI code page, which cannot hold every
// name; the system's own UTF-16 command line, split by the same rules, can.
std::string ArgumentPath(int argc, char** argv, int index) {
    int wideCount = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    std::string path;
    if (wide && wideCount == argc && index >= 0 && index < wideCount)
        path = detail::Utf8FromWide(wide[index]);
    else if (index >= 0 && index < argc && argv[index])
        path = detail::Utf8FromAnsi(argv[index]);
    if (wide) LocalFree(wide);
    return path;
}

// Windows keeps names in UTF-16, which the toolkit lists whole.
std::vector<ListedFile> FilesNamedNotInUtf8(const std::string&, const std::string&) { return {}; }

std::string PathFromUtf8(std::string_view utf8) { return std::string(utf8); }

std::string PathForDisplay(const std::string& path) {
    std::string text = detail::EscapedUtf8(detail::Utf8FromWide(detail::WidePath(path)));
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string ListLineToPath(const std::string& line, ListEncoding encoding) {
    return encoding == ListEncoding::Utf8 ? line : detail::Utf8FromAnsi(line);
}

std::string PathInMessage(const std::string& path) {
    return kPathStart + detail::EscapedUtf8(detail::Utf8FromWide(detail::WidePath(path))) + kPathEnd;
}

}  // namespace plat
