// Test seam: a log of the file opens made through this layer (exclusive
// opens and the size query's sharing open, failed ones included), so that
// tests can show how often a check opens each file and in which order.
// Nothing is logged unless a test starts the log; every open then pays one
// relaxed atomic load.
#pragma once

#include <string>
#include <vector>

#include "platform/File.h"

namespace plat {

enum class OpenKind {
    Exclusive,   // FileOpenExclusive
    SharedSize,  // the open of FileSizeShared
};

struct OpenRecord {
    std::string path;  // as the caller spelled it
    OpenKind kind;
    FileAccess access;
    bool opened;  // false for a failed attempt
};

// Empties the log and starts logging.
void StartOpenLog();
// Stops logging and returns what was logged since StartOpenLog.
std::vector<OpenRecord> StopOpenLog();

}  // namespace plat
