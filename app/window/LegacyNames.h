// Tables whose file names were written in Windows 1251 (copied from DOS or
// Windows machines) on a file system whose names are UTF-8. The toolkit
// decodes file names as UTF-8 only, so its file dialog leaves such tables
// out; the window lists them itself and keeps their names as bytes.
#pragma once

#include <string>
#include <vector>

#include <QString>

namespace win {

struct LegacyTable {
    QString shown;     // the name decoded from Windows 1251
    std::string path;  // the whole path as the file system holds it
};

// The .dbf files (extension in any case) of folder whose names are not
// valid UTF-8, in name order. Empty where file names are not bytes (Windows
// keeps them in UTF-16, which the toolkit lists whole) and for a folder that
// cannot be read.
std::vector<LegacyTable> LegacyTables(const QString& folder);

}  // namespace win
