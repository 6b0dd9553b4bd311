// Starts the main window and runs it until it is closed. Returns the exit
// status. A table named on the command line (table: the parameter as given,
// an existing .dbf file; empty: none) is chosen in the window as the file
// dialog would choose it.
#pragma once

#include <string>

int RunWindow(int argc, char** argv, const std::string& table);
