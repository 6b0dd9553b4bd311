// Rules for the texts of standard-layout fields, shared by reading, storing
// and checking them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbf {

// Bytes 0x00-0x20 are the blanks that trimming removes around a field text.
inline constexpr unsigned char kLastBlank = 0x20;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsFieldBlank(char c) { return static_cast<unsigned char>(c) <= kLastBlank; }
// The text without the blanks at both ends.
std::string_view TrimField(std::string_view text);
// True for a text of blanks only (the empty text too).
bool IsBlankField(std::string_view text);

// The parts of a standard date text "YYYYMMDD": first character and length.
struct TextPart {
    std::size_t start;
    std::size_t len;
};
inline constexpr TextPart kDateYear{0, 4}, kDateMonth{4, 2}, kDateDay{6, 2};
inline constexpr std::size_t kDateTextLen = 8;
// A part of a date text, the characters of part that the text holds, read as
// leading spaces, an optional sign and at least one digit with nothing after
// them; nothing when the text holds none of the part or it is no such integer.
std::optional<int> DatePartOf(std::string_view text, TextPart part);

// The texts of the logical values.
inline constexpr char kTextTrue = 'T', kTextFalse = 'F';
// The logical reading of a text: true when its first character is one of
// 1 T Y t y.
bool TextIsTrue(std::string_view text);

// A field name as the program names it: its ASCII letters upper-cased.
std::string UpperFieldName(std::string name);

// The block number a standard memo field's text refers to, for reading and
// storing alike: the text up to its first 0x00, without the blanks around
// it, as an unsigned decimal number with an optional '+'; 0 (no memo) for an
// empty text, any other character, or a number beyond 32 bits.
std::uint32_t MemoBlockOf(std::string_view fieldText);

// A standard memo field's bytes read in one pass: the length of its text
// (up to the first 0x00), whether that text is blanks only (no reference:
// the field's own text stands), and the block number it refers to, as
// MemoBlockOf gives it.
struct MemoReference {
    std::size_t textLen = 0;
    bool blank = true;
    std::uint32_t block = 0;
};
MemoReference ReadMemoReference(std::string_view field);

}  // namespace dbf
