#include "dbf/ExtendedCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbf/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

namespace dbf {

// The bit casts and the masks below take doubles and floats apart by their IEEE layout, so another
// representation must stop the build.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "IEEE 754 single and double are required");

namespace {

// ---- IEEE double fields ----
constexpr int kDblFracBits = 52;
constexpr int kDblBias = 1023;
constexpr int kDblMinExp = -1022;  // exponent of the smallest normal double
constexpr int kDblMaxExp = 1023;
constexpr std::uint64_t kDblFracMask = (std::uint64_t{1} << kDblFracBits) - 1;
constexpr std::uint64_t kDblHidden = std::uint64_t{1} << kDblFracBits;
constexpr std::uint64_t kDblExpMask = 0x7FF;
constexpr std::uint64_t kSignBit64 = std::uint64_t{1} << 63;
constexpr std::uint32_t kSingleExpBits = 0x7F800000u;

// ---- x87 extended fields ----
constexpr std::size_t kExt80SignExpOffset = kExtended80SignExpOffset;
constexpr std::uint16_t kExt80ExpMask = kExtended80ExpMask;
constexpr std::uint16_t kExt80SignBit = kExtended80SignBit;
constexpr int kExt80Bias = kExtended80Bias;
constexpr std::uint64_t kExt80IntegerBit = kExtended80IntegerBit;

// ---- six-byte real fields ----
constexpr unsigned kReal48ExpOffset = 0;
constexpr unsigned kReal48FracOffset = 1;
constexpr unsigned kReal48FracBytes = 5;
constexpr unsigned kReal48SignByte = 5;
constexpr std::uint8_t kReal48SignBit = 0x80;
constexpr int kReal48FracBits = 39;
constexpr int kReal48Bias = 129;
constexpr int kReal48MaxExp = 255;
constexpr std::uint64_t kReal48FracMask = (std::uint64_t{1} << kReal48FracBits) - 1;
constexpr int kReal48DroppedBits = kDblFracBits - kReal48FracBits;  // 13

// Beyond this many days v * kMsPerDay no longer fits a signed 64-bit integer.
constexpr double kMaxSplitDays = 1e11;

double DoubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
std::uint64_t BitsOfDouble(double d) { return std::bit_cast<std::uint64_t>(d); }

// The double nearest to (-1)^neg * m * 2^exp2 (half to even), an infinity
// when it is beyond the double range. m must not be 0.
double ComposeDouble(bool neg, std::uint64_t m, int exp2) {
    // Moves the leading 1 to bit 63 and lowers the exponent to match. For m = 1, exp2 = 0 this
    // gives lz = 63, e = 0 and, further down, a biased exponent of 1023, which is 1.0. A zero m
    // would give lz = 64, and a shift by the full width is undefined.
    const int lz = std::countl_zero(m);
    m <<= lz;
    exp2 -= lz;
    const int e = exp2 + 63;  // exponent of the leading bit
    const std::uint64_t sign = neg ? kSignBit64 : 0;
    const std::uint64_t inf = sign | (kDblExpMask << kDblFracBits);
    if (e > kDblMaxExp) return DoubleFromBits(inf);
    // Bits below the kept ones: 11 for a normal result, more for a subnormal.
    const int shift = e >= kDblMinExp ? 63 - kDblFracBits : 63 - kDblFracBits + (kDblMinExp - e);
    // Shifts of 64 and more are undefined on a 64-bit value, so they get branches of their own.
    // With e = -1074 the shift is 63 and keep is 1, the smallest subnormal; e = -1075 gives 64, a
    // value from half of that up to just below it; e = -1076 gives 65 and lies below half.
    std::uint64_t keep;
    bool roundUp;
    if (shift >= 65) {
        keep = 0;
        roundUp = false;  // below half of the smallest subnormal
    } else if (shift == 64) {
        keep = 0;
        roundUp = m > kSignBit64;  // exactly half rounds to the even 0
    } else {
        keep = m >> shift;
        const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        // On an exact tie the odd value goes up and the even one stays, so results match the
        // rounding of ordinary double arithmetic.
        roundUp = rest > half || (rest == half && (keep & 1));
    }
    if (roundUp) ++keep;
    if (e < kDblMinExp) {
        // A subnormal; a carry into bit 52 makes it the smallest normal, which
        // this bit pattern already is.
        return DoubleFromBits(sign | keep);
    }
    int biased = e + kDblBias;
    // Rounding up 53 one-bits carries to 2^53. Halving it brings the leading bit back to bit 52,
    // and the exponent takes up the factor of 2.
    if (keep == (kDblHidden << 1)) {
        keep >>= 1;
        ++biased;
    }
    // Tested again because that carry can lift an exponent of 1023 to 1024, which passed the first
    // range check.
    if (biased > kDblMaxExp + kDblBias) return DoubleFromBits(inf);
    return DoubleFromBits(sign | (static_cast<std::uint64_t>(biased) << kDblFracBits) | (keep & kDblFracMask));
}

// |x| of a finite non-zero double as m * 2^exp2 with the leading bit of m at
// bit 52 (subnormals normalised).
void SplitDouble(double x, std::uint64_t& m, int& exp2) {
    const std::uint64_t bits = BitsOfDouble(x);
    const int biased = static_cast<int>((bits >> kDblFracBits) & kDblExpMask);
    const std::uint64_t frac = bits & kDblFracMask;
    if (biased == 0) {
        // A subnormal has no hidden bit, so its highest set bit is moved up to bit 52. For the
        // smallest one, frac = 1, lz is 52, m is 2^52 and exp2 is -1126, which multiplies out to
        // 2^-1074. A zero has no such bit, so callers must handle it before the call.
        const int lz = std::countl_zero(frac) - (63 - kDblFracBits);
        m = frac << lz;
        exp2 = kDblMinExp - kDblFracBits - lz;
    } else {
        m = frac | kDblHidden;
        exp2 = biased - kDblBias - kDblFracBits;
    }
}

double DecodeExtended80(const std::uint8_t* p) {
    const std::uint64_t m = LoadU64(p);
    const std::uint16_t se = LoadU16(p + kExt80SignExpOffset);
    const bool neg = (se & kExt80SignBit) != 0;
    const int e = se & kExt80ExpMask;
    if (e == kExt80ExpMask) {
        // With the top exponent, just this one significand means infinity; any other, an all-zero
        // one included, is read as NaN.
        if (m == kExt80IntegerBit) return neg ? -std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Must come before the zero test: a zero significand under a non-zero exponent is an unnormal
    // too and gives NaN, not 0.
    if (e != 0 && (m & kExt80IntegerBit) == 0) return std::numeric_limits<double>::quiet_NaN();
    if (m == 0) return neg ? -0.0 : 0.0;
    // The extra 63 turns the significand from a fraction with its point after bit 63 into a whole
    // number: 1.0 has m = 2^63 and E = 16383, so exp2 is -63. Values too small for a double come
    // out of ComposeDouble as a zero with the sign kept.
    return ComposeDouble(neg, m, std::max(e, 1) - kExt80Bias - 63);
}

void EncodeExtended80(double x, std::uint8_t* p) {
    const bool neg = std::signbit(x);
    std::uint64_t m = 0;
    int biased = 0;
    // Every finite double fits exactly, as 53 bits go into 64 and the exponent range is wider, so
    // nothing is rounded and no range check is needed. 1.0 becomes m = 2^63 with biased 16383.
    // Zero skips the split and keeps m and biased at 0; its sign is still stored. The caller rules
    // out NaN and infinities.
    if (x != 0) {
        int exp2;
        SplitDouble(x, m, exp2);
        m <<= 63 - kDblFracBits;
        biased = exp2 + kDblFracBits + kExt80Bias;
    }
    StoreU64(p, m);
    StoreU16(p + kExt80SignExpOffset,
             static_cast<std::uint16_t>(biased | (neg ? kExt80SignBit : 0)));
}

double DecodeReal48(const std::uint8_t* p) {
    const int e = p[kReal48ExpOffset];
    if (e == 0) return 0.0;
    // The mask removes the sign, which shares the last byte with the top fraction bits.
    const std::uint64_t f = LoadUN(p + kReal48FracOffset, kReal48FracBytes) & kReal48FracMask;
    const bool neg = (p[kReal48SignByte] & kReal48SignBit) != 0;
    // Every six-byte real is a normal double: exponents -128..126, 40 bits.
    const std::uint64_t biased = static_cast<std::uint64_t>(e - kReal48Bias + kDblBias);
    return DoubleFromBits((neg ? kSignBit64 : 0) | (biased << kDblFracBits) | (f << kReal48DroppedBits));
}

// False when |x| rounds to 2^127 or more; out is then untouched.
bool TryEncodeReal48(double x, std::array<std::uint8_t, kReal48Size>& out) {
    // Built in a zeroed local array, so a refusal leaves out alone, while zeros and values too
    // small for the format become six zero bytes. The format has no negative zero, so -0.0 loses
    // its sign.
    std::array<std::uint8_t, kReal48Size> b{};
    if (x != 0) {
        std::uint64_t m;
        int exp2;
        SplitDouble(x, m, exp2);
        // Keep the leading 1 and 39 fraction bits; a highest dropped bit of 1
        // adds one unit in the last kept place (half up in magnitude).
        std::uint64_t keep = m >> kReal48DroppedBits;
        // Ties go away from zero here, unlike the half-to-even rule of ComposeDouble.
        if ((m >> (kReal48DroppedBits - 1)) & 1) ++keep;
        int e = exp2 + kDblFracBits;  // binary exponent of the leading bit
        // The kept part has 40 bits; if all are 1, rounding up gives 2^40, which is halved to 2^39
        // with the exponent one higher.
        if (keep >> (kReal48FracBits + 1)) {
            keep >>= 1;
            ++e;
        }
        const int biased = e + kReal48Bias;
        // Checked after the carry, since rounding alone can push a value just below 2^127 over the
        // limit: e = 127 gives biased 256, which does not fit the exponent byte.
        if (biased > kReal48MaxExp) return false;
        if (biased > 0) {
            b[kReal48ExpOffset] = static_cast<std::uint8_t>(biased);
            StoreUN(b.data() + kReal48FracOffset, keep & kReal48FracMask, kReal48FracBytes);
            // Must follow the fraction store, which writes this same byte and would clear the
            // sign.
            if (std::signbit(x)) b[kReal48SignByte] |= kReal48SignBit;
        }
    }
    out = b;
    return true;
}

std::string ShortestText(double v) {
    // The shortest round-trip form of a double takes at most 24 characters, so the result needs no
    // error check.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string GeneralText(double v, int precision) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

std::string InvalidNumberText(double v) {
    // Yields "#nan", "#inf" or "#-inf". The finite case serves DateTimeText, whose value may be a
    // proper number but no calendar date.
    std::string t(1, kInvalidValueMark);
    if (std::isnan(v)) return t + "nan";
    if (std::isinf(v)) return t + (v < 0 ? "-inf" : "inf");
    return t + ShortestText(v);
}

// Just space and tab count as blanks, so a line break or a 0x00 inside a text makes the readers
// reject it.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads exactly n digits at s[pos]; false when they are not there.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!IsDigit(s[pos + i])) return false;
        v = v * 10 + (s[pos + i] - '0');
    }
    out = v;
    return true;
}

// Reads 1 to maxN digits at s[pos], advancing pos.
bool SomeDigits(std::string_view s, std::size_t& pos, std::size_t maxN, int& out) {
    std::size_t n = 0;
    int v = 0;
    // Stops at maxN even when more digits follow; the callers detect the surplus by checking the
    // next character. With at most 8 digits, v cannot overflow an int.
    while (pos + n < s.size() && n < maxN && IsDigit(s[pos + n])) {
        v = v * 10 + (s[pos + n] - '0');
        ++n;
    }
    if (n == 0) return false;
    pos += n;
    out = v;
    return true;
}

// A date at the start of s: YYYYMMDD or D.M.YYYY. On success pos is past it.
bool ReadDatePart(std::string_view s, std::size_t& pos, std::int64_t& day) {
    int y = 0, m = 0, d = 0;
    std::size_t p = 0;
    int first = 0;
    if (!SomeDigits(s, p, 8, first)) return false;
    // Eight digits can only be the compact form: 20240315 splits into 2024, 3 and 15. A shorter
    // run must be the day of the dotted form.
    if (p == 8) {
        y = first / 10000;
        m = first / 100 % 100;
        d = first % 100;
    } else {
        if (p > 2 || p >= s.size() || s[p] != '.') return false;
        d = first;
        ++p;
        if (!SomeDigits(s, p, 2, m) || p >= s.size() || s[p] != '.') return false;
        ++p;
        if (!Digits(s, p, 4, y)) return false;
        p += 4;
    }
    // The date must end at a blank or at the end of the text, which rejects a five-digit year such
    // as 1.2.20245 and a time attached without a blank.
    if (p < s.size() && !IsBlank(s[p])) return false;
    if (!plat::IsValidDate(y, m, d)) return false;
    day = plat::DayNumber(y, m, d);
    pos = p;
    return true;
}

// A time filling the rest of s: H:MM, H:MM:SS or H:MM:SS.fff.
bool ReadTimePart(std::string_view s, std::int64_t& ms) {
    std::size_t p = 0;
    int h = 0, mi = 0, sec = 0, frac = 0;
    if (!SomeDigits(s, p, 2, h) || p >= s.size() || s[p] != ':') return false;
    if (!Digits(s, p + 1, 2, mi)) return false;
    // Steps over the colon and two minute digits. Whatever remains must be consumed completely by
    // the optional parts below, or the text is refused.
    p += 3;
    if (p < s.size()) {
        if (s[p] != ':' || !Digits(s, p + 1, 2, sec)) return false;
        p += 3;
        if (p < s.size()) {
            if (s[p] != '.') return false;
            ++p;
            const std::size_t start = p;
            if (!SomeDigits(s, p, 3, frac) || p != s.size()) return false;
            // Scales the fraction to milliseconds by the number of digits read: ".5" is multiplied
            // twice and gives 500, ".05" once and gives 50.
            for (std::size_t n = p - start; n < 3; ++n) frac *= 10;
        }
    }
    if (h > 23 || mi > 59 || sec > 59) return false;
    // For example 1:02:03.5 gives 3723 seconds and thus 3723500.
    ms = ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + sec) * 1000 + frac;
    return true;
}

std::int64_t RoundHalfEven(double x) {
    // Floor also rounds towards minus infinity for negative values, so diff lies in 0..1 for both
    // signs: -2.5 has floor -3, which is odd, and goes to -2. The final cast relies on the caller
    // having limited the magnitude.
    const double fl = std::floor(x);
    const double diff = x - fl;
    double r = fl;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(fl, 2.0) != 0)) r = fl + 1;
    return static_cast<std::int64_t>(r);
}

}  // namespace

