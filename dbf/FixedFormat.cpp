// Fixed-point number texts of numeric fields.
//
// FormatFixed shows Dec decimals of X: one digit more than shown is computed
// from the fraction of X scaled by 10 ** (Dec + 1) in extended precision (a
// 64-bit mantissa), rounded half-even to an integer and dropped, so that the
// representation error of the double is absorbed (0.29 is 0.28999...), while
// the shown digits themselves are truncated (2.999 with two decimals is 2.99).
//
// The scaled fraction is computed here in exact integer arithmetic rather
// than in long double, so that the digits are the same on compilers whose
// long double is only a double:
//   X = m * 2^e (m the 53-bit significand of the double);
//   frac = |X - trunc(X)| = f * 2^-k, f the low k bits of m, k = -e;
//   frac * P = (f * P) * 2^-k, with f * P an exact integer below 2^113;
//   (f * P) is rounded half-even to 64 significant bits (the product of an
//   extended-precision multiply), and that value rounded half-even to an
//   integer (the extended-to-integer store in the default rounding mode).
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "dbf/NumberText.h"
#include "platform/Errors.h"

namespace dbf {

namespace {

// Decimals beyond this many are written as zeros: 10 ** (Dec + 1) must fit
// a signed 64-bit integer, and a double carries no more decimal digits.
constexpr unsigned kMaxComputedDecimals = 17;
constexpr unsigned kDecimalBase = 10;
constexpr unsigned kMantissaBits = 64;  // extended-precision significand

// IEEE 754 double layout.
constexpr unsigned kDoubleFractionBits = 52;
constexpr std::uint64_t kDoubleFractionMask = (std::uint64_t{1} << kDoubleFractionBits) - 1;
constexpr unsigned kDoubleExponentMask = 0x7FF;
constexpr int kDoubleExponentBias = 1075;  // bias 1023 plus the 52 fraction bits
constexpr int kDoubleSubnormalExponent = -1074;

constexpr double kTwoTo63 = 9223372036854775808.0;

struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

// The full 128-bit product of two 64-bit numbers.
U128 Multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t low32 = 0xFFFFFFFFu;
    const std::uint64_t aLo = a & low32, aHi = a >> 32, bLo = b & low32, bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const std::uint64_t mid = (ll >> 32) + (lh & low32) + (hl & low32);
    U128 r;
    r.lo = (mid << 32) | (ll & low32);
    r.hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    return r;
}

// True when q (the quotient) must be rounded up for a remainder rem of a
// division by 2^bits (bits >= 1), round half to even.
bool RoundsUp(std::uint64_t q, std::uint64_t rem, unsigned bits) {
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    return rem > half || (rem == half && (q & 1) != 0);
}

// round(|x - trunc(x)| * p), p below 2^63, computed as described at the top.
std::uint64_t ScaledFraction(double x, std::uint64_t p) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const unsigned expField = static_cast<unsigned>(bits >> kDoubleFractionBits) & kDoubleExponentMask;
    std::uint64_t m = bits & kDoubleFractionMask;
    int e = kDoubleSubnormalExponent;
    if (expField != 0) {
        m |= std::uint64_t{1} << kDoubleFractionBits;
        e = static_cast<int>(expField) - kDoubleExponentBias;
    }
    if (e >= 0 || m == 0) return 0;  // an integer: no fraction
    const unsigned k = static_cast<unsigned>(-e);
    const std::uint64_t f = k > kDoubleFractionBits ? m : (m & ((std::uint64_t{1} << k) - 1));
    if (f == 0) return 0;

    // f * p rounded to a 64-bit significand: mant * 2^s.
    const U128 t = Multiply(f, p);
    const unsigned width = t.hi != 0 ? 64 + static_cast<unsigned>(std::bit_width(t.hi))
                                     : static_cast<unsigned>(std::bit_width(t.lo));
    std::uint64_t mant = t.lo;
    unsigned s = 0;
    if (width > kMantissaBits) {
        s = width - kMantissaBits;  // at most 49, as f * p < 2^113
        mant = (t.hi << (64 - s)) | (t.lo >> s);
        const std::uint64_t rem = t.lo & ((std::uint64_t{1} << s) - 1);
        if (RoundsUp(mant, rem, s)) {
            ++mant;
            if (mant == 0) {  // carried out of 64 bits: 2^64 = 2^63 * 2
                mant = std::uint64_t{1} << 63;
                ++s;
            }
        }
    }

    // mant * 2^(s - k) rounded half-even to an integer. The value is below
    // p, so s < k always holds; the other branch only guards the shift.
    if (s >= k) {
        const unsigned up = s - k;
        return up >= 64 ? 0 : mant << up;
    }
    const unsigned down = k - s;
    if (down > 64) return 0;  // below a quarter
    const std::uint64_t q = down == 64 ? 0 : mant >> down;
    const std::uint64_t rem = down == 64 ? mant : (mant & ((std::uint64_t{1} << down) - 1));
    return RoundsUp(q, rem, down) ? q + 1 : q;
}

std::string NumberForMessage(double x) {
    return std::to_string(x);
}

}  // namespace

std::string PadLeft(std::string text, std::size_t width, char fill) {
    if (text.size() < width) text.insert(0, width - text.size(), fill);
    return text;
}

std::string PadRight(std::string text, std::size_t width, char fill) {
    if (text.size() < width) text.append(width - text.size(), fill);
    return text;
}

std::int64_t IntPower(std::uint8_t count, std::int64_t base) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < count; ++i) r *= static_cast<std::uint64_t>(base);  // wraps
    return static_cast<std::int64_t>(r);
}

std::string ZeroPad(std::uint8_t width, std::int64_t value) {
    return PadLeft(std::to_string(value), width, '0');
}

std::string FormatFixed(std::uint8_t width, std::uint8_t dec, double x) {
    // The integer part must be a signed 64-bit number (NaN fails the test too).
    if (!(x >= -kTwoTo63 && x < kTwoTo63))
        throw plat::InvalidOpError(plat::IntegerPartMessage(NumberForMessage(x)));
    std::int64_t i = static_cast<std::int64_t>(x);  // truncated toward zero
    if (dec == 0) return PadLeft(std::to_string(i), width, ' ');

    const unsigned computed = dec < kMaxComputedDecimals ? dec : kMaxComputedDecimals;
    const auto p = static_cast<std::uint64_t>(IntPower(static_cast<std::uint8_t>(computed + 1), kDecimalBase));
    const std::uint64_t g = ScaledFraction(x, p);
    std::uint64_t d = g / kDecimalBase;
    if (d >= static_cast<std::uint64_t>(IntPower(static_cast<std::uint8_t>(computed), kDecimalBase))) {
        // The dropped digit rounded up to a whole unit of the integer part.
        d = 0;
        i += x > 0 ? 1 : -1;
    }

    std::string intText = (i == 0 && x < 0 && d != 0) ? std::string("-0") : std::to_string(i);
    std::string fraction = ZeroPad(static_cast<std::uint8_t>(computed), static_cast<std::int64_t>(d));
    fraction.append(dec - computed, '0');
    return PadLeft(std::move(intText), width, ' ') + "." + fraction;
}

}  // namespace dbf
