// Writes the sample tables and their list file samples.lst into a directory:
//   mkexamples [DIR]      (DIR defaults to the current directory)
// The committed files in examples/ are its output; run it there after
// changing SampleTables.h.
#include <cstdio>
#include <exception>
#include <string>

#include "examples/SampleTables.h"

int main(int argc, char** argv) {
    const std::string dir = argc >= 2 ? argv[1] : ".";
    try {
        samples::WriteSampleFiles(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkexamples: %s\n", e.what());
        return 1;
    }
    for (const samples::SampleFile& f : samples::SampleFiles())
        std::printf("%s/%s (%zu bytes)\n", dir.c_str(), f.name.c_str(), f.bytes.size());
    return 0;
}
