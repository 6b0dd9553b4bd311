// Writing records into the .dbf and memo texts into the .dbt.
//
// Every write goes straight to the file at its absolute offset and first
// empties the read-ahead windows and the cached memo counter, so no read
// serves bytes from before it. The record count reaches the file header only
// through WriteHeader.
//
// The .dbt layout is in DbfFormat.h. A standard memo's text is written with
// two 0x1A, as dBase III writes it (readers that stop at the first one and
// readers that look for the pair both find its end), and without filling
// the rest of its last block.
//
// The block counter is left at the next free block, the block after the
// text just written, as dBase III and the libraries that follow it keep it:
// their next memo then goes after ours. A writer that takes the counter for
// the highest block in use puts its next memo one block later still, and a
// reader of either kind accepts our text's first block.
//
// The memo file keeps no list of free blocks, and a record does not say
// whether another record references the same block (damaged tables do that).
// So a text is never written over blocks that are or may be in use: every
// stored text goes to fresh blocks after everything the file holds and after
// the counter under both of its readings (a counter C says that block C is
// in use, or that it is the first free one), also when the counter (damaged)
// points inside the file's used blocks. A text
// that moves leaves its old blocks in place, unreferenced; the file only
// grows, by the texts that were corrected.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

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
// holds no memo yet: its counter is 0. A failing read raises IoError.
std::uint32_t ReadBlockCounter(plat::FileHandle memo) {
    std::uint8_t raw[kMemoCounterSize] = {};
    if (plat::FileReadAt(memo, kMemoCounterOffset, raw, kMemoCounterSize) == kMemoCounterSize) return LoadU32(raw);
    return 0;
}

void WriteBlockCounter(plat::FileHandle memo, std::uint32_t counter) {
    std::uint8_t raw[kMemoCounterSize];
    StoreU32(raw, counter);
    plat::FileWriteAt(memo, kMemoCounterOffset, raw, kMemoCounterSize);
}

// The blocks that a text of `bytes` bytes (terminator included) takes.
std::uint64_t TextBlocks(std::uint64_t bytes, bool extended) {
    return BlocksFor(bytes, extended ? kMemoDataBytes : kMemoBlockSize);
}

// A standard memo's bytes: the text and its two terminators.
std::string StandardMemo(const std::string& text) {
    std::string bytes = text;
    bytes.append(kStandardMemoEndSize, static_cast<char>(kMemoTerminator));
    return bytes;
}

// An extended chain over the consecutive blocks from first on: each block
// holds 508 bytes of the text, its terminator and 0x00 fill, and links to
// the next one; the last links to 0.
std::string ExtendedChain(const std::string& text, std::uint64_t first) {
    const std::uint64_t count = TextBlocks(text.size() + 1, true);
    std::string out(count * kMemoBlockSize, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* block = p + i * kMemoBlockSize;
        const std::size_t from = static_cast<std::size_t>(i * kMemoDataBytes);
        const std::size_t n = std::min<std::size_t>(kMemoDataBytes, text.size() - std::min(from, text.size()));
        std::memcpy(block, text.data() + from, n);
        if (n < kMemoDataBytes) block[n] = kMemoTerminator;
        StoreU32(block + kMemoLinkOffset, i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : 0);
    }
    return out;
}

}  // namespace

// ---- records ---------------------------------------------------------------

void TDBF_Data::WriteBuffer(const std::uint8_t* buffer, bool stay) {
    if (!FWritable || FHandle <= 0 || buffer == nullptr) return;
    // An append onto a header count that cannot grow any more (only a
    // damaged header holds one) writes nothing: the record number would
    // pass 32 bits and start again at 0.
    if (FRecNo > FRecCount() && FRecCount() >= kMaxRecCount) return;
    // A header count far beyond the file would put the record gigabytes
    // after its end; the file may grow only at its end.
    const std::int64_t size = plat::FileSizeOf(FHandle);
    if (size < 0 || FPos > static_cast<std::uint64_t>(size))
        plat::ThrowIoError(FTablePath, plat::IoAction::Write, plat::IoReason::Of(plat::IoReason::Source::BeyondEnd),
                           FPos);
    const std::uint16_t recLen = FRecLen();
    DropReadAhead(false);  // no window may serve bytes from before the write
    plat::FileWriteAt(FHandle, FPos, buffer, recLen);
    if (FRecNo > FRecCount()) {
        // An append: the end-of-file marker follows the new record, and the
        // position stays on the marker, the start of the next record. The
        // count grows only when both writes succeeded.
        const std::uint8_t eof = kEofMarker;
        plat::FileWriteAt(FHandle, FPos + recLen, &eof, 1);
        SetFRecCount(FRecCount() + 1);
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

std::uint64_t TDBF_Data::FreshMemoBlock(std::uint32_t& counter) {
    counter = ReadBlockCounter(FMemoHandle);
    const std::int64_t size = plat::FileSizeOf(FMemoHandle);
    if (size < 0) plat::ThrowIoError(FMemoPath, plat::IoAction::Size, plat::IoReason::Errno(EIO));
    const std::uint64_t held = BlocksFor(static_cast<std::uint64_t>(size), kMemoBlockSize);
    // A counter that names blocks far beyond the end of the file is damaged:
    // a text placed after it would be written gigabytes away. It may name at
    // most the block just after the file's last one (some writers keep the
    // next free block there).
    if (counter > held + 1)
        plat::ThrowIoError(FMemoPath, plat::IoAction::Write, plat::IoReason::Of(plat::IoReason::Source::BeyondEnd),
                           BlockOffset(std::uint64_t(counter) + 1));
    return std::max<std::uint64_t>({std::uint64_t(counter) + 1, held, 1});
}

std::uint64_t TDBF_Data::NextMemoBlock() {
    if (FMemoHandle <= 0 || !FWritable) return 0;
    std::uint32_t counter = 0;
    return FreshMemoBlock(counter);
}

std::uint32_t TDBF_Data::WriteMemo(std::uint32_t block, const std::string& text) {
    if (FMemoHandle <= 0 || !FWritable) return block;
    DropReadAhead(false);  // no window or cached counter may outlive the write
    std::uint32_t counter = 0;
    const std::uint64_t start = FreshMemoBlock(counter);
    const std::uint64_t ends = FExtended ? 1 : kStandardMemoEndSize;
    const std::uint64_t nextFree = start + TextBlocks(text.size() + ends, FExtended);
    if (nextFree > kMaxBlock) return block;  // block numbers past 32 bits
    // Without fill: a standard memo's file ends after its terminators.
    const std::string bytes = FExtended ? ExtendedChain(text, start) : StandardMemo(text);

    // The text first, then the counter: a failure in between leaves the file
    // as readable as before, with an unreferenced text after its end.
    plat::FileWriteAt(FMemoHandle, BlockOffset(start), bytes.data(), static_cast<std::int64_t>(bytes.size()));
    WriteBlockCounter(FMemoHandle, static_cast<std::uint32_t>(nextFree));
    return static_cast<std::uint32_t>(start);
}

}  // namespace dbf
