// The content rules applied to the stored bytes of a record in the standard
// layout, without building the field texts.
//
// In text mode a standard field's text is its stored bytes up to the first
// 0x00, converted byte for byte by the table's code page; a memo field that
// is not blank stands for the memo's text instead. So:
//   C, blank M  a byte class table made from the conversion and the text
//               rule: each stored byte passes, fails, or (0x00) ends the text;
//   D, L, N     the rules on the stored bytes as they are: these rules accept
//               only bytes below 0x80, which every conversion leaves alone,
//               and every conversion maps bytes from 0x80 up to bytes from
//               0x80 up, which these rules reject alike.
// With SSE2 quick tests go first: 16 bytes at a time for the C fields,
// windows of up to 64 bytes for the N and D fields. A field they pass is
// sure to pass; any other goes through the exact rule, which finds the
// position. The quick tests accelerate CheckText, CheckNumeric and CheckDate
// (ContentRules.h); ScanOnEveryText holds them to the rules on every number
// and date text up to a few bytes, FaultyEntries on every byte of C fields,
// ScanEquivalence on whole tables.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/CellList.h"
#include "check/scan/MemoScreen.h"
#include "check/scan/RecordScreen.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Fields.h"

class StoredRecordCheck final : public CellList::TextSource {
public:
    // fields: the catalogue; bufferSize: the size of the record buffer
    // (FRecLen + 1); codePage: the table's CodePage.
    StoredRecordCheck(const dbf::TDBF_Fields& fields, std::size_t bufferSize, std::uint8_t codePage);

    // Checks every field of the record buffer (bufferSize bytes at record).
    // A faulty field i is added to faulty with its position in errPos[i].
    // Memo fields whose reference is not blank are not checked here: they
    // are added to memoFields, for their memo texts. True when a field is
    // faulty.
    bool Check(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
               std::bitset<256>& memoFields);

    // The lowest and the highest byte offset (exclusive) of the record
    // buffer whose values Check depends on; lowest >= highest when none. (Its
    // vector loads may read further bytes up to the buffer's end, and ignore
    // them.)
    std::size_t FirstByte() const { return first_; }
    std::size_t EndByte() const { return end_; }

    // The screen over whole records (RecordScreen): usable when every field
    // with a rule lies inside the record after its status byte. Suspects
    // appends the indexes of the records that must go through Check; every
    // other record passes.
    bool Screens() const { return screen_.Ready(); }
    std::size_t ScreenGroup() const { return screen_.Ready() ? screen_.GroupRecords() : 1; }
    void Suspects(const std::uint8_t* records, std::size_t count, std::vector<std::uint32_t>& out) const {
        screen_.Suspects(records, count, out);
    }

    // The screen's flagged bytes (RecordScreen::FlaggedBytes), where it gives
    // them; then CheckFlagged checks a record on the fields that hold its
    // flags (first to end, ascending offsets) and passes every other field,
    // as Check would.
    bool FlagsBytes() const { return flagsReady_ && screen_.FlagsBytes(); }
    void FlaggedBytes(const std::uint8_t* records, std::size_t count, std::vector<RecordScreen::Flag>& out) const {
        screen_.FlaggedBytes(records, count, out);
    }
    bool CheckFlagged(const std::uint8_t* record, const RecordScreen::Flag* first, const RecordScreen::Flag* end,
                      std::uint32_t* errPos, std::bitset<256>& faulty, std::bitset<256>& memoFields);

    // The text rule on a memo text as stored in the memo file (before the
    // code-page step): the position of the first byte at fault, 0 for none.
    std::uint32_t MemoTextFault(std::string_view stored) const;
    // The same rule on a run of a memo's stored bytes: the index of the first
    // byte at fault, n for none.
    std::size_t MemoFirstFault(const std::uint8_t* p, std::size_t n) const;
    // Whether the memo terminator 0x1A fails the text, so that MemoFirstFault
    // stops at it too (then the memo's bytes need no search of their own).
    bool MemoTerminatorFails() const { return !memoPass_[dbf::kMemoTerminator]; }

