// The content rules of the record checker and the rule of each field type.
// Texts are Windows 1251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "dbf/FieldText.h"

// The rules. Each returns 0 when the text passes, else the 1-based position
// of the first byte at fault.
std::uint32_t CheckText(std::string_view text);
std::uint32_t CheckDate(std::string_view text);
std::uint32_t CheckLogical(std::string_view text);
std::uint32_t CheckNumeric(std::string_view text, std::uint8_t dec);

// The constants the rules are stated with, for the screens that accelerate
// them (each screen checks its own form against the rule where it is built):
// the letters a logical field may start with, and the positions of a date
// that must be digits.
inline constexpr std::string_view kLogicalLetters = "FNTYfnty";
inline constexpr std::size_t kDateDigits = dbf::kDateTextLen;

// A 0-based index as the 1-based position a rule reports (ErrPos); one that
// does not fit 32 bits (a text of more than 4 GiB) is reported as the
// largest, still non-zero.
inline std::uint32_t PositionOf(std::size_t index0) {
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
    return index0 >= kMax ? static_cast<std::uint32_t>(kMax) : static_cast<std::uint32_t>(index0 + 1);
}

// The rule of a field type letter, matched exactly (upper case only): C and
// M text, D date, L logical, N numeric, any other letter none.
enum class FieldRule : std::uint8_t { None, Text, Date, Logical, Numeric };
FieldRule RuleOf(char fieldType);
// The rule on a text; FieldRule::None passes every text.
std::uint32_t RunRule(FieldRule rule, std::string_view text, std::uint8_t dec);

// The text rule on n bytes at p: the index of the first byte at fault, n
// when there is none.
std::size_t FirstTextFault(const unsigned char* p, std::size_t n);

// The text rule on a text that comes in pieces and loses the bytes trimmed()
// names at both ends before the rule: what CheckText gives on the whole text
// trimmed, without holding it. The first byte at fault is settled once a byte
// after it cannot be trimmed (a trimmable one, 0x00, may still turn out to
// lie in the trimmed end).
// first: where the text rule first fails in n bytes (FirstTextFault, or a
// screen that accelerates it).
class TrimmedTextRule {
public:
    using FirstFault = std::size_t (*)(const unsigned char* p, std::size_t n);
    explicit TrimmedTextRule(bool (*trimmed)(char), FirstFault first = FirstTextFault)
        : trimmed_(trimmed), first_(first) {}
    // The next piece; false once the result is settled (more pieces change nothing).
    bool Feed(std::string_view piece);
    // After the last piece: 0 when the trimmed text passes, else the 1-based
    // position of its first byte at fault.
    std::uint32_t Fault() const;

private:
    bool (*trimmed_)(char);
    FirstFault first_;
    bool started_ = false;      // past the trimmed start
    bool settled_ = false;
    std::uint64_t at_ = 0;      // index in the trimmed text of the next byte
    bool pending_ = false;      // a failing trimmable byte, at pendingAt_
    std::uint64_t pendingAt_ = 0;
    std::uint32_t fault_ = 0;
};
