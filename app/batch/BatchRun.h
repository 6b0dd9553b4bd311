// The batch run: "-t LIST" tests every table named in LIST and writes the
// verdicts to result.txt in the current directory.
#pragma once

#include <string>

#include "platform/TextFile.h"

// The open result file while the batch run calls the record checker.
extern plat::TextWriter* ResultFile;

// Runs the batch test over listFile. Errors of text files and table tests
// leave it as exceptions; the caller ends the program with status 1.
void RunBatch(const std::string& listFile);
