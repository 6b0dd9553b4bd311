// The path rule on POSIX systems (Path.h): a path is the file system's bytes,
// passed on unchanged.
#include "platform/Path.h"

#include <algorithm>
#include <dirent.h>
#include <strings.h>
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

std::vector<ListedFile> FilesNamedNotInUtf8(const std::string& folder, const std::string& ext) {
    std::vector<ListedFile> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= ext.size() || detail::IsValidUtf8(name)) continue;
        if (strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) != 0) continue;
        struct stat st;
        if (stat((prefix + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({prefix + name, name});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    return out;
}

namespace detail {

bool PathNamesAnything(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::FILE* OpenCFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace detail

}  // namespace plat
