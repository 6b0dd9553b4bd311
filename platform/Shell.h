// Process services: the current directory and opening a text file in the
// system's text viewer.
#pragma once

#include <string>

namespace plat {

// The current directory as an absolute path, without trailing separator.
std::string CurrentDirectory();

// The path separator of this system, as a text ("/" or "\\").
const char* PathSeparator();

// Starts the system's text viewer on a file without waiting for it; a viewer
// that cannot be started is ignored.
void OpenInTextViewer(const std::string& absolutePath);

}  // namespace plat
