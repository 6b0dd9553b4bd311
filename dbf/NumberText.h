// Number texts of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbf {

// A number text with a '.' (or ',') decimal point to a number; 0 when the
// text is not a number.
double StrToFloatDot(const std::string& text);
// The text repeated count times.
std::string RepeatStr(const std::string& text, std::uint16_t count);
// Time of day in milliseconds since midnight.
std::uint32_t TimeMs();

// Fixed-point text of x: integer part right-aligned in width characters,
// dec decimals (one more digit rounded half-even, then dropped).
std::string FormatFixed(std::uint8_t width, std::uint8_t dec, double x);
// base ** count in wrapping 64-bit arithmetic; count 0 gives 1.
std::int64_t IntPower(std::uint8_t count, std::int64_t base);
// text with fill put in front of it, or after it, up to width characters.
std::string PadLeft(std::string text, std::size_t width, char fill = ' ');
std::string PadRight(std::string text, std::size_t width, char fill = ' ');
// Decimal text of value with '0' put in front up to width characters.
std::string ZeroPad(std::uint8_t width, std::int64_t value);

}  // namespace dbf
