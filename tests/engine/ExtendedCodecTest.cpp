// The binary encodings of the extended layout and the texts of their values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dbf/ExtendedCodec.h"
#include "platform/Errors.h"

using namespace dbf;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Taking int lets the tables write 0x80 and above in braces without a narrowing error. Each value
// is then cut to its low byte.
Bytes Hex(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Comparing this text instead of the vectors makes a failed check print readable hex. Every byte
// is followed by a space, the last one too, so literals compared with it must end in a space. Two
// digits, the space and the NUL just fill buf.
std::string Show(const Bytes& b) {
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// The buffer's size chooses the format: 4, 6, 8 or 10 bytes. It is filled with 0xEE first, so that
// a byte EncodeFloat leaves unwritten shows up in the comparison.
Bytes Encoded(double x, std::size_t size) {
    Bytes b(size, 0xEE);
    EncodeFloat(b, x);
    return b;
}

// Comparing the bit patterns is needed because -0.0 == 0.0 holds for doubles, so a lost sign of
// zero would pass an ordinary comparison.
std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The same double, bit for bit (tells -0 from 0).
#define EXPECT_SAME_DOUBLE(a, b) EXPECT_EQ(Bits(a), Bits(b)) << (a) << " vs " << (b)

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// ---- six-byte real -------------------------------------------------------

TEST(Real48, EncodesExactlyWithHalfUpRounding) {
    const double p40 = std::ldexp(1.0, -40);  // half a unit in the last place at 1.0
    // This is the spacing of doubles between 1 and 2, so 1 + p40 - p52 and 1 + p40 + p52 are the
    // nearest doubles on either side of the halfway point.
    const double p52 = std::ldexp(1.0, -52);
    // Byte 0 is the exponent with 129 added, the top bit of the last byte is the sign, and the 39
    // fraction bits lie between them, low byte first. Thus -2.5 = -1.25 * 2^1 has exponent 130
    // (0x82), and the sign with the fraction 0.25 gives 0xA0.
    struct Case {
        double x;
        Bytes bytes;
    } cases[] = {
        {1.0, Hex({0x81, 0, 0, 0, 0, 0})},
        {-2.5, Hex({0x82, 0, 0, 0, 0, 0xA0})},
        {0.0, Hex({0, 0, 0, 0, 0, 0})},
        {-0.0, Hex({0, 0, 0, 0, 0, 0})},
        // exactly half a unit: up in magnitude, for both signs
        {1.0 + p40, Hex({0x81, 1, 0, 0, 0, 0})},
        {-(1.0 + p40), Hex({0x81, 1, 0, 0, 0, 0x80})},
        // below half: down; just above half: up
        {1.0 + p40 - p52, Hex({0x81, 0, 0, 0, 0, 0})},
        {1.0 + p40 + p52, Hex({0x81, 1, 0, 0, 0, 0})},
        // rounding carries into the exponent
        {2.0 - p40, Hex({0x82, 0, 0, 0, 0, 0})},
        // the largest value: (2 - 2^-39) * 2^126
        {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), Hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        // the smallest: 2^-128; a value just below it rounds up onto it
        {std::ldexp(1.0, -128), Hex({0x01, 0, 0, 0, 0, 0})},
        {std::ldexp(1.0 - std::ldexp(1.0, -53), -128), Hex({0x01, 0, 0, 0, 0, 0})},
        // below 2^-128 after rounding: all zero, the sign too
        {-std::ldexp(1.0, -129), Hex({0, 0, 0, 0, 0, 0})},
        {std::numeric_limits<double>::denorm_min(), Hex({0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Show(Encoded(c.x, 6)), Show(c.bytes));
    }
}

TEST(Real48, OverflowsAtTwoToThe127AndKeepsTheBytes) {
    // 2^127 would need exponent 127 + 129 = 256, which does not fit in one byte. The range must
    // therefore be checked after rounding: the third value is below 2^127 until rounding lifts it
    // there.
    const double tooBig[] = {std::ldexp(1.0, 127), -std::ldexp(1.0, 127),
                             std::ldexp(2.0 - std::ldexp(1.0, -40), 126),  // rounds up to 2^127
                             1e300, kInf};
    for (double x : tooBig) {
        SCOPED_TRACE(x);
        // The known fill shows that the exception comes before the first byte is written, so a
        // caller that catches it still has the old field contents.
        Bytes b(6, 0x5A);
        EXPECT_THROW(EncodeFloat(b, x), plat::OverflowError);
        EXPECT_EQ(b, Bytes(6, 0x5A));
    }
    Bytes b(6, 0x5A);
    // NaN raises a different exception from a value that is too large, so code that catches only
    // OverflowError does not handle it.
    EXPECT_THROW(EncodeFloat(b, std::nan("")), plat::InvalidOpError);
    EXPECT_EQ(b, Bytes(6, 0x5A));
}

TEST(Real48, DecodesEveryPatternExactly) {
    EXPECT_EQ(DecodeFloat(Hex({0x81, 0, 0, 0, 0, 0})), 1.0);
    EXPECT_EQ(DecodeFloat(Hex({0x82, 0, 0, 0, 0, 0xA0})), -2.5);
    // exponent 0 is zero whatever the other bytes hold
    EXPECT_SAME_DOUBLE(DecodeFloat(Hex({0, 0xFF, 0x12, 0x34, 0x56, 0xFF})), 0.0);
    // the fraction's lowest bit is 2^-39 of the leading one
    EXPECT_EQ(DecodeFloat(Hex({0x81, 1, 0, 0, 0, 0})), 1.0 + std::ldexp(1.0, -39));

    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937_64 rng(6);
    for (int i = 0; i < 20000; ++i) {
        Bytes b(6);
        std::uint64_t r = rng();
        // The comma keeps both steps in the loop body: store the low byte, then shift the next one
        // down. Six of the eight random bytes are used.
        for (auto& x : b) x = static_cast<std::uint8_t>(r), r >>= 8;
        // Exponent 0 has to be avoided because all such patterns decode to zero and encode as six
        // zero bytes, so the byte comparison at the end of the loop would fail.
        if (b[0] == 0) b[0] = 1;
        const double v = DecodeFloat(b);
        // (1 + f/2^39) * 2^(e-129), computed independently
        std::uint64_t f = 0;
        for (int k = 5; k >= 1; --k) f = (f << 8) | b[k];
        // Bytes 5 to 1 make 40 bits, the highest being the sign; the mask leaves the 39 fraction
        // bits. For a last byte of 0xA0 and zeros below, f is 2^37.
        f &= (std::uint64_t{1} << 39) - 1;
        // For exponent 0x82 and f = 2^37 this gives (1 + 0.25) * 2^1 = 2.5, and the sign bit then
        // makes it -2.5.
        const double want = std::ldexp(1.0 + std::ldexp(static_cast<double>(f), -39), b[0] - 129) *
                            ((b[5] & 0x80) ? -1 : 1);
        ASSERT_EQ(v, want) << Show(b);
        // The 40 significant bits fit in a double's 53, so decoding loses nothing and encoding
        // again must return the very same bytes.
        ASSERT_EQ(Encoded(v, 6), b) << Show(b);
    }
}

// ---- x87 extended ---------------------------------------------------------

TEST(Extended80, DecodesWithRoundingAndSpecialPatterns) {
    const double nan = std::nan("");
    struct Case {
        Bytes bytes;
        double want;
    } cases[] = {
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), 1.0},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}), -2.5},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0.0},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}), -0.0},
        // 11 dropped bits exactly half: to even (down here, up when odd)
        {Hex({0x00, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), 1.0},
        {Hex({0x00, 0x0C, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), 1.0 + std::ldexp(1.0, -51)},
        {Hex({0x01, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), 1.0 + std::ldexp(1.0, -52)},
        // all 64 bits set rounds up into the next power of two
        {Hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}), 2.0},
        // the double range's ends: 2^-1074 exactly, 2^1024 is beyond it
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}), std::numeric_limits<double>::denorm_min()},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x43}), kInf},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xC3}), -kInf},
        // the top binade of the double range: below 2^64 - 2^10 the
        // significand rounds to the largest double, from there on to 2^1024
        {Hex({0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}), std::numeric_limits<double>::max()},
        {Hex({0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}), kInf},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x43}), std::ldexp(1.0, 1023)},
        // far below the smallest double: zero
        {Hex({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0.0},
        // exponent 0 with the integer bit set (a pseudo-denormal): tiny, 0
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0}), 0.0},
        // infinity, NaN, pseudo-infinity and an unnormal
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}), kInf},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}), nan},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F}), nan},
        {Hex({0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}), nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.bytes));
        const double v = DecodeFloat(c.bytes);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(v)) << v;
        else
            EXPECT_SAME_DOUBLE(v, c.want);
        EXPECT_EQ(IsFiniteFloat(c.bytes), std::isfinite(c.want));
    }
}

