// A read-ahead window over one file handle: a buffer that holds a run of
// the file's bytes, so that many small positional reads of neighbouring
// bytes (records, memo blocks) cost one read call of the file.
//
// Read returns exactly what a direct positional read of the handle returns
// (the same bytes and the same count, short at the end of the file), as long
// as the file's content does not change while the window holds it: the
// owner calls Invalidate after every write and whenever the handle changes.
// A request the window does not hold in full is read from the file again,
// starting at the requested position, so a short count is never taken from
// an earlier, shorter view of the file's end.
//
// The refill size grows while the reads go forward through the file and
// falls back to a small one after a jump, so scattered reads (memo texts in
// no particular order) do not each pull a whole window from the file.
//
// A refill of View that fails is tried again on the bytes from the position
// asked for to the end of their kViewUnit only: a View raises an error only
// where the kViewUnit bytes from its position on cannot be read, whatever
// was read before, so that the error of a memo text read through the window
// depends on that text alone (and readers of their own on other threads
// meet the same errors on the same texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "platform/File.h"

namespace dbf {

// The capacity of the windows of a table object unless set otherwise: reads
// of 1 MiB take the page cache's bytes about as fast as it gives them.
inline constexpr std::size_t kDefaultReadAhead = 1u << 20;

class ReadAheadWindow {
public:
    // Bytes read by a refill after a jump (at most the capacity); each
    // refill that follows on from the bytes held reads twice as many as the
    // one before, up to the capacity.
    static constexpr std::size_t kFirstRefill = 16u << 10;
    // The bytes a failed refill of View is tried again on (a memo block).
    static constexpr std::size_t kViewUnit = 512;

    // capacity: the most bytes the window holds; 0 = off.
    explicit ReadAheadWindow(std::size_t capacity = 0) : capacity_(capacity) {}
    ReadAheadWindow(const ReadAheadWindow&) = delete;
    ReadAheadWindow& operator=(const ReadAheadWindow&) = delete;

    // Changes the capacity; 0 turns the window off (Read then reads
    // directly). Empties the window when the capacity changes.
    void SetCapacity(std::size_t capacity) {
        if (capacity != capacity_) ChangeCapacity(capacity);
    }

    // count bytes at pos of h into buf; the number of bytes delivered, 0 when
    // nothing could be read (h not open, pos at or past the end, an error).
    std::int64_t Read(plat::FileHandle h, std::uint64_t pos, void* buf, std::int64_t count) {
        if (h > 0 && h == handle_ && count > 0 && pos >= start_ && pos - start_ <= filled_ &&
            static_cast<std::uint64_t>(count) <= filled_ - (pos - start_)) {
            std::memcpy(buf, held_ + (pos - start_), static_cast<std::size_t>(count));
            return count;
        }
        return ReadMissed(h, pos, buf, count);
    }

    // The file's bytes from pos as the window holds them: at least one byte
    // unless pos is at or past the end of the file (or h cannot be read),
    // refilling the window from pos when it holds none. Valid until the
    // next call. Empty when the window is off. Raises an error of the read
    // only where the bytes from pos to the end of its kViewUnit cannot be
    // read.
    std::span<const std::uint8_t> View(plat::FileHandle h, std::uint64_t pos) {
        if (h > 0 && h == handle_ && pos >= start_ && pos - start_ < filled_)
            return {held_ + (pos - start_), filled_ - static_cast<std::size_t>(pos - start_)};
        return ViewMissed(h, pos);
    }

    // Forgets what the window holds; its buffer stays allocated.
    void Invalidate();
    // Forgets and lets the buffer go.
    void Release();

private:
    void ChangeCapacity(std::size_t capacity);
    std::span<const std::uint8_t> ViewMissed(plat::FileHandle h, std::uint64_t pos);
    // The size of a refill at pos: larger when it follows on from the bytes held.
    std::size_t RefillSize(plat::FileHandle h, std::uint64_t pos) const;
    // Read for bytes the window does not hold in full.
    std::int64_t ReadMissed(plat::FileHandle h, std::uint64_t pos, void* buf, std::int64_t count);
    std::int64_t Refill(plat::FileHandle h, std::uint64_t pos, std::size_t want);

    std::size_t capacity_ = 0;
    // The buffer, a page larger than the capacity: a refill at pos reads to
    // held_, which lies pos % kPageSize past a page boundary of it (the
    // kernel copies into a buffer in step with the file's pages fastest).
    static constexpr std::size_t kPageSize = 4096;
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint8_t* held_ = nullptr;
    std::size_t allocated_ = 0;
    plat::FileHandle handle_ = 0;  // handle of the bytes held; 0 = none
    std::uint64_t start_ = 0;      // file offset of held_[0]
    std::size_t filled_ = 0;       // bytes held
    std::size_t nextRefill_ = 0;   // size of the next refill that follows on
};

}  // namespace dbf
