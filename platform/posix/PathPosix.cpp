// The path rule on POSIX systems (Path.h): a path is the file system's bytes,
// passed on unchanged.
#include "platform/Path.h"

#include <sys/stat.h>

namespace plat {

std::string ArgumentPath(int argc, char** argv, int index) {
    return index >= 0 && index < argc && argv[index] ? std::string(argv[index]) : std::string();
}

// The toolkit encodes file names in UTF-8 on these systems, as the file
// systems' names are in practice.
std::string PathFromUtf8(std::string_view utf8) { return std::string(utf8); }

std::string PathForDisplay(const std::string& path) { return detail::EscapedUtf8(path); }

std::string ListLineToPath(const std::string& line, ListEncoding) { return line; }

std::string PathInMessage(const std::string& path) {
    return kPathStart + detail::EscapedUtf8(path) + kPathEnd;
}

namespace detail {

bool PathNamesAnything(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::FILE* OpenCFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace detail

}  // namespace plat