TEST(FloatStorage, FinitenessFromTheBitsAsTheDecodedValueHasIt) {
    // Every sign and exponent of the 10-byte form with significands at the
    // edges (0, the integer bit alone or missing, around the top binade's
    // rounding point, all ones); the other sizes at their exponent's edges
    // and on random bits.
    const std::uint64_t kInt = std::uint64_t{1} << 63, kAll = ~std::uint64_t{0};
    const std::uint64_t significands[] = {0,    1,    kInt, kInt | 1, kAll >> 1, kExtended80TopOverflow - 1,
                                          kExtended80TopOverflow, kAll};
    std::size_t finite = 0, total = 0;
    for (unsigned se = 0; se <= 0xFFFF; ++se)
        for (std::uint64_t m : significands) {
            Bytes b(10);
            for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(m >> (8 * k));
            b[8] = static_cast<std::uint8_t>(se);
            b[9] = static_cast<std::uint8_t>(se >> 8);
            const bool want = std::isfinite(DecodeFloat(b));
            ASSERT_EQ(IsFiniteFloat(b), want) << Show(b);
            finite += want;
            ++total;
        }
    EXPECT_GT(finite, 0u);
    EXPECT_LT(finite, total);
    std::mt19937_64 rng(80);
    for (std::size_t size : {4, 6, 8, 10}) {
        for (int i = 0; i < 20000; ++i) {
            Bytes b(size);
            std::uint64_t r = rng();
            for (auto& x : b) x = static_cast<std::uint8_t>(r), r = r >> 8 | rng() << 56;
            // exponents all ones or near them in a third of the cases
            if (i % 3 == 0) b[size - 1] |= 0x7F;
            if (i % 3 == 0 && size != 6) b[size - 2] |= size == 4 ? 0x80 : size == 8 ? 0xF0 : 0xFF;
            ASSERT_EQ(IsFiniteFloat(b), std::isfinite(DecodeFloat(b))) << Show(b);
        }
    }
    // A size that is no float format holds no number.
    EXPECT_FALSE(IsFiniteFloat(Bytes(5, 0)));
}

