// Memory that the program is about to fill, on Windows: committed memory
// gets its pages as they are first touched, and there is no call that backs
// them sooner.
#include <windows.h>

#include "platform/Memory.h"

namespace plat {

namespace {

std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

}  // namespace

void PrepareForWriting(void*, std::size_t) {}

void BackFreshPages(void* p, std::size_t n) {
    static const std::size_t page = PageSize();
    auto* bytes = static_cast<volatile unsigned char*>(p);
    for (std::size_t at = 0; at < n; at += page) bytes[at] = 0;
}

void* MapPages(std::size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void UnmapPages(void* p, std::size_t) noexcept {
    if (p) (void)VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace plat
