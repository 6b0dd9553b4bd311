// Writing records into the .dbf and memo texts into the .dbt.
//
// Every write goes straight to the file at its absolute offset and first
// empties the read-ahead windows and the cached memo counter, so no read
// serves bytes from before it. The record count reaches the file header only
// through WriteHeader.
//
// .dbt memo file (512-byte blocks, block n at byte n * 512, offsets in 64 bits):
//   block 0, offset 0, size 4: block counter H, the highest block in use
//                              (0 = none), unsigned little-endian
//   standard memo: the text, then one 0x1A, from the start of its first block
//                  over consecutive blocks; the rest of the last block is
//                  not written
//   extended memo: a chain of blocks, each
//     offset 0,   size 508: data: the text, then 0x1A, then 0x00 fill
//     offset 508, size 4:   link: number of the next block, 0 in the last
//
// The memo file keeps no list of free blocks: a text that moves elsewhere
// leaves its old blocks in place, unreferenced, and the file only grows.
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "platform/File.h"

namespace dbf {

namespace {

constexpr std::uint64_t kMaxBlock = std::numeric_limits<std::uint32_t>::max();

std::uint64_t BlockOffset(std::uint64_t block) { return block * kMemoBlockSize; }

std::uint64_t BlocksFor(std::uint64_t bytes, std::uint64_t perBlock) {
    return (bytes + perBlock - 1) / perBlock;
}

// The block counter of an open memo file. A file shorter than the counter
// holds no memo yet: its counter is 0. False when the counter bytes exist
// but cannot be read (a handle opened for writing only): then nothing may
// be written, since the place of a text cannot be known.
bool ReadBlockCounter(plat::FileHandle memo, std::uint32_t& counter) {
    std::uint8_t raw[kMemoCounterSize] = {};
    if (plat::FileReadAt(memo, kMemoCounterOffset, raw, kMemoCounterSize) == kMemoCounterSize) {
        counter = LoadU32(raw);
        return true;
    }
    const std::int64_t size = plat::FileSizeOf(memo);
    if (size < 0 || size >= static_cast<std::int64_t>(kMemoCounterSize)) return false;
    counter = 0;
    return true;
}

void WriteBlockCounter(plat::FileHandle memo, std::uint32_t counter) {
    std::uint8_t raw[kMemoCounterSize];
    StoreU32(raw, counter);
    plat::FileWriteAt(memo, kMemoCounterOffset, raw, kMemoCounterSize);
}

// A block counter that names blocks far beyond the end of the file is
// damaged: a text placed after it would be written gigabytes away and leave
// a huge file behind. The counter may name at most the block just after the
// file's last one (some writers keep the next free block there).
bool CounterFitsFile(plat::FileHandle memo, std::uint64_t counter) {
    const std::int64_t size = plat::FileSizeOf(memo);
    if (size < 0) return false;
    return counter <= BlocksFor(static_cast<std::uint64_t>(size), kMemoBlockSize) + 1;
}

// The number of blocks of the standard-layout text that starts at block
// first: blocks are counted up to and including the first one that holds a
// 0x1A anywhere or begins with 0x00. Bytes past the end of the file count as
// 0x00, so the block at the end of the file ends the count.
std::uint64_t CountStandardBlocks(plat::FileHandle memo, std::uint64_t first) {
    std::uint8_t block[kMemoBlockSize];
    std::uint64_t count = 0;
    for (std::uint64_t b = first;; ++b) {
        std::memset(block, 0, sizeof block);
        plat::FileReadAt(memo, BlockOffset(b), block, kMemoBlockSize);
        ++count;
        if (block[0] == 0x00 || std::memchr(block, kMemoTerminator, kMemoBlockSize) != nullptr) break;
    }
    return count;
}

}  // namespace

// ---- records ---------------------------------------------------------------

void TDBF_Data::WriteBuffer(const std::uint8_t* buffer, bool stay) {
    if (!FWritable || FHandle <= 0 || buffer == nullptr) return;
    // An append onto a header count that cannot grow any more (only a
    // damaged header holds one) writes nothing: the record number would
    // pass 32 bits and start again at 0.
    if (FRecNo > FRecCount() && FRecCount() >= kMaxRecCount) return;
    const std::uint16_t recLen = FRecLen();
    DropReadAhead(false);  // no window may serve bytes from before the write
    plat::FileWriteAt(FHandle, FPos, buffer, recLen);
    if (FRecNo > FRecCount()) {
        // An append: the end-of-file marker follows the new record, and the
        // position stays on the marker, the start of the next record.
        SetFRecCount(FRecCount() + 1);
        const std::uint8_t eof = kEofMarker;
        plat::FileWriteAt(FHandle, FPos + recLen, &eof, 1);
    }
    if (!stay) {
        FPos += recLen;
        ++FRecNo;
    }
}

void TDBF_Data::WriteRecord(bool stay, bool markDeleted) {
    if (!FWritable || FBuffer.empty()) return;
    // A buffer shorter than a record (made for another table) is never written.
    if (FBuffer.size() < FRecLen()) return;
    if (markDeleted) FBuffer[0] = kDeletedMark;
    WriteBuffer(FBuffer.data(), stay);
}

// ---- memo texts ------------------------------------------------------------

std::uint32_t TDBF_Data::WriteMemo(std::uint32_t block, const std::string& text) {
    if (FMemoHandle <= 0 || !FWritable) return block;
    DropReadAhead(false);  // no window or cached counter may outlive the write
    std::uint32_t counter = 0;
    if (!ReadBlockCounter(FMemoHandle, counter)) return block;
    if (!CounterFitsFile(FMemoHandle, counter))
        throw plat::IoError("The block counter " + std::to_string(counter) + " of memo file \"" + FMemoPath +
                            "\" lies beyond the end of the file; the memo is not written");
    std::uint64_t h = counter;

    // The start block: a field that names no block, or one beyond the
    // counter, gets its text right after the highest block in use.
    std::uint64_t start;  // 64 bits: the counter + 1 may pass 32 bits
    if (h == 0)
        start = 1;
    else if (block == 0 || block > h)
        start = h + 1;
    else
        start = block;

    std::uint64_t result;
    if (FExtended) {
        // The chain takes at most one block per 508 bytes of text and
        // terminator: the first at the start block, every further one from
        // the old chain or after the counter. Refuse up front a text that
        // could need block numbers past 32 bits.
        const std::uint64_t needed = BlocksFor(text.size() + 1, kMemoDataBytes);
        if (std::max(h, start) + needed - 1 > kMaxBlock) return block;

        result = start;
        if (start > h) h = start;
        std::uint8_t work[kMemoBlockSize] = {};
        std::unordered_set<std::uint64_t> written;
        std::uint64_t pos = start;
        std::size_t done = 0;
        bool more = true;
        while (more) {
            // The block's previous content, its old link included; a block
            // at or past the end of the file keeps the link 0.
            StoreU32(work + kMemoLinkOffset, 0);
            plat::FileReadAt(FMemoHandle, BlockOffset(pos), work, kMemoBlockSize);
            std::uint64_t link = LoadU32(work + kMemoLinkOffset);
            written.insert(pos);
            const std::size_t left = text.size() - done;
            if (left >= kMemoDataBytes) {
                std::memcpy(work, text.data() + done, kMemoDataBytes);
                done += kMemoDataBytes;
                // No usable successor (none, beyond the counter, or one of
                // this chain's blocks again): a new block at the end.
                if (link == 0 || link > h || written.count(link) != 0) {
                    ++h;
                    link = h;
                }
            } else {
                std::memcpy(work, text.data() + done, left);
                work[left] = kMemoTerminator;
                std::memset(work + left + 1, 0, kMemoDataBytes - left - 1);
                more = false;  // the link keeps the old chain's continuation
            }
            StoreU32(work + kMemoLinkOffset, static_cast<std::uint32_t>(link));
            plat::FileWriteAt(FMemoHandle, BlockOffset(pos), work, kMemoBlockSize);
            if (link != 0) pos = link;
        }
    } else {
        const std::uint64_t length = static_cast<std::uint64_t>(text.size()) + 1;  // with the 0x1A
        const std::uint64_t oldBlocks = CountStandardBlocks(FMemoHandle, start);
        std::string bytes = text;
        bytes.push_back(static_cast<char>(kMemoTerminator));
        const bool inPlace = length < oldBlocks * kMemoBlockSize;
        std::uint64_t newCounter = h;
        if (!inPlace)
            newCounter = h + BlocksFor(length, kMemoBlockSize);
        else if (start > h)
            newCounter = start + length / kMemoBlockSize;
        else if (start + oldBlocks - 1 > h)
            newCounter = start + oldBlocks - 1;
        if (newCounter > kMaxBlock) return block;  // block numbers past 32 bits

        // In place the text is written without fill: old bytes after the
        // new terminator stay. Otherwise it goes after the highest block.
        result = inPlace ? start : h + 1;
        plat::FileWriteAt(FMemoHandle, BlockOffset(result), bytes.data(),
                          static_cast<std::int64_t>(bytes.size()));
        h = newCounter;
    }
    WriteBlockCounter(FMemoHandle, static_cast<std::uint32_t>(h));
    return static_cast<std::uint32_t>(result);
}

}  // namespace dbf
