// The byte classes of the record and memo screens: how a plan (made once per
// table by RecordScreen and MemoScreen, in portable code) encodes them, and
// the kernels that run a plan, one set per instruction set (Ssse3Kernels.cpp
// 16 bytes at a time, Avx2Kernels.cpp 32), written once in ClassKernels.inc.
//
// Each byte is classed by two lookups on its nibbles (digit, space, '-',
// '.', logical letter, 0x00; and the text screen's flagged bytes as
// rectangles of nibbles), a pair code of the byte and the one before it is
// looked up in a table of the neighbour rules, and per byte of a span of
// whole records that is a multiple of 32 bytes (a group; for long records
// one record rounded up to 32 bytes) four masks say which classes and rules
// apply there; per 32 bytes a kind (VectorKind) says which lookups are
// needed at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/scan/ByteScreen.h"

namespace scan {

inline constexpr std::size_t kWide = 32;  // bytes of a vector of masks

// Classes, bits of the byte that the two nibble tables give (each class a
// rectangle: a set of high nibbles times a set of low nibbles). The pair
// code of a byte (bits 0-1) is 0 for a digit, 1 for a space, 2 for '-', 3
// for '.' (any other byte fails kNumberByte wherever a pair rule applies, so
// its code does not matter); with the code of the byte before in bits 2-3
// the class is the index of the pair table (whose lookup ignores bits 4-6
// and gives 0 for bit 7).
enum WideClass : std::uint8_t {
    kCode0 = 0x01,        // ' ' or '.'
    kCode1 = 0x02,        // '-' or '.'
    kDigitByte = 0x10,    // '0'..'9'
    kLogicalA = 0x20,     // the logical letters of one pattern of low nibbles
    kLogicalB = 0x40,     // ... and of the other (F N f n, T Y t y)
    kLogicalZero = 0x80,  // 0x00
};
inline constexpr std::uint8_t kNumberByte = kCode0 | kCode1 | kDigitByte;  // ' ', '-', '.' or a digit
inline constexpr std::uint8_t kLogicalByte = kLogicalA | kLogicalB | kLogicalZero;
inline constexpr std::uint8_t kCodeBefore = (kCode0 | kCode1) << 2;  // the code of the byte before, moved up
enum PairCode : unsigned { kCodeDigit, kCodeSpace, kCodeMinus, kCodePoint };

// Rules of the pair table (bits of its entries, each set where the pair
// fails the rule) on (code of the byte before, code of the byte).
enum PairRule : std::uint8_t {
    kRuleNumberNext = 0x01,  // no space or '-' after a digit or '.', a digit after '-'
    kRuleNoPoint = 0x02,     // no '.'
    kRulePointAfterDigit = 0x04,
    kRuleNoMinus = 0x08,
    kRuleDateNext = 0x10,    // no digit and space side by side
    kRuleDateByte = 0x20,    // a digit or a space
    kRuleDigit = 0x40,
    kRuleSpace = 0x80,
};

// What a vector of a group holds: bytes with a rule on their classes or
// pairs, bytes of a C field; kinds ORed.
enum VectorKind : std::uint8_t { kVectorFree = 0, kVectorText = 1, kVectorRules = 2, kVectorAll = 3 };
inline constexpr unsigned kVectorMixed = 4;  // a loop over vectors of different kinds

// The masks of one vector of a group, kWide bytes each: classes of which
// the byte must hold one (pass), else its class & pass must not equal
// expect (0xFF: no such rule); the pair rules that apply; the text classes
// that fail here.
struct alignas(64) WideVector {
    std::array<std::uint8_t, kWide> pass{}, expect{}, pairs{}, text{};
};
inline constexpr std::size_t kWideVectorBytes = 4 * kWide;
static_assert(sizeof(WideVector) == kWideVectorBytes);

struct ClassTables {
    std::array<std::uint8_t, 16> low{}, high{}, textLow{}, textHigh{}, pair{};
};

// A plan of the class forms for one record layout.
struct ClassPlan {
    ClassTables tables;
    std::size_t recLen = 0;
    std::size_t groupRecords = 0;  // records per group
    std::size_t groupBytes = 0;    // bytes between groups
    std::vector<WideVector> vectors;
    std::vector<std::uint8_t> kinds;  // per vector, a VectorKind
};

// A flagged byte: its record's index and its offset in the record.
struct Flag {
    std::uint32_t record = 0;
    std::uint32_t offset = 0;
};

// A set of bytes as classes of two nibble tables, one class bit per pattern
// of low nibbles that rows of high nibbles share: a byte b is in the set
// when low[b & 0x0F] & high[b >> 4] is not 0. False (the tables left as
// they were) when the set needs more than eight patterns.
template <class In>
bool RowClasses(In in, std::array<std::uint8_t, 16>& low, std::array<std::uint8_t, 16>& high) {
    std::array<std::uint8_t, 16> l{}, h{};
    std::vector<unsigned> patterns;
    for (unsigned row = 0; row < 16; ++row) {
        unsigned pattern = 0;
        for (unsigned k = 0; k < 16; ++k)
            if (in(row << 4 | k)) pattern |= 1u << k;
        if (pattern == 0) continue;
        auto at = std::find(patterns.begin(), patterns.end(), pattern);
        if (at == patterns.end()) {
            if (patterns.size() == 8) return false;
            at = patterns.insert(patterns.end(), pattern);
        }
        const auto bit = static_cast<std::uint8_t>(1u << (at - patterns.begin()));
        h[row] |= bit;
        for (unsigned k = 0; k < 16; ++k)
            if ((pattern >> k) & 1u) l[k] |= bit;
    }
    low = l;
    high = h;
    return true;
}

}  // namespace scan

// The kernels of each instruction set; call them only where isa::HasSsse3 /
// isa::HasAvx2 say so (builds without the set have none).
//   Suspects: appends the indexes of the records of groups whole groups at
//     bytes that hold a byte the plan fails (ascending).
//   Flags: appends the bytes the plan fails, in order.
//   FirstInClasses: the index of the first of the n bytes at p in the set
//     of the nibble tables (RowClasses), n for none; reads no byte outside
//     them (out: the same set as a table, for texts shorter than a vector).
//   FirstFlaggedBlock: the index of the first 64-byte block from p (n bytes)
//     with a byte the text screen flags; the blocks are whole, the rest is
//     left to the caller.
namespace ssse3 {
void Suspects(const scan::ClassPlan& plan, const std::uint8_t* bytes, std::size_t groups,
              std::vector<std::uint32_t>& out);
std::size_t FirstInClasses(const std::uint8_t* p, std::size_t n, const std::array<std::uint8_t, 16>& low,
                           const std::array<std::uint8_t, 16>& high, const std::array<bool, 256>& out);
}  // namespace ssse3

namespace avx2 {
void Suspects(const scan::ClassPlan& plan, const std::uint8_t* bytes, std::size_t groups,
              std::vector<std::uint32_t>& out);
void Flags(const scan::ClassPlan& plan, const std::uint8_t* bytes, std::size_t groups, std::vector<scan::Flag>& out);
std::size_t FirstInClasses(const std::uint8_t* p, std::size_t n, const std::array<std::uint8_t, 16>& low,
                           const std::array<std::uint8_t, 16>& high, const std::array<bool, 256>& out);
std::size_t FirstFlaggedBlock(const std::uint8_t* p, std::size_t n, const screen::TextScreen& text);
}  // namespace avx2