    // True when field i's text in text mode is its stored bytes converted
    // (every field in the catalogue but memo fields).
    bool HasStoredText(std::size_t i) const override { return i < fields_.size() && fields_[i].storedText; }
    // Adds field i's text in text mode, for a field with HasStoredText, to
    // the cells being built.
    void AddStoredText(const std::uint8_t* record, std::size_t i, std::uint32_t errPos,
                       CellList::Builder& cells) const override;
    // The record buffer's bytes from StoredTextBegin up to StoredTextEnd
    // hold every stored text (both 0 when there is none).
    std::size_t StoredTextBegin() const;
    std::size_t StoredTextEnd() const;

private:
    enum class Kind : std::uint8_t { None, Text, Memo, Date, Logical, Numeric };
    struct Field {
        Kind kind = Kind::None;
        std::uint8_t dec = 0;
        std::size_t offset = 0;  // in the record buffer
        std::size_t avail = 0;   // bytes of the field inside the record buffer
        std::size_t len = 0;     // bytes of the field in the catalogue
        bool storedText = false;
    };
    enum ByteClass : std::uint8_t { kPass = 0, kFail = 1, kEnd = 2 };

    // The quick tests (SSE2), for buffers of at least 16 bytes.
    // Text: bytes up to 0x1F, 0x7F and the two spans of textScreen_ hold
    // every byte that fails or ends a text; the C fields'
    // bytes are tested 16 at a time, in runs of loads (textRuns_), each load
    // with the mask of the bytes that are not C bytes in textOthers_.
    // Numbers and dates: up to 64 bytes of a window are classified at once
    // (digit, space, minus, point: one bit per byte) for the N fields of up
    // to 64 bytes and the first 8 bytes of the D fields inside it, and the
    // rules' conditions are tested on the bits of all of them together.
    struct TextRun {
        std::size_t at = 0;      // offset of the first load
        std::size_t pieces = 0;  // 16-byte loads, one after another
    };
    // An N or D field of a window.
    struct Classified {
        std::size_t field = 0;
        unsigned shift = 0;          // first bit of the field in the window
        std::uint64_t valid = 0;     // the field's bits, from bit 0
        std::uint64_t pointBit = 0;  // N: where a point may stand, 0 = nowhere
        bool date = false;
        bool exactWidth = false;  // D: the field holds 8 bytes
    };
    // The window's fields as bits: bit j stands for byte at + j.
    struct NumberWindow {
        std::size_t at = 0;         // offset of the first load
        std::size_t pieces = 0;     // 16-byte loads
        std::uint64_t numbers = 0;  // the bytes of the N fields
        std::uint64_t pointOk = 0;  // the one byte of each N field where a point may stand
        std::uint64_t dates = 0;    // the first 8 bytes of the D fields
        // sameField[k]: bytes j of N fields whose byte j - 2^k is in the same field
        std::uint64_t sameField[6] = {};
        std::vector<Classified> fields;
    };

    std::uint32_t TextFault(const std::uint8_t* p, std::size_t n) const;
    std::uint32_t ExactFault(const Field& f, const std::uint8_t* record, bool& memoText) const;
    // ExactFault of field i noted: a memo text in memoFields, a fault in
    // faulty and errPos (then true).
    bool ExactFieldCheck(std::size_t i, const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                         std::bitset<256>& memoFields) const;
    bool ExactCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                    std::bitset<256>& memoFields);
    void SetUpQuick();
    bool QuickCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                    std::bitset<256>& memoFields);
    bool TextFaults(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty);
    void Classify(const std::uint8_t* record, const NumberWindow& w, std::uint64_t& digits, std::uint64_t& spaces,
                  std::uint64_t& minus, std::uint64_t& points) const;
    static bool MayFail(const Classified& c, std::uint64_t digits, std::uint64_t spaces, std::uint64_t minus,
                        std::uint64_t points);

    std::vector<Field> fields_;
    std::size_t bufferSize_;
    std::size_t first_ = 0, end_ = 0;
    const dbf::ByteTable* conversion_;
    std::array<std::uint8_t, 256> textClass_{};
    std::array<bool, 256> memoPass_{};  // a memo text has no end byte: 0x00 fails
    MemoScreen memoScreen_;  // on memoPass_
    std::array<bool, 256> logicalPass_{};

    bool quick_ = false;
    screen::TextScreen textScreen_;
    std::vector<TextRun> textRuns_;
    std::vector<std::uint8_t> textOthers_;  // per load: 0x00 for a C byte, 0xFF for any other
    std::vector<std::uint8_t> textFieldAt_;  // per byte of a C field: the field's index
    // Per byte of the record buffer: the index of the screened field that
    // holds it, kNoField for none.
    static constexpr std::uint8_t kNoField = 0xFF;
    std::vector<std::uint8_t> fieldAt_;
    bool flagsReady_ = false;
    std::vector<std::uint16_t> textBits_;  // per load, the flagged bytes of the record being checked
    std::vector<std::size_t> textFields_, logicalFields_, otherFields_;
    std::vector<std::size_t> memoRefs_;  // memo fields of 1 to 16 bytes
    std::vector<NumberWindow> numberWindows_;
    RecordScreen screen_;
};
