// Binary encodings of the extended record layout and the texts of their
// values. Pure functions on byte spans; they know nothing of a table.
//
// Field storage of the extended record layout, at the field's offset, Size
// bytes (Size from the catalogue, TDBF_Fields.cpp; little-endian throughout):
//   type       Size        content
//   B, M       4           unsigned 32-bit first block of an extended memo chain, 0 = none
//   C          Len         text in the file's code page up to the first 0x00; 0x00 fill
//   P          Len + 1     byte 0: count n; bytes 1..n: characters XOR n; 0x00 fill
//   I, N dec=0 1..8        low bytes of a signed 64-bit two's-complement number,
//                          read back as an unsigned number
//   F, N dec>0 4           IEEE 754 single
//              6           six-byte real (below)
//              8           IEEE 754 double
//              10          x87 80-bit extended (below)
//   D          4           signed 32-bit day number, 1 January 0001 = day 1
//   T          4           signed 32-bit milliseconds since midnight
//   d          8           IEEE 754 double date-time (days since 30 December 1899)
//   L          1           0 = false, anything else true; true is stored as 1
//   other      Len         not interpreted
//
// Six-byte real:
//   offset size  content
//   0      1     exponent e, bias 129; e = 0 is the value 0 whatever follows
//   1      5     39-bit fraction f, least significant byte first, in every bit
//                but bit 7 of byte 5
//   5      bit 7 sign s
//   value = (-1)^s * (1 + f / 2^39) * 2^(e - 129)
//
// x87 80-bit extended:
//   offset size  content
//   0      8     64-bit significand m with an explicit integer bit (bit 63)
//   8      2     bits 0-14 exponent E, bias 16383; bit 15 sign
//   E = 0x7FFF: infinity (m = 2^63) or NaN; E = 0: denormal, read with E = 1;
//   1 <= E < 0x7FFF with bit 63 clear: unnormal, not a number.
//   value = (-1)^s * m / 2^63 * 2^(E - 16383)
//   Read as a double: finite for E = 0, and for bit 63 set with E below
//   16383 + 1024 but for E = 16383 + 1023 with m from 2^64 - 2^10 on, which
//   rounds (to 53 bits, half to even) up to 2^1024.
//
// Both are encoded and decoded on integers, so that they are exact whatever
// the compiler's long double is.
//
// Texts. The texts a read of such a field gives are made so that the store of
// the same type reads them back to the value they show, and so that valid
// dates, logicals and numbers look like those of the standard layout: a date
// is YYYYMMDD, a number with decimals has exactly that many after a '.'.
// Stored data that is no valid value (a day number outside 0001-9999, a time
// outside one day, NaN or an infinite float) reads as '#' followed by the raw
// number, a text that no date or number rule accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dbf/FieldText.h"
#include "platform/Clock.h"

