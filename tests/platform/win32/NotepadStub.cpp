// Stand-in for Notepad in the shell tests: records the parameters it was
// started with (its command line after the program name) in the file
// "notepad-call.txt" of its current directory, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
const char kRecordFile[] = "notepad-call.txt";
const char kPartialFile[] = "notepad-call.tmp";

// The command line after the program name and the blanks that follow it.
std::string Parameters(const char* cmd) {
    const char* p = cmd;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}
}  // namespace

int main() {
    std::string params = Parameters(GetCommandLineA());
    // Written under another name and renamed, so that a reader never sees a
    // half-written record.
    std::FILE* f = std::fopen(kPartialFile, "wb");
    if (!f) return 1;
    std::fwrite(params.data(), 1, params.size(), f);
    std::fclose(f);
    return MoveFileExA(kPartialFile, kRecordFile, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
