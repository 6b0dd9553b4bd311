// The batch run: "-t LIST" tests every table named in LIST and writes the
// verdicts to result.txt in the current directory.
#pragma once

#include <string>

#include "check/RecordChecker.h"
#include "platform/TextFile.h"

// Tests one table as the batch run does (TestTable in batch mode) and writes
// what kept it from a full check as its notes to result. The verdict is
// "Error" when ErrorList is not empty or the result is not Unchecked::None.
TestResult TestTableInBatch(const std::string& baseName, plat::TextWriter& result);

// Runs the batch test over listFile. Errors of text files and table tests
// leave it as exceptions; the caller ends the program with status 1.
void RunBatch(const std::string& listFile);
