// The content rules of the record checker and the rule of each field type.
// Texts are Windows 1251.
#pragma once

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