// ---- integers -----------------------------------------------------------

std::int64_t DecodeInteger(std::span<const std::uint8_t> bytes) {
    const unsigned n = static_cast<unsigned>(std::min(bytes.size(), kMaxIntegerSize));
    // There is no sign extension: -1 stored in one byte reads back as 255. Just a full eight-byte
    // field returns negative numbers.
    return static_cast<std::int64_t>(LoadUN(bytes.data(), n));
}

void EncodeInteger(std::span<std::uint8_t> bytes, std::int64_t value) {
    const unsigned n = static_cast<unsigned>(std::min(bytes.size(), kMaxIntegerSize));
    // Higher bytes of value are dropped without a report, so 300 in a one-byte field is stored as
    // 44; a caller that must refuse such numbers has to compare first. Field bytes after the
    // eighth are not written.
    StoreUN(bytes.data(), static_cast<std::uint64_t>(value), n);
}

// ---- floating point -----------------------------------------------------

bool IsFloatSize(std::size_t size) {
    // The switches in DecodeFloat and EncodeFloat handle these same four sizes; a new format has
    // to be added in all three places.
    return size == kSingleSize || size == kReal48Size || size == kDoubleSize || size == kExtended80Size;
}

// The bits a double drops of a normal x87 significand, and the value at
// which they round the kept 53 bits up (when those are all ones, so odd).
constexpr int kExt80DroppedBits = 63 - kDblFracBits;
static_assert(kExtended80TopExponent == kExt80Bias + kDblMaxExp);
static_assert(kExtended80TopOverflow == (~std::uint64_t{0} << kExt80DroppedBits | std::uint64_t{1} << (kExt80DroppedBits - 1)));

