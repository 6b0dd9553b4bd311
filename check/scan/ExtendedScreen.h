// A screen over whole records in the extended binary layout: per byte
// position of a group of records a few masks, made once from the catalogue,
// say which stored byte values may fail there, so that a group is screened
// 16 or 32 bytes at a time whatever its fields. A record the screen passes is
// sure to pass every check of ExtendedRecordCheck; any other record goes
// through that check, which decides. The screen may send records that pass
// (most bytes it looks at one at a time, the words below one word at a
// time); it never passes one that does not.
// ExtendedScreenForms holds its two forms (Sse2Kernels.cpp, Avx2Kernels.cpp)
// to ExtendedRecordCheck, ScanEquivalence the whole scan to the rules.
//
// What each byte position may hold without sending its record on:
//   text byte (C)            0x00, or a byte that passes the text rule
//   high byte of a float     neither 0x7F nor 0xFF: with both of them the
//   (byte 3 of 4, 7 of 8)    exponent may be all ones (NaN or infinity)
//   memo block number        0x00 in each byte (no memo)
//   a field left to GetValue nothing (its record is always sent on)
//   any other byte           anything
// Two kinds are decided across their bytes instead, on a 32-bit word of
// each record's field (a word pass over the group beside the byte masks):
//   day number               bytes 0-3: the whole calendar, 1..3652059
//   x87 extended real        bytes 6-9: the exponent (bits 16-30) 0, or the
//                            integer bit (bit 15) set with the exponent
//                            below the double range's top binade; a value
//                            of that binade is sent on (it may round up to
//                            an infinity)
// The day numbers' words are read only in a group where a day's byte 3 is
// not 0x00 or its byte 2 not in 0x01..0x0F (days 65536..1048575, years 180
// to 2871, lie inside the calendar whatever bytes 0 and 1 hold): the byte
// masks guard them, apart from the bytes that fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/scan/ByteScreen.h"
#include "dbf/ExtendedCodec.h"

class ExtendedScreen {
public:
    enum class Kind : std::uint8_t { Text, FloatHigh, Day, Extended80, Zero, Always };
    struct FieldPlace {
        Kind kind = Kind::Text;
        std::size_t offset = 0;  // in the record, status byte at 0
        std::size_t len = 0;     // bytes; FloatHigh: the byte at offset + len - 1
    };

    // fields: each inside bytes 1..recLen-1 of the record; textPass: the
    // stored bytes that pass the text rule; text: a screen that flags every
    // byte that fails it. False when the screen cannot serve the table (then
    // no record may be screened).
    bool Build(const std::vector<FieldPlace>& fields, std::size_t recLen, const std::array<bool, 256>& textPass,
               screen::TextScreen text);
    bool Ready() const { return ready_; }

    // Appends to out, in ascending order, the indexes of the records (count
    // of them, recLen bytes apart from bytes) that the screen does not pass;
    // the records after the last whole group are all appended. kSlack bytes
    // after the last record must be readable.
    void Suspects(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out) const;
    static constexpr std::size_t kSlack = 64;

    // Whether the 32-byte form may be used where the processor has AVX2 (on
    // by default; tests turn it off to hold the 16-byte form too).
    static void AllowWide(bool allow);

    static constexpr std::size_t kBlock = 32;  // bytes per mask block

