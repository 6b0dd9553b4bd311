#include "app/window/LegacyNames.h"

#include "app/window/Cp1251.h"
#include "dbf/DbfFormat.h"
#include "platform/Path.h"

namespace win {

std::vector<LegacyTable> LegacyTables(const QString& folder) {
    std::vector<LegacyTable> out;
    for (const plat::ListedFile& f : plat::FilesNamedNotInUtf8(plat::PathFromUtf8(folder.toUtf8().toStdString()),
                                                                dbf::kDbfExt))
        out.push_back({FromWin(f.name), f.path});
    return out;
}

}  // namespace win