namespace dbf {

using plat::kDateTimeEpochDay;
using plat::kFirstDayNumber;
using plat::kLastDayNumber;
using plat::kMsPerDay;
inline constexpr char kInvalidValueMark = '#';

inline constexpr std::size_t kSingleSize = 4;
inline constexpr std::size_t kReal48Size = 6;
inline constexpr std::size_t kDoubleSize = 8;
inline constexpr std::size_t kExtended80Size = 10;
inline constexpr std::size_t kDayNumberSize = 4;
inline constexpr std::size_t kTimeMsSize = 4;
inline constexpr std::size_t kDateTimeSize = 8;
inline constexpr std::size_t kMaxIntegerSize = 8;
// The x87 form's fields (the table above).
inline constexpr std::size_t kExtended80SignExpOffset = 8;
inline constexpr std::uint16_t kExtended80ExpMask = 0x7FFF;
inline constexpr std::uint16_t kExtended80SignBit = 0x8000;
inline constexpr int kExtended80Bias = 16383;
inline constexpr std::uint64_t kExtended80IntegerBit = std::uint64_t{1} << 63;
// The exponent of the largest double's binade, and the significand from
// which on a value of that exponent reads as an infinity.
inline constexpr std::uint16_t kExtended80TopExponent = kExtended80Bias + 1023;
inline constexpr std::uint64_t kExtended80TopOverflow = ~std::uint64_t{0} << 10;
inline constexpr std::size_t kMemoRefSize = 4;
inline constexpr std::size_t kLogicalSize = 1;
// The bytes a read text of this layout loses at both ends (after the code
// page's conversion).
constexpr bool IsTrimmedByte(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }
inline constexpr std::size_t kXorCountByte = 0;
inline constexpr std::size_t kXorTextStart = 1;
inline constexpr std::uint8_t kStoredTrue = 1;
inline constexpr std::uint8_t kStoredFalse = 0;

// ---- integers -----------------------------------------------------------
// The bytes (at most 8 are used) as an unsigned little-endian number, the
// missing high-order bytes zero, delivered as a signed 64-bit integer.
std::int64_t DecodeInteger(std::span<const std::uint8_t> bytes);
// The low bytes of value, least significant first.
void EncodeInteger(std::span<std::uint8_t> bytes, std::int64_t value);

// ---- floating point -----------------------------------------------------
// 4, 6, 8 or 10.
bool IsFloatSize(std::size_t size);
// The number held in 4, 6, 8 or 10 bytes, as a double. 10-byte values beyond
// the range of a double give an infinity, NaN patterns and unnormals a NaN;
// any other size gives a NaN.
double DecodeFloat(std::span<const std::uint8_t> bytes);
// Whether DecodeFloat gives a finite number, from the exponent bits (and the
// integer bit and significand of the 10-byte form) alone.
bool IsFiniteFloat(std::span<const std::uint8_t> bytes);
// Stores x in the format of bytes.size(). plat::OverflowError when x lies
// outside the format's range (also for infinities), plat::InvalidOpError for
// a NaN; the bytes are then left as they were. Other sizes write nothing.
void EncodeFloat(std::span<std::uint8_t> bytes, double x);

// ---- date-time ----------------------------------------------------------
struct DayTime {
    std::int64_t Day = 0;  // day number, 1 January 0001 = 1
    std::int64_t Ms = 0;   // milliseconds of the time of day, 0..86399999
};
// v rounded to whole milliseconds (half to even) and split: for v >= 0 the
// day is counted forward from the epoch, for v < 0 backward, the time of day
// being the fraction's magnitude. False for a v that is not finite or lies
// beyond 10^11 days.
bool SplitDateTime(double v, DayTime& out);
// The inverse of SplitDateTime for a day number and a time of day.
double JoinDateTime(std::int64_t day, std::int64_t ms);
// Day number and time of day inside the calendar (years 1..9999).
bool IsCalendarDay(std::int64_t day);
bool IsTimeOfDay(std::int64_t ms);

enum class DateTimePart { DateAndTime, Date, Time };
// The date-time held by a d (8 bytes), D (4 bytes, time 0) or T (4 bytes,
// date part zero) field.
double DecodeDateTime(DateTimePart part, std::span<const std::uint8_t> bytes);
// Stores v as the part says: the double, the day number (time dropped) or the
// milliseconds of its time of day. False, writing nothing, when v cannot be
// split or the field is shorter than the part's storage.
bool EncodeDateTime(DateTimePart part, double v, std::span<std::uint8_t> bytes);

// ---- texts of values ------------------------------------------------------
std::string IntegerText(std::int64_t v);
// The shortest text that the number reader turns back into the same bytes of
// a float field of that size.
std::string FloatText(double v, std::size_t size);
// v with exactly dec decimals after a '.', rounded to the nearest.
std::string FixedText(double v, std::uint8_t dec);
// YYYYMMDD.
std::string DateText(std::int64_t dayNumber);
// HH:MM:SS, with .zzz when the milliseconds are not 0.
std::string TimeText(std::int64_t ms);
// YYYYMMDD, with " HH:MM:SS[.zzz]" when the time is not midnight.
std::string DateTimeText(double v);
// "T" or "F".
std::string BoolText(bool b);

// ---- readers of texts -----------------------------------------------------
// A number: blanks around it, an optional sign, digits with at most one
// decimal point ('.' or ','), an optional exponent. A number beyond the double
// range reads as an infinity. False for any other text.
bool ReadNumber(std::string_view text, double& out);
// A signed 64-bit integer with blanks around it. False for any other text and
// for numbers outside the range.
bool ReadInteger(std::string_view text, std::int64_t& out);
// A date, a time, or a date followed by a time, with blanks around them.
// Dates: YYYYMMDD or D.M.YYYY; times: H:MM, H:MM:SS or H:MM:SS.fff. A text
// holding only a time gives the date part zero. False for any other text and
// for dates and times that do not exist.
bool ReadDateTime(std::string_view text, double& out);
// A logical's text is read by TextIsTrue (FieldText.h), as in the standard
// layout.

}  // namespace dbf
