// What a path is, everywhere in the program.
//
// A path is a byte string (std::string), handed on unchanged from where it
// entered the program to the platform call that names the file:
//   - POSIX: the file system's own bytes. Names are bytes there; they are
//     UTF-8 in practice, and names copied from DOS or Windows machines may be
//     Windows 1251. Nothing is converted on the way to the system.
//   - Windows: UTF-8. Every call that names a file takes the path through
//     WidePath (win32/WidePath.h) to UTF-16 and calls the wide function
//     (CreateFileW, GetFileAttributesW, _wfopen, ShellExecuteW ...), so every
//     name the file system can hold can be named. Bytes that are not valid
//     UTF-8 are read in the ANSI code page, as the "A" functions would.
//
// Paths enter the program only through this header's functions: from the
// command line (ArgumentPath), from a list file (ListLineToPath, with the
// encoding TextReader::Encoding decided for the whole list), from the
// window's Unicode texts (PathFromUtf8), from a folder listing
// (FilesNamedNotInUtf8).
// People see a path only through PathInMessage (inside a Windows 1251
// message) or PathForDisplay (Unicode text, the platform's separators).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The path of command-line argument `index` (argv[index] on POSIX; the
// argument as the system holds it, in UTF-16, on Windows).
std::string ArgumentPath(int argc, char** argv, int index);

// A path from Unicode text in UTF-8 (a name chosen in the window's dialog or
// typed). Separators may be '/' on every system.
std::string PathFromUtf8(std::string_view utf8);

// The path as text for a widget, in UTF-8: the platform's separators
// (backslashes on Windows); bytes that are not valid UTF-8 (POSIX names in
// another encoding) as \xNN, see PathInMessage.
std::string PathForDisplay(const std::string& path);

// How the lines of a list file name their tables.
enum class ListEncoding {
    Bytes,  // as the file system's bytes (POSIX), the ANSI code page (Windows)
    Utf8,   // UTF-8, converted to the path form where that differs
};

// The three bytes a UTF-8 text may start with.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// How a list file's text (its whole content, or the part before an
// end-of-file byte) names its tables. UTF-8 when it starts with kUtf8Bom, or
// when it is valid UTF-8 that holds at least one multi-byte sequence and no
// C1 control character: Windows 1251 Cyrillic text makes no valid UTF-8 in
// practice (a lead byte C0-DF must be followed by a byte 80-BF, which are
// punctuation and rare letters in 1251), and what it makes in the contrived
// remainder is mostly C1 controls. Otherwise Bytes.
ListEncoding DetectListEncoding(std::string_view text);

// The same decision over a text that comes in pieces (a file read in chunks).
class ListEncodingScan {
public:
    void Feed(std::string_view bytes);
    ListEncoding Result() const;

private:
    std::size_t seen_ = 0;  // bytes fed so far
    bool bom_ = true;       // the bytes so far agree with kUtf8Bom
    bool invalid_ = false;  // not UTF-8, or a C1 control
    bool multiByte_ = false;
    std::string carry_;  // the start of a sequence that the next piece completes
};

// The path named by one list line (without line end) of a list in `encoding`.
std::string ListLineToPath(const std::string& line, ListEncoding encoding);

// The base name of a table that a list line names. Usually the line itself;
// when no table line + ext exists (ext in any case, see PathWithExtension)
// but the line itself names an existing file whose name ends in ext (in any
// case), the line without that ending: "clients.dbf" names clients.dbf.
std::string ListedTableBase(const std::string& path, const std::string& ext);

// A file of a folder listing: its path and its name within the folder.
struct ListedFile {
    std::string path;
    std::string name;
};

// The regular files of folder whose names end in ext (in any case) and are
// not valid UTF-8 (copied from DOS or Windows machines in their code page),
// in name order. The toolkit decodes names as UTF-8 and cannot list them.
// Empty where names are UTF-16 (Windows: every name decodes) and for a
// folder that cannot be read.
std::vector<ListedFile> FilesNamedNotInUtf8(const std::string& folder, const std::string& ext);

// A path inside a Windows 1251 message. The path is carried as UTF-8 text
// between the marks kPathStart and kPathEnd, which the outputs (standard
// error, the error box, the window) convert on their own: so a name keeps
// every character whatever the message's code page. Bytes that are not valid
// UTF-8 are written \xNN (two upper-case hex digits), and so are the control
// characters 00-1F and 7F: no byte of a name can break the message's line or
// pass for a mark.
std::string PathInMessage(const std::string& path);
inline constexpr char kPathStart = '\x0E';  // shift out
inline constexpr char kPathEnd = '\x0F';    // shift in

// A Windows 1251 message, paths marked by PathInMessage included, as UTF-8.
std::string MessageToUtf8(std::string_view message1251);

namespace detail {

// The UTF-8 form of a path's bytes for people: invalid bytes and control
// characters as \xNN.
std::string EscapedUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// True when something (a file, a folder, a device) has this name.
bool PathNamesAnything(const std::string& path);

// fopen with a path in the path form; mode as fopen's ("rb", "wb").
std::FILE* OpenCFile(const std::string& path, const char* mode);

}  // namespace detail

}  // namespace plat