TEST(Extended80, EveryDoubleEncodesAndDecodesExactly) {
    EXPECT_EQ(Show(Encoded(1.0, 10)), Show(Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})));
    EXPECT_EQ(Show(Encoded(-2.5, 10)), Show(Hex({0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0})));
    EXPECT_EQ(Show(Encoded(-0.0, 10)), Show(Hex({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})));
    // the smallest subnormal double becomes a normal extended number
    EXPECT_EQ(Show(Encoded(std::numeric_limits<double>::denorm_min(), 10)),
              Show(Hex({0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B})));

    std::mt19937_64 rng(10);
    for (int i = 0; i < 20000; ++i) {
        double d = std::bit_cast<double>(rng());
        // Random bits can form an infinity or a NaN, which EncodeFloat refuses with an exception,
        // so they are skipped here and checked after the loop.
        if (!std::isfinite(d)) continue;
        // The mask clears the eleven exponent bits and keeps sign and fraction. Random bits would
        // almost never give such a number, so every fourth round makes one on purpose.
        if (i % 4 == 0) d = std::bit_cast<double>(rng() & 0x800FFFFFFFFFFFFFu);  // subnormals
        // The ten-byte format has a 64-bit significand and a wider exponent than a double, so no
        // finite double is rounded on the way in, and the way back must restore each bit.
        ASSERT_EQ(Bits(DecodeFloat(Encoded(d, 10))), Bits(d)) << d;
    }
    Bytes b(10, 0x5A);
    // The format has patterns for infinity and NaN, and DecodeFloat reads them, yet EncodeFloat
    // refuses to write either. Reading and writing are therefore not symmetric for these values.
    EXPECT_THROW(EncodeFloat(b, -kInf), plat::OverflowError);
    EXPECT_THROW(EncodeFloat(b, std::nan("")), plat::InvalidOpError);
    EXPECT_EQ(b, Bytes(10, 0x5A));
}

// ---- single, double, integers ----------------------------------------------