    // The word pass's tests, on one word here and in the vector forms,
    // which take kWordLanes words at a time at most.
    static constexpr std::size_t kWordLanes = 8;
    // A day number passes inside the calendar (a negative one is a large
    // unsigned number).
    static constexpr auto kFirstDay = static_cast<std::uint32_t>(dbf::kFirstDayNumber);
    static constexpr auto kDaySpan = static_cast<std::uint32_t>(dbf::kLastDayNumber) - kFirstDay;
    static constexpr bool DayFails(std::uint32_t w) { return w - kFirstDay > kDaySpan; }
    // An extended real's word: bytes 6 and 7 of the significand (the integer
    // bit, bit 63, at bit 15) and the sign and exponent. It passes with
    // exponent 0 (zero, denormals: finite whatever the significand), or the
    // integer bit set below the top binade. Everything else is an infinity,
    // a NaN, an unnormal or in the top binade, where only the whole
    // significand tells (ExtendedRecordCheck then decides).
    static constexpr std::size_t kRealWordOffset = dbf::kExtended80SignExpOffset - 2;
    static constexpr std::uint32_t kRealWordInteger = static_cast<std::uint32_t>(dbf::kExtended80IntegerBit >> 48);
    static constexpr unsigned kRealWordExpShift = 16;
    static constexpr std::uint32_t kRealExpMask = dbf::kExtended80ExpMask;
    static constexpr std::uint32_t kRealTop = dbf::kExtended80TopExponent;
    static_assert(kRealWordOffset + 4 == dbf::kExtended80Size);
    static constexpr bool RealFails(std::uint32_t w) {
        const std::uint32_t e = w >> kRealWordExpShift & kRealExpMask;
        return e != 0 && ((w & kRealWordInteger) == 0 || e >= kRealTop);
    }

private:
    // Per byte position of a group, for the 16-byte form: the byte passes
    // when ((b & keep) - low) <= span (unsigned) and, where text is 0xFF,
    // it is 0x00 or not flagged by the text screen; the day guard holds
    // when ((b & guardKeep) - guardLow) <= guardSpan. Per half block whether
    // it has a text byte, a byte of the first kind, a guarded byte.
    struct NarrowMasks {
        std::array<std::uint8_t, kBlock> text{}, keep{}, low{}, span{}, guardKeep{}, guardLow{}, guardSpan{};
        std::array<bool, kBlock / screen::kPiece> hasText{}, hasRange{}, hasGuard{};
    };
    // For the 32-byte form: the byte's classes (a bit each, found by two
    // lookups on its high and low four bits) that fail at the position, or
    // at a guarded byte that break the guard. Which classes a failing byte
    // and a guarded one may show; the guarded positions, a bit per byte of
    // the group's blocks.
    std::vector<NarrowMasks> narrow_;
    std::vector<std::array<std::uint8_t, kBlock>> classes_;
    std::array<std::uint8_t, 16> highClasses_{}, lowClasses_{};  // classes of b >> 4, of b & 15
    std::uint8_t failClasses_ = 0, guardClasses_ = 0;
    std::vector<std::uint8_t> guarded_;

    void SuspectsNarrow(const std::uint8_t* bytes, std::size_t groups, std::vector<std::uint32_t>& out) const;
    void SuspectsWide(const std::uint8_t* bytes, std::size_t groups, std::vector<std::uint32_t>& out) const;
    bool BuildClasses(const std::vector<FieldPlace>& fields, const std::array<bool, 256>& textPass);
    // The records of a group (base: the index of its first) that hold a set
    // bit of bits (nBits of them, a bit per byte of the group's blocks, or
    // none when bits is null) or of records (a bit per record).
    void AddGroupRecords(const std::uint8_t* bits, std::size_t nBits, std::size_t base, std::uint64_t records,
                         std::vector<std::uint32_t>& out) const;
    // The word pass: a bit per record of the group at group whose day
    // number (when days) or extended real may fail (the vector forms tell
    // first whether any may, 4 or 8 words at a time).
    std::uint64_t WordSuspects(const std::uint8_t* group, bool days) const;
    static_assert(kBlock <= 64);  // a group holds at most kBlock records

    // The words of the group's day numbers and extended reals: their offsets
    // in the group, and the records that hold them; each list repeats its
    // last word up to a multiple of kWordLanes.
    std::vector<std::uint32_t> dayAt_, realAt_;
    std::vector<std::uint8_t> dayRecord_, realRecord_;

    std::size_t recLen_ = 0;
    std::size_t groupRecords_ = 0;  // records per group
    std::size_t groupBytes_ = 0;    // bytes between groups
    screen::TextScreen text_;
    bool ready_ = false, wideReady_ = false;
    // The pieces (narrow: byte offsets of 16 bytes in the group) and the runs
    // of blocks (wide: first and end index) that hold a byte position with a
    // mask; the others pass whatever they hold.
    std::vector<std::uint32_t> narrowPieces_;
    struct BlockRun {
        std::uint32_t first = 0, end = 0;
    };
    std::vector<BlockRun> wideRuns_;
};
