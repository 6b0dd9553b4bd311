// How the program reports an error that ends its run, on each system.
#pragma once

#include <string_view>

namespace plat {

// The program's name: the prefix of its error lines and the error box's title.
inline constexpr char kProgramName[] = "dbfcheck";

// Reports message (one line, no line end; Windows 1251 or the system's own
// path bytes) as "dbfcheck: message" on standard error. On Windows, where the
// program has no console of its own, the line goes to the console of the
// program that started it, if any, and the message is also shown in an error
// box; a standard error redirected to a file or pipe takes the line in place
// of the box, so that a script that reads it is not held up by a box.
void ReportRunError(std::string_view message);

}  // namespace plat
