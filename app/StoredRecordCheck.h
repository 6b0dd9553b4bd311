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
// With SSE2 a whole record is first classified 16 bytes at a time; fields
// whose bytes all fall in the classes that surely pass need no more work,
// the others go through the exact rule, which finds the position.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/CodePageTable.h"
#include "dbf/TDBF_Fields.h"

class StoredRecordCheck {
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

    // True when field i's text in text mode is its stored bytes converted
    // (every field in the catalogue but memo fields).
    bool HasStoredText(std::size_t i) const { return i < fields_.size() && fields_[i].storedText; }
    // Field i's text in text mode, for a field with HasStoredText.
    void StoredText(const std::uint8_t* record, std::size_t i, std::string& text) const;

private:
    enum class Kind : std::uint8_t { None, Text, Memo, Date, Logical, Numeric };
    struct Field {
        Kind kind = Kind::None;
        std::uint8_t dec = 0;
        std::size_t offset = 0;   // in the record buffer
        std::size_t avail = 0;    // bytes of the field inside the record buffer
        bool storedText = false;
    };
    enum ByteClass : std::uint8_t { kPass = 0, kFail = 1, kEnd = 2 };

    std::uint32_t TextFault(const std::uint8_t* p, std::size_t n) const;
    bool QuickCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                    std::bitset<256>& memoFields);
    void Classify(const std::uint8_t* record);
    std::uint32_t QuickNumericFault(const Field& f, const std::uint8_t* record) const;
    std::uint32_t QuickDateFault(const Field& f, const std::uint8_t* record) const;
    bool ExactCheck(const std::uint8_t* record, std::uint32_t* errPos, std::bitset<256>& faulty,
                    std::bitset<256>& memoFields) const;
    std::uint32_t ExactFault(const Field& f, const std::uint8_t* record, bool& memoText) const;
    void SetUpQuick();

    std::vector<Field> fields_;
    std::size_t bufferSize_;
    const dbf::ByteTable* conversion_;
    std::array<std::uint8_t, 256> textClass_{};
    std::array<bool, 256> logicalPass_{};

    // The quick classification (SSE2): bytes up to 0x1F, 0x7F and the span
    // [highFirst_, highFirst_ + highSpan_] hold every byte that fails or ends
    // a text; only fields of up to 64 bytes are classified for N and D.
    bool quick_ = false;
    std::uint8_t highFirst_ = 0, highSpan_ = 0;
    std::size_t chunks_ = 0;              // 16-byte pieces of the buffer
    std::vector<std::uint8_t> numberChunk_;  // the piece holds bytes of a classified N or D field
    std::vector<std::uint64_t> textMask_;    // bits of the bytes of C fields
    std::vector<std::size_t> textFields_, numericFields_, dateFields_, logicalFields_, memoFields_;
    // The classes of one record, one bit per byte (with a spare word).
    std::vector<std::uint64_t> flagged_, digits_, spaces_, minus_, points_;
};
