// Whether the start of a file can be the header of a dBase table at all.
//
// A file that fails is not a table (an empty file, zeros, random bytes, a
// program): it is neither scanned nor repaired. The rule is conservative: it
// judges only what every table a dBase-family program writes has (dBase III
// to 7, FoxPro, Visual FoxPro, Clipper, the extended layout), so a damaged
// table whose header still describes records goes on to the count check and
// the scan. The checks, in order:
//   1. the file holds at least the 32 header bytes;
//   (a version byte of 0x02 is a dBase II table, whose header is laid out
//    otherwise: nothing more is judged)
//   2. the header length is at least 33: the 32 header bytes and the
//      terminator 0x0D of the descriptor area;
//   3. the record length is not 0: a record holds at least its status byte;
//   4. the file is at least as long as its header length;
//   (version bytes 0x04 and 0x8C are dBase 7 tables, whose descriptors are
//    48 bytes long from offset 68: the 32-byte descriptor checks do not apply)
//   5. the descriptor area, 32-byte slots from offset 32, holds a descriptor
//      or starts with the terminator;
//   6. the descriptors end inside the header length: with a slot starting
//      with 0x0D, or at most two bytes before the header length (the room of
//      the terminator, whatever that byte holds, or none at all);
//   7. every field starts inside the record (its offset, the status byte
//      and the lengths or storage sizes of the fields before it, is at most
//      the record length); only a last field may reach beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dbf/DbfFormat.h"
#include "platform/File.h"

namespace dbf {

enum class HeaderFault : std::uint8_t {
    None,
    ShorterThanHeader,         // value: the file size
    HeaderLengthTooSmall,      // value: the header length
    RecordLengthZero,
    HeaderBeyondFile,          // value: the header length, limit: the file size
    NoFieldDescriptor,
    DescriptorsBeyondHeader,   // value: the header length
    FieldBeyondRecord,         // value: the field's 1-based number, limit: the record length
};

struct HeaderVerdict {
    HeaderFault fault = HeaderFault::None;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
    explicit operator bool() const { return fault == HeaderFault::None; }
};

// The most descriptors a header holds: the field count fits one byte.
inline constexpr unsigned kMaxDescriptors = 255;
// The bytes the rule may look at from the start of a file: the header and
// the descriptors with the terminator's slot.
inline constexpr std::size_t kHeaderCheckBytes = kHeaderSize + (kMaxDescriptors + 1) * kDescriptorSize;

// head: the first bytes of the file (all of them up to kHeaderCheckBytes);
// fileSize: the file's size.
HeaderVerdict CheckTableHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize);
// The same on the file behind an open handle (None when it is not open:
// nothing could be judged).
HeaderVerdict CheckTableHeader(plat::FileHandle handle);

}  // namespace dbf
