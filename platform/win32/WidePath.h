// Paths on Windows (see Path.h): UTF-8 inside the program, UTF-16 at the
// system's wide-character calls.
#pragma once

#include <string>
#include <string_view>

namespace plat::detail {

// The UTF-16 form of a path for the wide calls. Bytes that are not valid
// UTF-8 as a whole are read in the ANSI code page, as an "A" call would.
std::wstring WidePath(std::string_view path);

// UTF-16 (a name from the system) as UTF-8, the path form.
std::string Utf8FromWide(std::wstring_view wide);

// Text in the ANSI code page as UTF-8.
std::string Utf8FromAnsi(std::string_view ansi);

}  // namespace plat::detail
