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

}  // namespace plat
