/*
 * Walks a folder once by the raw bytes of its names, keeps the regular files that pass both name
 * tests and sorts them by path. Errors come back as codes, not exceptions: a walk that fails
 * midway ends there and returns what it had found.
 */
#include "app/window/LegacyNames.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include <QFile>
#include <QStringDecoder>

#include "app/window/Cp1251.h"
#include "dbf/DbfFormat.h"

namespace win {

namespace {

using dbf::kDbfExt;
// sizeof counts the terminating zero too.
constexpr std::size_t kDbfExtLen = sizeof kDbfExt - 1;

bool IsUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() is lazy: the conversion to QString runs it.
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

bool HasDbfExtension(const std::string& name) {
    // A bare extension is no table name; the check also keeps name.end() - kDbfExtLen inside the
    // string.
    if (name.size() <= kDbfExtLen) return false;
    return std::equal(name.end() - kDbfExtLen, name.end(), kDbfExt, [](char a, char b) {
        // Lowers only ASCII letters, whatever the locale; kDbfExt is compared as it stands.
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

}  // namespace

std::vector<LegacyTable> LegacyTables(const QString& folder) {
    namespace fs = std::filesystem;
    std::vector<LegacyTable> out;
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
        std::error_code ec;
        const fs::path dir(QFile::encodeName(folder).toStdString());
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();  // the bytes where names are bytes
            if (IsUtf8(name) || !HasDbfExtension(name)) continue;
            // A separate code, so that one entry whose type cannot be read is skipped without
            // ending the walk.
            std::error_code typeEc;
            if (!it->is_regular_file(typeEc)) continue;
            out.push_back({FromWin(name), it->path().string()});
        }
        std::sort(out.begin(), out.end(),
                  [](const LegacyTable& a, const LegacyTable& b) { return a.path < b.path; });
    }
    return out;
}

}  // namespace win