TEST(IeeeFloat, SingleAndDoubleStorageAndOverflow) {
    EXPECT_EQ(Show(Encoded(1.5, 4)), "00 00 C0 3F ");
    EXPECT_EQ(Show(Encoded(36526.5, 8)), "00 00 00 00 D0 D5 E1 40 ");
    EXPECT_EQ(DecodeFloat(Hex({0, 0, 0xC0, 0x3F})), 1.5);
    // the largest single is stored; beyond it an overflow, bytes kept
    EXPECT_EQ(Show(Encoded(std::numeric_limits<float>::max(), 4)), "FF FF 7F 7F ");
    // 1e39 is an ordinary double but lies above the largest single, about 3.4e38, so narrowing it
    // must raise an overflow and not store an infinity.
    for (double x : {1e39, -1e39, kInf}) {
        Bytes b(4, 0x5A);
        EXPECT_THROW(EncodeFloat(b, x), plat::OverflowError) << x;
        EXPECT_EQ(b, Bytes(4, 0x5A));
    }
    Bytes d(8, 0x5A);
    EXPECT_THROW(EncodeFloat(d, kInf), plat::OverflowError);
    EXPECT_EQ(d, Bytes(8, 0x5A));
    // a size that is no float format is neither read nor written
    Bytes odd(5, 0x5A);
    EncodeFloat(odd, 1.0);
    EXPECT_EQ(odd, Bytes(5, 0x5A));
    EXPECT_TRUE(std::isnan(DecodeFloat(odd)));
}

