// The content rules applied to the stored bytes of a record in the extended
// binary layout, without building the field texts where the stored value
// alone shows that its text passes.
//
// The texts that a read gives in text mode (dbf/ExtendedCodec.h) are made so
// that every valid value passes its rule:
//   N without decimals  an integer in decimal: always passes;
//   N with decimals     a finite number with exactly Dec decimals after a '.':
//                       passes; a value that is no finite number reads as
//                       '#' and its number;
//   D                   a day number of the calendar reads as YYYYMMDD and
//                       passes; any other as '#' and its number;
//   L                   "T" or "F": always passes;
//   C                   the stored bytes up to the first 0x00, converted by
//                       the code page and trimmed of blanks that the text
//                       rule accepts: passes when every byte passes;
//   M                   the memo's text: block 0 is the empty text.
// A field whose value may fail (or whose storage does not suit its type) is
// left to the exact rule on its GetValue text. The text tests accelerate
// CheckText with the text screen (TextFlags.inc); ScanEquivalence holds them
// to the rule on every byte value in every field type.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/scan/ByteScreen.h"
#include "check/scan/ExtendedScreen.h"
#include "dbf/TDBF_Fields.h"

class ExtendedRecordCheck {
public:
    // fields: the catalogue; bufferSize: the size of the record buffer
    // (FRecLen + 1); codePage: the table's CodePage.
    ExtendedRecordCheck(const dbf::TDBF_Fields& fields, std::size_t bufferSize, std::uint8_t codePage);

    // Marks in exact the fields of the record buffer (bufferSize bytes at
    // record, and kSlack readable bytes after them) whose text must go
    // through the exact rule; every other field with a rule passes. True
    // when a field is marked.
    bool Check(const std::uint8_t* record, std::bitset<256>& exact) const;

    // The lowest and the highest byte offset (exclusive) of the record
    // buffer that Check reads; lowest >= highest when it reads none.
    std::size_t FirstByte() const { return first_; }
    std::size_t EndByte() const { return end_; }

    static constexpr std::size_t kSlack = 64;
    static_assert(ExtendedScreen::kSlack <= kSlack);

    // Whether whole records may be screened in groups (ExtendedScreen): the
    // fields checked lie inside the record after its status byte and the
    // processor has the vector instructions. Suspects appends the indexes
    // of the records (count of them, FRecLen bytes apart, as the file holds
    // them) that may not pass: every other one passes every check, so Check
    // need not see it. kSlack bytes after the last record must be readable.
    bool Screens() const { return records_.Ready(); }
    void Suspects(const std::uint8_t* records, std::size_t count, std::vector<std::uint32_t>& out) const {
        records_.Suspects(records, count, out);
    }

private:
    enum class Kind : std::uint8_t { Chars, Memo, Date, Single, Double, Extended80, Exact };
    struct Field {
        std::size_t index = 0;
        Kind kind = Kind::Exact;
        std::size_t offset = 0;
        std::size_t size = 0;  // bytes inside the record buffer
    };
    bool TextPasses(const std::uint8_t* p, std::size_t n) const;
    bool Passes(const std::uint8_t* record) const;  // every field passes

    std::vector<Field> fields_;
    // The same fields by kind.
    struct Span {
        std::size_t offset = 0, size = 0;
    };
    std::vector<Span> shortTexts_, texts_, extendedReals_;  // shortTexts_: up to 64 bytes, with SSE2
    std::vector<std::size_t> memos_, dates_, singles_, doubles_;
    std::size_t exactFields_ = 0;
    std::array<bool, 256> textPass_{};  // a stored byte whose converted value passes
    screen::TextScreen screen_;
    std::size_t first_ = 0, end_ = 0;
    ExtendedScreen records_;
};
