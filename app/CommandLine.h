// What the command line asks for. "-t LIST" is the batch run; one parameter
// naming an existing .dbf file opens the window with that table chosen;
// "--help" and "--version" alone print the usage and the version; anything
// else opens the window with no table chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class RunMode { Window, WindowWithTable, Batch, Help, Version };

struct CommandLine {
    RunMode mode = RunMode::Window;
    std::string listFile;  // Batch: the list file, as given
    std::string table;     // WindowWithTable: the .dbf file, as given
};

// args: the parameters after the program's name, each in the path form
// (plat::ArgumentPath).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage (the ways to run, the list file, result.txt, the exit status)
// and the version line, in Windows 1251, each ending in a line end.
std::string_view UsageText();
std::string VersionText();
