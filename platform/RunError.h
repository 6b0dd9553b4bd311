// How the program reports an error that ends its batch run, on each system.
#pragma once

#include <string_view>

namespace plat {

// The program's name: the prefix of its error lines and the error box's title.
inline constexpr char kProgramName[] = "dbfcheck";

// Reports message1251 (one line, no line end) as "dbfcheck: message" on
// standard error (see WriteStdErr). On Windows the message is also shown in
// the system's error box, unless standard error is redirected to a file or a
// pipe: a script that reads the line is not held up by a box no one sees.
void ReportRunError(std::string_view message1251);

// Shows a text the user asked for (the usage, the version; Windows 1251, line
// ends included) on standard output. On Windows a program that was given no
// standard output (started from a shortcut, Explorer or the Run box) shows it
// in a message box instead.
void ReportText(std::string_view text1251);

}  // namespace plat
