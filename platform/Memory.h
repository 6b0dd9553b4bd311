// Memory that the program is about to fill.
#pragma once

#include <cstddef>

namespace plat {

// Asks the system to back the pages that lie wholly inside the n bytes at p
// now, in one call, rather than through one page fault each as they are
// first written; their bytes stay as they are. A hint only: where the
// system has no such call, or declines, the pages fault in as before.
void PrepareForWriting(void* p, std::size_t n);

// Backs the n bytes at p, fresh from MapPages and not yet written, by
// writing a zero into each of their pages, as their first writes would:
// slower than PrepareForWriting, but other threads may change the process's
// memory (grow the heap) meanwhile.
void BackFreshPages(void* p, std::size_t n);

// n bytes of fresh memory straight from the system (zero, readable and
// writable, on a page boundary); nullptr when the system gives none.
void* MapPages(std::size_t n);
// Gives back memory from MapPages; n as asked for.
void UnmapPages(void* p, std::size_t n) noexcept;

}  // namespace plat
