// The content rules of the record checker and the rule of each field type.
// Texts are Windows 1251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The rules. Each returns 0 when the text passes, else the 1-based position
// of the first byte at fault.
std::uint32_t CheckText(std::string_view text);
std::uint32_t CheckDate(std::string_view text);
std::uint32_t CheckLogical(std::string_view text);
std::uint32_t CheckNumeric(std::string_view text, std::uint8_t dec);

// The rule of a field type letter, matched exactly (upper case only): C and
// M text, D date, L logical, N numeric, any other letter none.
enum class FieldRule : std::uint8_t { None, Text, Date, Logical, Numeric };
FieldRule RuleOf(char fieldType);
// The rule on a text; FieldRule::None passes every text.
std::uint32_t RunRule(FieldRule rule, std::string_view text, std::uint8_t dec);

// The text rule on a text that comes in pieces and loses the bytes trimmed()
// names at both ends before the rule: what CheckText gives on the whole text
// trimmed, without holding it. The first byte at fault is settled once a byte
// after it cannot be trimmed (a trimmable one, 0x00, may still turn out to
// lie in the trimmed end).
class TrimmedTextRule {
public:
    explicit TrimmedTextRule(bool (*trimmed)(char)) : trimmed_(trimmed) {}
    // The next piece; false once the result is settled (more pieces change nothing).
    bool Feed(std::string_view piece);
    // After the last piece: 0 when the trimmed text passes, else the 1-based
    // position of its first byte at fault.
    std::uint32_t Fault() const;

private:
    bool (*trimmed_)(char);
    bool started_ = false;      // past the trimmed start
    bool settled_ = false;
    std::uint64_t at_ = 0;      // index in the trimmed text of the next byte
    bool pending_ = false;      // a failing trimmable byte, at pendingAt_
    std::uint64_t pendingAt_ = 0;
    std::uint32_t fault_ = 0;
};