TEST(Integer, LowBytesStoredReadAsUnsigned) {
    // The buffer's length decides how many low bytes are kept, and higher ones are dropped without
    // an error: 0x0102030405 in three bytes reads back as 0x030405. In two bytes -1 and 65535 are
    // the same FF FF and both read as 65535; only at eight bytes does the top bit become the sign
    // again.
    struct Case {
        std::int64_t value;
        Bytes stored;
        std::int64_t readBack;
    } cases[] = {
        {-1, Hex({0xFF, 0xFF}), 65535},
        {65535, Hex({0xFF, 0xFF}), 65535},
        {4294967295, Hex({0xFF, 0xFF, 0xFF, 0xFF}), 4294967295},
        {-1, Hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {0x0102030405, Hex({0x05, 0x04, 0x03}), 0x030405},
        {std::numeric_limits<std::int64_t>::min(), Hex({0, 0, 0, 0, 0, 0, 0, 0x80}),
         std::numeric_limits<std::int64_t>::min()},
        {-2, Hex({0xFE}), 254},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes b(c.stored.size(), 0x5A);
        EncodeInteger(b, c.value);
        EXPECT_EQ(Show(b), Show(c.stored));
        EXPECT_EQ(DecodeInteger(b), c.readBack);
    }
}

// ---- date-time -------------------------------------------------------------

TEST(DateTime, SplitAndJoin) {
    // The whole part, cut toward zero, is added to day 693594, and the size of the fraction gives
    // the time. So 36526.5 is day 730120 at 43200000 ms, and -1.25 is day 693594 - 1 with 0.25 *
    // 86400000 = 21600000 ms. Using floor would put -1.25 on the wrong day.
    struct Case {
        double v;
        std::int64_t day, ms;
    } cases[] = {
        {36526.5, 730120, 43200000},
        {36526.0, 730120, 0},
        {0.0, 693594, 0},
        {-1.25, 693593, 21600000},  // before the epoch the time counts forward too
        {-693593.0, 1, 0},
        {0.4 / 86400000, 693594, 0},  // rounded to the nearest millisecond
        {0.6 / 86400000, 693594, 1},
        {0.9999999999, 693595, 0},  // 23:59:59.99999 rounds into the next day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        DayTime dt;
        ASSERT_TRUE(SplitDateTime(c.v, dt));
        EXPECT_EQ(dt.Day, c.day);
        EXPECT_EQ(dt.Ms, c.ms);
    }
    DayTime dt;
    // NaN, infinity and values far outside the calendar are reported through the return value, not
    // an exception, so callers must test it before using the day and time.
    EXPECT_FALSE(SplitDateTime(std::nan(""), dt));
    EXPECT_FALSE(SplitDateTime(kInf, dt));
    EXPECT_FALSE(SplitDateTime(1e300, dt));

    // every whole millisecond of the calendar comes back from its date-time
    std::mt19937_64 rng(1899);
    for (int i = 0; i < 20000; ++i) {
        // Days run from 1 to kLastDayNumber and times from 0 to kMsPerDay - 1. Days before 693594
        // matter most: day 693593 at 21600000 ms has to join to -1.25, because -0.75 would split
        // into 18:00 on day 693594.
        const std::int64_t day = 1 + static_cast<std::int64_t>(rng() % kLastDayNumber);
        const std::int64_t ms = static_cast<std::int64_t>(rng() % kMsPerDay);
        ASSERT_TRUE(SplitDateTime(JoinDateTime(day, ms), dt));
        ASSERT_EQ(dt.Day, day) << ms;
        ASSERT_EQ(dt.Ms, ms) << day;
    }
}

TEST(DateTime, FieldParts) {
    // The buffer sizes follow the stored forms: a date is a four-byte day number, a time is four
    // bytes of milliseconds, and a date-time is an eight-byte double. DecodeInteger can therefore
    // read the first two directly.
    Bytes d(4), t(4), dt(8);
    ASSERT_TRUE(EncodeDateTime(DateTimePart::Date, 36526.5, d));
    ASSERT_TRUE(EncodeDateTime(DateTimePart::Time, 36526.5, t));
    ASSERT_TRUE(EncodeDateTime(DateTimePart::DateAndTime, 36526.5, dt));
    EXPECT_EQ(DecodeInteger(d), 730120);
    EXPECT_EQ(DecodeInteger(t), 43200000);
    EXPECT_EQ(Show(dt), "00 00 00 00 D0 D5 E1 40 ");
    EXPECT_EQ(DecodeDateTime(DateTimePart::Date, d), 36526.0);
    EXPECT_EQ(DecodeDateTime(DateTimePart::Time, t), 0.5);
    EXPECT_EQ(DecodeDateTime(DateTimePart::DateAndTime, dt), 36526.5);
    // negative day numbers and times decode without fault
    EXPECT_EQ(DecodeDateTime(DateTimePart::Date, Hex({0xFF, 0xFF, 0xFF, 0xFF})), -1.0 - kDateTimeEpochDay);
    // Four FF bytes count as -1 here, whereas DecodeInteger reads the same bytes as 4294967295.
    // Date and time fields are signed, integer fields of that width are not.
    EXPECT_EQ(DecodeDateTime(DateTimePart::Time, Hex({0xFF, 0xFF, 0xFF, 0xFF})), -1.0 / kMsPerDay);
    // a date-time that cannot be split writes nothing
    Bytes keep(8, 0x5A);
    EXPECT_FALSE(EncodeDateTime(DateTimePart::DateAndTime, std::nan(""), keep));
    EXPECT_FALSE(EncodeDateTime(DateTimePart::Date, 1e300, keep));
    EXPECT_EQ(keep, Bytes(8, 0x5A));
}

// ---- texts and their readers -------------------------------------------------

TEST(ValueText, FormsOfDatesTimesAndNumbers) {
    // Values without a proper form are shown as '#' and the raw number, which ReadNumber and
    // ReadDateTime refuse to read back. A time of midnight is left out of a date-time, and
    // milliseconds appear only when they are not zero. The second argument of FloatText is the
    // storage size: 0.1 kept in six bytes is no longer the double 0.1, yet at that size "0.1" is
    // enough to identify it.
    struct Case {
        std::string got, want;
    } cases[] = {
        {DateText(730120), "20000101"},
        {DateText(1), "00010101"},
        {DateText(kLastDayNumber), "99991231"},
        {DateText(0), "#0"},
        {DateText(-5), "#-5"},
        {DateText(kLastDayNumber + 1), "#3652060"},
        {TimeText(0), "00:00:00"},
        {TimeText(43200000), "12:00:00"},
        {TimeText(86399999), "23:59:59.999"},
        {TimeText(-1), "#-1"},
        {TimeText(kMsPerDay), "#86400000"},
        {DateTimeText(36526.5), "20000101 12:00:00"},
        {DateTimeText(36526.0), "20000101"},
        {DateTimeText(36526.0 + 1.0 / kMsPerDay), "20000101 00:00:00.001"},
        {DateTimeText(-1.25), "18991229 06:00:00"},
        {DateTimeText(std::nan("")), "#nan"},
        {DateTimeText(-kInf), "#-inf"},
        {DateTimeText(1e300), "#1e+300"},
        {DateTimeText(-693594.0), "#-693594"},  // day number 0
        {FixedText(3.14159, 2), "3.14"},
        {FixedText(2.999, 2), "3.00"},
        {FixedText(-0.001, 2), "-0.00"},
        {FixedText(1e20, 1), "100000000000000000000.0"},
        {FixedText(kInf, 2), "#inf"},
        {FixedText(std::nan(""), 2), "#nan"},
        {FloatText(static_cast<float>(0.1), 4), "0.1"},
        {FloatText(DecodeFloat(Encoded(0.1, 6)), 6), "0.1"},
        {FloatText(DecodeFloat(Encoded(123456.789, 6)), 6), "123456.789"},
        {FloatText(0.1, 8), "0.1"},
        {FloatText(-0.0, 8), "-0"},
        {FloatText(1e300, 10), "1e+300"},
        {FloatText(std::nan(""), 8), "#nan"},
        {IntegerText(-9223372036854775807 - 1), "-9223372036854775808"},
        {BoolText(true), "T"},
        {BoolText(false), "F"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ValueText, NumberReader) {
    // One comma may stand for the decimal point, so "12,5" is 12.5, but "1,234.5" is refused, not
    // taken as thousands. A number beyond the double range still succeeds and yields infinity; the
    // refusal comes later, when EncodeFloat raises the overflow.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12.5", true, 12.5},     {"12,5", true, 12.5},  {" -1e3 ", true, -1000},
        {"+4", true, 4},          {".5", true, 0.5},     {"5.", true, 5},
        {"1E-2", true, 0.01},     {"-0", true, -0.0},    {"1e400", true, kInf},
        {"-1e400", true, -kInf},  {"1e-400", true, 0.0}, {"0.000e99999", true, 0.0},
        {"", false, 0},           {"  ", false, 0},      {"1,234.5", false, 0},
        {"abc", false, 0},        {"1e", false, 0},      {"inf", false, 0},
        {"nan", false, 0},        {"1 2", false, 0},     {"--1", false, 0},
        {"#nan", false, 0},       {"0x10", false, 0},    {".", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value 99 is no expected result, so a reader that returns true without setting
        // v is caught. What v holds after a refusal is not checked.
        double v = 99;
        EXPECT_EQ(ReadNumber(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_SAME_DOUBLE(v, c.value);
        }
    }
    // long texts: correctly rounded, and a text of any length is safe
    double v;
    // These digits are the exact value of the double nearest to 0.1, so a reader that cut the text
    // short or rounded in steps could miss it.
    ASSERT_TRUE(ReadNumber("0.1000000000000000055511151231257827021181583404541015625", v));
    EXPECT_EQ(v, 0.1);
    // The text has a sign, 309 digits, the point and 255 decimals, 566 characters in all, and must
    // still be accepted.
    ASSERT_TRUE(ReadNumber(FixedText(-1.7e308, 255), v));  // the longest fixed text
    EXPECT_EQ(v, -1.7e308);
    // 5000 digits are refused outright, although the shorter "1e400", also beyond the range, reads
    // as infinity.
    EXPECT_FALSE(ReadNumber(std::string(5000, '9'), v));
}

TEST(ValueText, IntegerReader) {
    // A value outside 64 bits is refused and not clamped, unlike ReadNumber, which gives infinity.
    // The lowest value is written as a subtraction because 9223372036854775808 does not fit the
    // signed type before the minus is applied.
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"-1", true, -1},
        {" 42 ", true, 42},
        {"+7", true, 7},
        {"9223372036854775807", true, 9223372036854775807},
        {"-9223372036854775808", true, -9223372036854775807 - 1},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t v = 99;
        EXPECT_EQ(ReadInteger(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(ValueText, DateTimeReader) {
    // A date is eight digits or day.month.year with a four-digit year, and a time needs at least
    // hours and minutes. The fraction is a decimal one of up to three digits, so ".5" is 500 ms. A
    // time alone gives just the part of a day, so "12:00:00" is 0.5. Dates that do not exist, such
    // as 20000230, are refused and not moved into March.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"20000101", true, 36526},
        {" 20000101 ", true, 36526},
        {"01.01.2000", true, 36526},
        {"1.1.2000 12:00", true, 36526.5},
        {"20000101 12:00:00", true, 36526.5},
        {"20000101 00:00:00.5", true, 36526 + 500.0 / kMsPerDay},
        {"20000101 23:59:59.999", true, 36526 + 86399999.0 / kMsPerDay},
        {"12:00:00", true, 0.5},
        {"18991229 06:00:00", true, -1.25},
        {"00010101", true, -693593},
        {"99991231", true, 2958465},
        {"20000230", false, 0},
        {"00000101", false, 0},
        {"2000011", false, 0},
        {"200001011", false, 0},
        {"20000101x", false, 0},
        {"20000101 12", false, 0},
        {"24:00", false, 0},
        {"12:60", false, 0},
        {"12:00:60", false, 0},
        {"12:00:00.1234", false, 0},
        {"1.1.20", false, 0},
        {"#0", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = 99;
        EXPECT_EQ(ReadDateTime(c.text, v), c.ok);
        if (c.ok) {
            // The comparison is exact, so the reader has to arrive at the same double as the sum
            // in the table, not merely one close to it.
            EXPECT_EQ(v, c.value);
        }
    }
}

// Every text of a valid value is read back to the same stored bytes.
TEST(ValueText, FloatTextsStoreBackToTheSameBytes) {
    std::mt19937_64 rng(48);
    for (std::size_t size : {4u, 6u, 8u, 10u}) {
        SCOPED_TRACE(size);
        for (int i = 0; i < 20000; ++i) {
            Bytes b(size);
            std::uint64_t r = rng();
            if (size == 10) {
                // Random ten-byte patterns would often carry more significant bits than a double
                // keeps and could not come back unchanged, so the bytes are made from a random
                // double.
                const double d = std::bit_cast<double>(r);
                if (!std::isfinite(d)) continue;
                b = Encoded(d, 10);  // extended values that a double holds
            } else {
                for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<std::uint8_t>(r >> (8 * (k % 8)));
                // With exponent byte 0 the other bytes are ignored on decoding and become zero on
                // encoding, so such patterns cannot return to the same bytes.
                if (size == 6 && b[0] == 0) continue;
            }
            const double v = DecodeFloat(b);
            // Random four- and eight-byte patterns include infinities and NaNs, whose '#' texts
            // ReadNumber refuses.
            if (!std::isfinite(v)) continue;
            const std::string text = FloatText(v, size);
            double back;
            ASSERT_TRUE(ReadNumber(text, back)) << text;
            // The text passes through a double before it is narrowed to the field size, so this
            // also shows that rounding twice does not end on a neighbouring value.
            ASSERT_EQ(Show(Encoded(back, size)), Show(b)) << text;
        }
    }
}

// Decimal numbers stored in any float format show the same decimals again.
TEST(ValueText, FixedTextsOfDecimalValues) {
    std::mt19937_64 rng(2);
    for (std::size_t size : {4u, 6u, 8u, 10u}) {
        for (std::uint8_t dec : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " dec " << int(dec));
            // a single holds 7 significant digits, the others 12 or more
            const std::int64_t limit = size == 4 ? 1000000 : 100000000000;
            for (int i = 0; i < 3000; ++i) {
                // k counts units of the last decimal and runs from -limit to limit - 1. Building
                // the wanted text from its digits keeps floating-point rounding out of the
                // expected value.
                const std::int64_t k = static_cast<std::int64_t>(rng() % (2 * limit)) - limit;
                std::string want = std::to_string(k < 0 ? -k : k);
                // There must be at least one digit before the point: k = 5 with two decimals is
                // padded to "005" and becomes "0.05". The minus is added last so that it does not
                // count as a digit.
                if (want.size() <= dec) want.insert(0, dec + 1 - want.size(), '0');
                want.insert(want.size() - dec, ".");
                if (k < 0) want.insert(0, "-");
                double v;
                ASSERT_TRUE(ReadNumber(want, v));
                const Bytes b = Encoded(v, size);
                const std::string text = FixedText(DecodeFloat(b), dec);
                ASSERT_EQ(text, want);
                ASSERT_TRUE(ReadNumber(text, v));
                // Showing a field and storing its text again must not change the record, even
                // though the first narrowing to the field size may have rounded the value.
                ASSERT_EQ(Encoded(v, size), b) << text;
            }
        }
    }
}

TEST(ValueText, LogicalReading) {
    // The first character alone decides: 1, T or Y in either case. Blanks are not skipped, so " T"
    // is false, while the number readers accept " 42 " with blanks around it.
    for (const char* t : {"1", "T", "Y", "t", "y", "True", "yes"}) EXPECT_TRUE(TextIsTrue(t)) << t;
    for (const char* t : {"", "F", "N", "0", "f", "n", " T", "?", "#1"}) EXPECT_FALSE(TextIsTrue(t)) << t;
}
