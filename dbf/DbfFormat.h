// The on-disk layouts of the .dbf table file and the .dbt memo file; the
// engine's other files refer to these tables.
//
// .dbf header (all integers little-endian, unsigned):
//   offset size  content
//   0      1     version byte; (byte & 0x7F) == 0x7F selects the extended binary layout
//   1      3     date of last update: year % 100, month, day
//   4      4     record count
//   8      2     header length = file offset of record 1
//   10     2     record length, status byte included
//   12     17    not interpreted, kept and written back unchanged
//   29     1     language driver: the code page the writer declares (TextCodec.h); kept
//   30     2     not interpreted, kept and written back unchanged
//   32     32*n  field descriptors
//   ...    1     0x0D terminator: first byte of the slot after the last descriptor
//   hdrlen reclen*count  records; record n at hdrlen + (n-1)*reclen (in 64 bits)
//   ...    1     0x1A end-of-file marker
//
// field descriptor (32 bytes):
//   0      11    name up to the first 0x00 (all 11 bytes when there is none);
//                only the first 10 characters count
//   11     1     type letter (TypeLetter)
//   12     4     not interpreted
//   16     1     length (Len)
//   17     1     decimals (Dec)
//   18     14    not interpreted
//
// record: byte 0 status ('*' deleted), then the fields one after the other
// from byte 1, each Len bytes wide (the extended layout: its storage size,
// see ExtendedCodec.h). Standard-layout fields hold texts (TDBF_DataValue.cpp).
//
// .dbt memo file: 512-byte blocks, block n at n*512 (in 64 bits).
//   block 0, bytes 0-3: block counter, unsigned little-endian (0 = no memo):
//                       the next free block (dBase III); some writers keep
//                       the highest block in use. Blocks 1 to the counter
//                       are read as memo starts.
//   standard memo: text, 0x1A (dBase III writes 0x1A 0x1A), from the start
//                  of its first block over consecutive blocks
//   extended memo: chain of blocks, each
//     offset size  content
//     0      508   data: text, 0x1A, then 0x00 fill
//     508    4     link: number of the next block, 0 in the last
#pragma once

#include <cstdint>

namespace dbf {

// A table's files: its base name (the path without an extension) with these.
inline constexpr char kDbfExt[] = ".dbf";
inline constexpr char kDbtExt[] = ".dbt";

inline constexpr unsigned kHeaderSize = 32;
inline constexpr unsigned kHdrVersion = 0;
inline constexpr unsigned kHdrYear = 1;
inline constexpr unsigned kHdrMonth = 2;
inline constexpr unsigned kHdrDay = 3;
inline constexpr unsigned kHdrRecCount = 4;
inline constexpr unsigned kHdrHeaderLen = 8;
inline constexpr unsigned kHdrRecLen = 10;
inline constexpr unsigned kHdrLanguageDriver = 29;
inline constexpr std::uint8_t kExtendedMask = 0x7F;

inline constexpr unsigned kDescriptorSize = 32;
inline constexpr unsigned kDescName = 0;
inline constexpr unsigned kDescNameBytes = 11;
inline constexpr unsigned kMaxFieldName = 10;
inline constexpr unsigned kDescType = 11;
inline constexpr unsigned kDescLen = 16;
inline constexpr unsigned kDescDec = 17;

inline constexpr std::uint8_t kDescTerminator = 0x0D;
inline constexpr std::uint8_t kEofMarker = 0x1A;
inline constexpr std::uint8_t kDeletedMark = 0x2A;  // '*'
inline constexpr std::uint8_t kBlankStatus = 0x0A;  // status of a blank record buffer

inline constexpr unsigned kMemoBlockSize = 512;
inline constexpr unsigned kMemoCounterOffset = 0;
inline constexpr unsigned kMemoCounterSize = 4;
inline constexpr unsigned kMemoDataBytes = 508;  // extended layout
inline constexpr unsigned kMemoLinkOffset = 508;
inline constexpr std::uint8_t kMemoTerminator = 0x1A;
inline constexpr unsigned kStandardMemoEndSize = 2;  // 0x1A 0x1A after a text we write

// Field type letters (descriptor byte 11). A damaged catalogue may hold any
// byte there; a letter not listed is read and stored as a text.
enum TypeLetter : char {
    kTypeChar = 'C',
    kTypeNumeric = 'N',
    kTypeDate = 'D',
    kTypeLogical = 'L',
    kTypeMemo = 'M',
    // extended layout only
    kTypeBinaryMemo = 'B',
    kTypeXorText = 'P',
    kTypeTime = 'T',
    kTypeDateTime = 'd',
    kTypeFloat = 'F',
    kTypeInteger = 'I',
};

inline constexpr unsigned kMemoRefWidth = 10;  // standard memo reference text
inline constexpr std::uint8_t kNoField = 255;

}  // namespace dbf
