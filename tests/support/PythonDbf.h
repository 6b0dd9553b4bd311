// Debian's Python dbf module (python3-dbf) as another program that writes
// tables, run through /usr/bin/python3 (the interpreter outside any source
// folder, whose "dbf" folder would hide the module).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TableBuilder.h"

namespace testsupport {

// Runs script with /usr/bin/python3 in dir and gives its standard output;
// false when the interpreter or its dbf module is missing.
inline bool RunPythonDbf(const std::string& dir, const std::string& script, std::string& out) {
#ifdef _WIN32
    (void)dir, (void)script, (void)out;
    return false;
#else
    if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0) return false;
    WriteFileBytes(dir + "/script.py", script);
    const std::string command = "cd '" + dir + "' && /usr/bin/python3 -W ignore script.py 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char buf[4096];
    out.clear();
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    return true;
#endif
}

}  // namespace testsupport