bool IsFiniteFloat(std::span<const std::uint8_t> bytes) {
    switch (bytes.size()) {
        case kSingleSize: return (LoadU32(bytes.data()) & kSingleExpBits) != kSingleExpBits;
        case kReal48Size: return true;
        case kDoubleSize: return (LoadU64(bytes.data()) >> kDblFracBits & kDblExpMask) != kDblExpMask;
        case kExtended80Size: {
            const std::uint64_t m = LoadU64(bytes.data());
            const int e = LoadU16(bytes.data() + kExt80SignExpOffset) & kExt80ExpMask;
            if (e == 0) return true;
            if ((m & kExt80IntegerBit) == 0) return false;
            return e < kExtended80TopExponent || (e == kExtended80TopExponent && m < kExtended80TopOverflow);
        }
        default: return false;
    }
}

double DecodeFloat(std::span<const std::uint8_t> bytes) {
    switch (bytes.size()) {
        case kSingleSize: return std::bit_cast<float>(LoadU32(bytes.data()));
        case kReal48Size: return DecodeReal48(bytes.data());
        case kDoubleSize: return DoubleFromBits(LoadU64(bytes.data()));
        case kExtended80Size: return DecodeExtended80(bytes.data());
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

void EncodeFloat(std::span<std::uint8_t> bytes, double x) {
    // Comes first, so an unsupported size returns quietly even for a NaN or an infinity.
    if (!IsFloatSize(bytes.size())) return;
    if (std::isnan(x)) throw plat::InvalidOpError(plat::NanOperationMessage());
    // A lambda, so that the message text is built just when a store fails.
    const auto overflow = [&] {
        return plat::OverflowError(plat::FloatOverflowMessage(ShortestText(x), bytes.size()));
    };
    if (std::isinf(x)) throw overflow();
    switch (bytes.size()) {
        case kSingleSize: {
            const float f = static_cast<float>(x);
            // A finite double too large for a single turns into an infinity in the cast. Testing
            // before the store keeps the old field bytes.
            if (std::isinf(f)) throw overflow();
            StoreU32(bytes.data(), std::bit_cast<std::uint32_t>(f));
            break;
        }
        case kReal48Size: {
            std::array<std::uint8_t, kReal48Size> b;
            if (!TryEncodeReal48(x, b)) throw overflow();
            std::copy(b.begin(), b.end(), bytes.begin());
            break;
        }
        case kDoubleSize: StoreU64(bytes.data(), BitsOfDouble(x)); break;
        case kExtended80Size: EncodeExtended80(x, bytes.data()); break;
    }
}

// ---- date-time ----------------------------------------------------------

bool SplitDateTime(double v, DayTime& out) {
    // The limit keeps the product below within 64 bits: 10^11 days are 8.64 * 10^18 ms, against a
    // maximum of about 9.22 * 10^18. NaN needs the separate finiteness test, because its
    // comparison with the limit is false.
    if (!std::isfinite(v) || std::fabs(v) >= kMaxSplitDays) return false;
    // Rounding precedes the split, so a time within half a millisecond of midnight moves on to the
    // next day with Ms = 0 instead of giving an Ms of 86400000.
    const std::int64_t total = RoundHalfEven(v * static_cast<double>(kMsPerDay));
    if (total >= 0) {
        out.Ms = total % kMsPerDay;
        out.Day = total / kMsPerDay + kDateTimeEpochDay;
    } else {
        // Both parts are taken from the magnitude. For v = -1.25 the total is -108000000, so Ms is
        // 21600000 (06:00) and Day is one before the epoch.
        out.Ms = (-total) % kMsPerDay;
        out.Day = kDateTimeEpochDay - (-total) / kMsPerDay;
    }
    return true;
}

double JoinDateTime(std::int64_t day, std::int64_t ms) {
    const double d = static_cast<double>(day - kDateTimeEpochDay);
    const double t = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
    // The time is a magnitude and moves away from the epoch: day -1 at 06:00 is -1 - 0.25 = -1.25.
    // On the epoch day itself it is added, so -0.25, once split, is joined as 0.25.
    return d < 0 ? d - t : d + t;
}

bool IsCalendarDay(std::int64_t day) { return day >= kFirstDayNumber && day <= kLastDayNumber; }
bool IsTimeOfDay(std::int64_t ms) { return ms >= 0 && ms < kMsPerDay; }

double DecodeDateTime(DateTimePart part, std::span<const std::uint8_t> bytes) {
    switch (part) {
        case DateTimePart::DateAndTime:
            if (bytes.size() < kDateTimeSize) return std::numeric_limits<double>::quiet_NaN();
            return DoubleFromBits(LoadU64(bytes.data()));
        case DateTimePart::Date:
            if (bytes.size() < kDayNumberSize) return std::numeric_limits<double>::quiet_NaN();
            // The stored number is signed and is widened before the subtraction, so the difference
            // cannot overflow 32 bits.
            return static_cast<double>(static_cast<std::int64_t>(static_cast<std::int32_t>(LoadU32(bytes.data()))) -
                                       kDateTimeEpochDay);
        case DateTimePart::Time:
            if (bytes.size() < kTimeMsSize) return std::numeric_limits<double>::quiet_NaN();
            return static_cast<double>(static_cast<std::int32_t>(LoadU32(bytes.data()))) /
                   static_cast<double>(kMsPerDay);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

bool EncodeDateTime(DateTimePart part, double v, std::span<std::uint8_t> bytes) {
    DayTime dt;
    // Done for all parts, so that a full date-time is also refused when it is not finite or too
    // large.
    if (!SplitDateTime(v, dt)) return false;
    switch (part) {
        case DateTimePart::DateAndTime:
            if (bytes.size() < kDateTimeSize) return false;
            // Stores v itself, not the rounded split, so fractions below a millisecond survive.
            StoreU64(bytes.data(), BitsOfDouble(v));
            return true;
        case DateTimePart::Date:
            // SplitDateTime accepts up to 10^11 days, far more than 32 bits hold, hence the range
            // test before narrowing.
            if (bytes.size() < kDayNumberSize || dt.Day < std::numeric_limits<std::int32_t>::min() ||
                dt.Day > std::numeric_limits<std::int32_t>::max())
                return false;
            StoreU32(bytes.data(), static_cast<std::uint32_t>(static_cast<std::int32_t>(dt.Day)));
            return true;
        case DateTimePart::Time:
            if (bytes.size() < kTimeMsSize) return false;
            StoreU32(bytes.data(), static_cast<std::uint32_t>(dt.Ms));
            return true;
    }
    return false;
}

// ---- texts of values ------------------------------------------------------

std::string IntegerText(std::int64_t v) { return std::to_string(v); }

std::string FloatText(double v, std::size_t size) {
    if (!std::isfinite(v)) return InvalidNumberText(v);
    double back;
    if (size == kSingleSize) {
        // Formatted as a float, since the widened double shows digits the field never had: a
        // stored 0.1 would read 0.10000000149011612.
        const float f = static_cast<float>(v);
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, f);
        std::string t(buf, r.ptr);
        // The reader goes through double before narrowing, which rounds twice. Comparing the bits
        // proves that this path restores the same single; otherwise the longer text of the double
        // is used.
        if (ReadNumber(t, back) && std::bit_cast<std::uint32_t>(static_cast<float>(back)) ==
                                       std::bit_cast<std::uint32_t>(f))
            return t;
        return ShortestText(v);
    }
    if (size == kReal48Size) {
        // The double's own shortest text always stores back exactly; when it is
        // long, the value is most likely a short decimal rounded to 40 bits.
        std::string t = ShortestText(v);
        constexpr std::size_t kShortEnough = 12;
        if (t.size() <= kShortEnough) return t;
        std::array<std::uint8_t, kReal48Size> want{}, got{};
        if (!TryEncodeReal48(v, want)) return t;
        // Tries 1 to 16 significant digits and takes the first text that stores as the same six
        // bytes, so a field filled from 0.1 reads "0.1" again.
        for (int precision = 1; precision < std::numeric_limits<double>::max_digits10; ++precision) {
            std::string c = GeneralText(v, precision);
            if (ReadNumber(c, back) && TryEncodeReal48(back, got) && got == want) return c;
        }
        return t;
    }
    return ShortestText(v);
}

std::string FixedText(double v, std::uint8_t dec) {
    if (!std::isfinite(v)) return InvalidNumberText(v);
    // 309 integer digits, the point, 255 decimals and the sign fit.
    char buf[640];
    // Rounds the exact binary value, so 1.005 with two decimals gives "1.00", the double being
    // slightly below 1.005. A minus sign stays when the digits round to zero: -0.001 gives
    // "-0.00".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, dec);
    return std::string(buf, r.ptr);
}

std::string DateText(std::int64_t dayNumber) {
    plat::Ymd ymd;
    // The range test runs first, so the calendar conversion is asked about valid day numbers
    // alone. Day 0 reads "#0".
    if (!IsCalendarDay(dayNumber) || !plat::DayNumberToYmd(dayNumber, ymd))
        return kInvalidValueMark + IntegerText(dayNumber);
    return plat::CompactDateText(ymd);
}

std::string TimeText(std::int64_t ms) {
    if (!IsTimeOfDay(ms)) return kInvalidValueMark + IntegerText(ms);
    return plat::TimeOfDayText(ms);
}

std::string DateTimeText(double v) {
    DayTime dt;
    if (!SplitDateTime(v, dt) || !IsCalendarDay(dt.Day)) return InvalidNumberText(v);
    std::string t = DateText(dt.Day);
    // Uses the rounded milliseconds, so a time that rounds to midnight shows as a bare date.
    if (dt.Ms) t += ' ' + TimeText(dt.Ms);
    return t;
}

std::string BoolText(bool b) { return std::string(1, b ? kTextTrue : kTextFalse); }

// ---- readers of texts -----------------------------------------------------

bool ReadNumber(std::string_view text, double& out) {
    const std::string_view s = TrimBlanks(text);
    // Copied into the form std::from_chars reads: no '+', a '.' point. The
    // longest text FixedText makes (309 digits, the point, 255 decimals and a
    // sign) fits.
    constexpr std::size_t kMaxNumberText = 1024;
    // Each character adds at most one to buf, so this length check is what bounds all the writes
    // below.
    if (s.empty() || s.size() > kMaxNumberText) return false;
    char buf[kMaxNumberText + 1];
    std::size_t n = 0, p = 0;
    bool neg = false;
    if (s[p] == '+' || s[p] == '-') {
        neg = s[p] == '-';
        if (neg) buf[n++] = '-';
        ++p;
    }
    bool digits = false, point = false;
    // Where the leading digit stands, for telling overflow from underflow.
    bool nonZero = false;
    // Leading zeros do not count: "0012.5" gives intDigits = 2, and "0.003" gives zerosAfterPoint
    // = 2.
    long long intDigits = 0, zerosAfterPoint = 0;
    for (; p < s.size(); ++p) {
        const char c = s[p];
        if (IsDigit(c)) {
            digits = true;
            if (!point) {
                if (nonZero || c != '0') ++intDigits;
            } else if (!nonZero && c == '0') {
                ++zerosAfterPoint;
            }
            if (c != '0') nonZero = true;
            buf[n++] = c;
        } else if ((c == '.' || c == ',') && !point) {
            // A comma is a decimal point, not a thousands separator. In "1,234.5" the second mark
            // ends the loop and, being no exponent letter, makes the text invalid.
            point = true;
            buf[n++] = '.';
        } else {
            break;
        }
    }
    if (!digits) return false;
    long long exponent = 0;
    if (p < s.size()) {
        if (s[p] != 'e' && s[p] != 'E') return false;
        buf[n++] = 'e';
        ++p;
        bool expNeg = false;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            expNeg = s[p] == '-';
            if (expNeg) buf[n++] = '-';
            ++p;
        }
        if (p >= s.size()) return false;
        for (; p < s.size(); ++p) {
            if (!IsDigit(s[p])) return false;
            buf[n++] = s[p];
            // Stops growing once it reaches 100000, which prevents overflow on long exponents. The
            // full digits are in buf for the conversion; this copy just decides between too large
            // and too small.
            if (exponent < 100000) exponent = exponent * 10 + (s[p] - '0');
        }
        if (expNeg) exponent = -exponent;
    }
    double v = 0;
    auto r = std::from_chars(buf, buf + n, v);
    if (r.ptr != buf + n) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Needed because std::from_chars reports both cases with the same error and leaves v
        // unset. "1e400" gives lead = 400 and an infinity; "0.001e-400" gives -3 - 400 = -403 and
        // zero.
        const long long lead = (intDigits > 0 ? intDigits - 1 : -zerosAfterPoint - 1) + exponent;
        const double big = std::numeric_limits<double>::infinity();
        v = lead > 0 ? big : 0.0;
        if (neg) v = -v;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = v;
    return true;
}

bool ReadInteger(std::string_view text, std::int64_t& out) {
    const std::string_view s = TrimBlanks(text);
    std::size_t p = 0;
    bool neg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        neg = s[p] == '-';
        ++p;
    }
    if (p >= s.size()) return false;
    // Accumulated negatively, so that the minimum fits.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; p < s.size(); ++p) {
        if (!IsDigit(s[p])) return false;
        const int d = s[p] - '0';
        // Tests whether v * 10 - d would pass the minimum, without computing it. Division
        // truncates towards zero, which makes the bound exact: at v = -922337203685477580 a digit
        // 8 is accepted and a 9 refused.
        if (v < (kMin + d) / 10) return false;
        v = v * 10 - d;
    }
    if (!neg) {
        // The minimum has no positive counterpart, so 9223372036854775808 is valid with a minus
        // sign alone.
        if (v == kMin) return false;
        v = -v;
    }
    out = v;
    return true;
}

bool ReadDateTime(std::string_view text, double& out) {
    std::string_view s = TrimBlanks(text);
    if (s.empty()) return false;
    std::int64_t day = kDateTimeEpochDay, ms = 0;
    std::size_t pos = 0;
    // A failed attempt leaves day at the epoch and s whole, so the text is then tried as a time:
    // "6:00" gives 0.25.
    const bool hasDate = ReadDatePart(s, pos, day);
    if (hasDate) s = TrimBlanks(s.substr(pos));
    // Nothing left after a date means midnight; anything else must be a complete time. "31.12.1899
    // 6:00" is one day after the epoch and gives 1.25.
    if (!s.empty() && !ReadTimePart(s, ms)) return false;
    out = JoinDateTime(day, ms);
    return true;
}

}  // namespace dbf
