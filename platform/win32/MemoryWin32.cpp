// Memory that the program is about to fill, on Windows: committed memory
// gets its pages as they are first written; there is no call to ask for
// them sooner.
#include "platform/Memory.h"

namespace plat {

void PrepareForWriting(void*, std::size_t) {}

}  // namespace plat
