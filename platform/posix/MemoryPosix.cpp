// Memory that the program is about to fill, on POSIX systems.
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Memory.h"

namespace plat {

void PrepareForWriting([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#ifdef MADV_POPULATE_WRITE
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + n) / page * page;
    // Kernels before Linux 5.14 answer EINVAL: the pages then fault in one by one.
    if (begin < end) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

void BackFreshPages(void* p, std::size_t n) {
    // A read first would map the shared zero page and fault again on the write.
    static const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    auto* bytes = static_cast<volatile unsigned char*>(p);
    for (std::size_t at = 0; at < n; at += page) bytes[at] = 0;
}

void* MapPages(std::size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* p, std::size_t n) noexcept {
    if (p) (void)munmap(p, n);
}

}  // namespace plat
