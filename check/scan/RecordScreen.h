// A screen over whole records in the standard layout: per byte position of
// the record a few masks, made once from the catalogue, say what each byte
// may hold (text byte, number byte, date digit, logical letter, blank memo
// reference) and which neighbouring bytes belong to the same number or date,
// so that a record is screened 16 bytes at a time whatever its fields; where
// the processor allows, bytes are classed by nibble lookups instead and the
// masks say which classes pass (ClassKernels.h). A record the
// screen passes is sure to pass every rule: for an N field the
// screen asks for the numeric rule's own conditions in a form that looks
// only at a byte and the one before it (see Build). Any other record, and
// one with a memo reference that is not blank, goes through the field
// checks of StoredRecordCheck. The screen accelerates the content rules
// (ContentRules.h): RecordScreenRules holds it to them on every text of a
// number and date field up to a few bytes, ScanEquivalence on whole tables,
// RecordScreenForms holds its forms to one another.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/scan/ByteScreen.h"
#include "check/scan/ClassKernels.h"

// The logical rule's letters as the 16-byte form tests them: with the case
// bit set, each of them (RecordScreen::Build refuses a pass table that says
// otherwise).
inline constexpr std::uint8_t kCaseBit = 0x20;  // 'F' | 0x20 == 'f'
constexpr std::array<std::uint8_t, 4> LowerLogicalLetters() {
    std::array<std::uint8_t, 4> out{};
    std::size_t n = 0;
    for (char c : kLogicalLetters) {
        const auto low = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) | kCaseBit);
        bool seen = false;
        for (std::size_t k = 0; k < n; ++k) seen = seen || out[k] == low;
        if (!seen) out[n++] = low;  // more than four letters do not compile
    }
    return out;
}
inline constexpr std::array<std::uint8_t, 4> kLogicalLower = LowerLogicalLetters();

class RecordScreen {
public:
    enum class Kind : std::uint8_t { Text, Memo, Date, Logical, Numeric };
    struct FieldPlace {
        Kind kind = Kind::Text;
        std::size_t offset = 0;  // in the record, status byte at 0
        std::size_t len = 0;
        std::uint8_t dec = 0;
    };

    // fields: the fields with a rule, each inside bytes 1..recLen-1 of the
    // record; text: a screen that flags every byte that fails or ends a C
    // field's text; logicalPass: the stored first bytes a logical field
    // passes with (0x00 too). False when the screen cannot serve the table
    // (then no record may be screened).
    bool Build(const std::vector<FieldPlace>& fields, std::size_t recLen, screen::TextScreen text,
               const std::array<bool, 256>& logicalPass);
    bool Ready() const { return ready_; }

    // Appends to out, in ascending order, the indexes of the records (count
    // of them, recLen bytes apart from bytes) that the screen does not pass
    // (the byte classes 32 bytes at a time where the processor has AVX2, else
    // 16 at a time where it has SSSE3, else the 16-byte form of the masks).
    // The byte before bytes and kSlack bytes after the last record must be
    // readable.
    void Suspects(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint32_t>& out) const;
    static constexpr std::size_t kSlack = 64;

    // The bytes the 32-byte form flags, where it is used (FlagsBytes): for
    // each, its record's index and its offset in the record, in ascending
    // order; records after the last whole group come as one Flag each with
    // offset kWholeRecord. The flags of a field's bytes depend on that
    // field's bytes alone, and a field with none passes its rule, so a
    // record's flags say which of its fields need the field checks. The
    // byte before bytes and kSlack bytes after the last record must be
    // readable.
    using Flag = scan::Flag;
    static constexpr std::uint32_t kWholeRecord = 0xFFFFFFFFu;
    bool FlagsBytes() const { return FormInUse() == Form::Classes32; }
    void FlaggedBytes(const std::uint8_t* bytes, std::size_t count, std::vector<Flag>& out) const;

    // Whether the 32-byte form may be used where the processor has AVX2
    // (on by default; tests turn it off to hold the 16-byte form too).
    static void AllowWide(bool allow) { wideAllowed_ = allow; }

    // Whether the 16-byte form of the byte classes may be used where the
    // processor has SSSE3 but AVX2 is not taken (on by default; tests turn it
    // off to hold the 16-byte form of the masks too).
    static void AllowClasses(bool allow) { classesAllowed_ = allow; }
    static bool WideAllowed() { return wideAllowed_; }
    static bool ClassesAllowed() { return classesAllowed_; }

    // Records per group of the byte classes' forms, or 1 where neither is
    // used: a call with a multiple of them goes wholly through that form.
    std::size_t GroupRecords() const;

private:
    static inline std::atomic<bool> wideAllowed_{true}, classesAllowed_{true};

    // One mask per kind and 16-byte block of the record: 0xFF where the
    // kind applies to the byte.
    enum Mask : unsigned {
        kText,        // a byte of a C field
        kNumber,      // a byte of an N field
        kNumberNext,  // an N byte whose byte before is of the same field
        kNumberLast,  // the last byte of an N field
        kPointOk,     // the one byte of an N field where a point may stand
        kDate8,       // one of the 8 bytes of a D field of 8: digits or blanks
        kDateNext,    // a kDate8 byte whose byte before is of the same field
        kDigits,      // one of the first 8 bytes of a longer D field: digits
        kLogical,     // the first byte of an L field
        kMemoBlank,   // a byte of an M field: a blank reference is spaces
        kAlways,      // a byte that always sends its record to the field checks
        kMasks
    };
    // Calls set(mask, offset) for each mask that applies to a byte of the
    // fields, by the numeric and date conditions stated in RecordScreen.cpp.
    template <class Set>
    static void MarkFields(const std::vector<FieldPlace>& fields, Set set);
    struct Block {
        std::array<std::array<std::uint8_t, screen::kPiece>, kMasks> mask{};
        unsigned kinds = 0;  // bit per Mask with a byte set
    };
    std::vector<Block> blocks_;

    // The byte classes (32 bytes at a time with AVX2, 16 with SSSE3; see
    // ClassKernels.h), where the layout allows them.
    scan::ClassPlan plan_;
    bool wideReady_ = false;
    void BuildWide(const std::vector<FieldPlace>& fields, const std::array<bool, 256>& logicalPass);
    enum class Form { Classes32, Classes16, Masks16 };
    Form FormInUse() const;
    // The 16-byte form of the masks (Sse2Kernels.cpp).
    void SuspectsNarrow(const std::uint8_t* bytes, std::size_t first, std::size_t count,
                        std::vector<std::uint32_t>& out) const;
    std::size_t recLen_ = 0;
    screen::TextScreen text_;
    bool ready_ = false;
};
