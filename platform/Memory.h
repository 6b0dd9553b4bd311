// Memory that the program is about to fill.
#pragma once

#include <cstddef>

namespace plat {

// Asks the system to back the pages that lie wholly inside the n bytes at p
// now, in one call, rather than through one page fault each as they are
// first written; their bytes stay as they are. A hint only: where the
// system has no such call, or declines, the pages fault in as before.
void PrepareForWriting(void* p, std::size_t n);

}  // namespace plat
