#include "dbf/ReadAheadWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Errors.h"

namespace dbf {

namespace {

std::int64_t DirectRead(plat::FileHandle h, std::uint64_t pos, void* buf, std::int64_t count) {
    const std::int64_t got = plat::FileReadAt(h, pos, buf, count);
    // Negative results become 0, so callers can cast the count to an unsigned size.
    return got > 0 ? got : 0;
}

}  // namespace

void ReadAheadWindow::ChangeCapacity(std::size_t capacity) {
    Release();
    capacity_ = capacity;
}

void ReadAheadWindow::Invalidate() {
    handle_ = 0;
    start_ = 0;
    filled_ = 0;
    nextRefill_ = 0;
}

void ReadAheadWindow::Release() {
    Invalidate();
    data_.reset();
    held_ = nullptr;
    allocated_ = 0;
}

std::int64_t ReadAheadWindow::ReadMissed(plat::FileHandle h, std::uint64_t pos, void* buf, std::int64_t count) {
    if (h <= 0 || count <= 0) return 0;
    const auto want = static_cast<std::uint64_t>(count);
    // A request above the capacity bypasses the window and leaves the bytes held untouched.
    if (capacity_ == 0 || want > capacity_) return DirectRead(h, pos, buf, count);

    const std::int64_t got = Refill(h, pos, std::max(RefillSize(h, pos), static_cast<std::size_t>(want)));
    const std::int64_t n = std::min(got, count);
    if (n > 0) std::memcpy(buf, held_, static_cast<std::size_t>(n));
    return n;
}

std::span<const std::uint8_t> ReadAheadWindow::ViewMissed(plat::FileHandle h, std::uint64_t pos) {
    if (h <= 0 || capacity_ == 0) return {};
    std::int64_t got = 0;
    try {
        got = Refill(h, pos, RefillSize(h, pos));
    } catch (const plat::IoError&) {
        // The refill reached past the bytes asked for: those alone decide.
        got = Refill(h, pos, std::min(kViewUnit - static_cast<std::size_t>(pos % kViewUnit), capacity_));
    }
    return {held_, static_cast<std::size_t>(got)};
}

// Reading on from the bytes held: the next refill is larger; after a jump
// it starts small again.
std::size_t ReadAheadWindow::RefillSize(plat::FileHandle h, std::uint64_t pos) const {
    // A pos just past the last byte held still follows on: with 16384 bytes held from 0, pos 16384
    // gets the doubled size.
    const bool held = handle_ == h && pos >= start_ && pos - start_ <= filled_;
    return std::min(held ? std::max(nextRefill_, kFirstRefill) : kFirstRefill, capacity_);
}

std::int64_t ReadAheadWindow::Refill(plat::FileHandle h, std::uint64_t pos, std::size_t size) {
    if (allocated_ < capacity_) {
        data_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_ + 2 * kPageSize);
        allocated_ = capacity_;
    }
    // A read that fails raises after overwriting part of the bytes held:
    // until it succeeds the window holds nothing.
    Invalidate();
    const auto address = reinterpret_cast<std::uintptr_t>(data_.get());
    // Skips to a page boundary, then adds the file offset within its page: address % 4096 = 100
    // and pos 5000 give 3996 + 904. Each term stays below a page, hence the two spare pages.
    held_ = data_.get() + (kPageSize - address % kPageSize) % kPageSize + pos % kPageSize;
    const std::int64_t got = DirectRead(h, pos, held_, static_cast<std::int64_t>(size));
    handle_ = h;
    start_ = pos;
    filled_ = static_cast<std::size_t>(got);
    nextRefill_ = std::min(capacity_, 2 * size);
    return got;
}

}  // namespace dbf
