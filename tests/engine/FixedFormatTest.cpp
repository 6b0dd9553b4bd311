// Fixed-point texts of numeric fields: FormatFixed, and the N-field text that
// ValueToText builds from it; IntPower and ZeroPad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "dbf/NumberText.h"
#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "support/TableBuilder.h"

using dbf::FormatFixed;
using dbf::TDBF_Data;
using plat::Variant;

namespace {

// A table object without a table: ValueToText reads no state.
struct NoTable {
    testsupport::TempDir dir;
    TDBF_Data table{dir.File("missing"), "r", 0, true, true};
};

std::uint16_t WidthWord(unsigned len, unsigned dec) { return static_cast<std::uint16_t>(len + 256 * dec); }

struct FixedCase {
    bool viaField;  // false: FormatFixed(width, dec, x); true: N field of Len width, Dec dec, given text
    unsigned width;
    unsigned dec;
    double x;
    const char* text;
    const char* expected;
};

// The formatter on its own, and the texts of N fields built with it.
const FixedCase kFixedCases[] = {
    {false, 5, 2, 2.999, "", "    2.99"},      // shown digits are truncated
    {false, 5, 2, 2.9996, "", "    3.00"},     // the dropped digit carries
    {false, 5, 2, 9.9999, "", "   10.00"},     // the carry widens the integer part
    {false, 6, 1, -12.5, "", "   -12.5"},
    {false, 5, 2, -0.5, "", "   -0.50"},      // minus sign before a zero integer part
    {false, 3, 2, 0.05, "", "  0.05"},
    {false, 1, 2, 0.29, "", "0.29"},          // 0.2899999... is absorbed by the extra digit
    {false, 3, 2, 0, "", "  0.00"},
    {false, 5, 0, 2.999, "", "    2"},
    {false, 5, 0, -2.999, "", "   -2"},
    {false, 2, 3, -0.99996, "", "-1.000"},    // carry from a negative zero integer part
    {false, 0, 1, -0.04, "", "0.0"},          // rounds to zero digits: no minus sign
    {true, 8, 2, 0, "3.14159", "    3.14"},
    {true, 8, 2, 0, "-0.5", "   -0.50"},
    {true, 8, 2, 0, "-0.001", "    0.00"},
    {true, 8, 2, 0, "2.999", "    2.99"},
    {true, 8, 2, 0, "2.9996", "    3.00"},
    {true, 8, 2, 0, "9.9999", "   10.00"},
    {true, 8, 2, 0, "", "    0.00"},
    {true, 8, 2, 0, "        ", "    0.00"},
    {true, 8, 2, 0, "12a", "    0.00"},
    {true, 5, 0, 0, "42.9", "   42"},
    {true, 5, 0, 0, "-42.9", "  -42"},
    {true, 5, 2, 0, "123.45", "123.45"},       // wider than the field: the store keeps "123.4"
    {true, 10, 3, 0, "1.0005", "     1.000"},  // 1.000499999...: the extra digit rounds to 5 and is dropped
    {true, 10, 3, 0, "1.0015", "     1.001"},
    {true, 20, 0, 0, "-9223372036854775808", "-9223372036854775808"},
    // Dec not below Len: the integer part gets no width of its own.
    {true, 2, 2, 0, "0.05", "0.05"},
    {true, 3, 5, 0, "1.5", "1.50000"},
    // Dec above 17: decimals beyond the 17th are zeros.
    {false, 1, 20, 0.125, "", "0.12500000000000000000"},
    {false, 1, 19, 1.0 / 3.0, "", "0.3333333333333333100"},
};

TEST(FixedFormat, FormatterAndNumericFieldTexts) {
    NoTable t;
    for (const FixedCase& c : kFixedCases) {
        if (c.viaField) {
            EXPECT_EQ(t.table.ValueToText(Variant(c.text), 'N', WidthWord(c.width, c.dec)), c.expected)
                << "N(" << c.width << "," << c.dec << ") text '" << c.text << "'";
        } else {
            EXPECT_EQ(FormatFixed(static_cast<std::uint8_t>(c.width), static_cast<std::uint8_t>(c.dec), c.x),
                      c.expected)
                << "FormatFixed(" << c.width << ", " << c.dec << ", " << c.x << ")";
        }
    }
}

// The digits must be those of an 80-bit extended computation. Where long
// double is that format, compare with it directly over many values,
// including values just beside the halfway points of the dropped digit.
TEST(FixedFormat, DigitsEqualAnExtendedPrecisionComputation) {
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the 64-bit-mantissa extended format here";
    auto reference = [](unsigned dec, double x) {
        std::uint64_t limit = 1;
        for (unsigned k = 0; k < dec; ++k) limit *= 10;
        const long double p = static_cast<long double>(limit * 10);
        const auto i = static_cast<std::int64_t>(x);
        volatile long double g = std::fabs(static_cast<long double>(x) - static_cast<long double>(i)) * p;
        const auto rounded = static_cast<std::uint64_t>(std::nearbyint(static_cast<long double>(g)));
        std::uint64_t d = rounded / 10;
        std::int64_t ip = i;
        if (d >= limit) {
            d = 0;
            ip += x > 0 ? 1 : -1;
        }
        std::string frac = std::to_string(d);
        frac.insert(0, dec - frac.size(), '0');
        std::string head = (ip == 0 && x < 0 && d != 0) ? "-0" : std::to_string(ip);
        return head + "." + frac;
    };
    std::mt19937_64 rng(20240115);
    std::uniform_real_distribution<double> magnitude(-7, 12);
    int checked = 0;
    for (int n = 0; n < 20000; ++n) {
        const unsigned dec = 1 + static_cast<unsigned>(rng() % 17);
        double x = std::pow(10.0, magnitude(rng)) * ((rng() & 1) ? -1 : 1);
        if (n % 2 == 0) {
            // A decimal with dec + 1 digits ending in 5, and its neighbours.
            const double step = std::pow(10.0, -static_cast<double>(dec + 1));
            x = (std::trunc(x / step / 10) * 10 + 5) * step;
            if (n % 4 == 0) x = std::nextafter(x, (rng() & 1) ? 1e300 : -1e300);
        }
        if (!(std::fabs(x) < 9e18)) continue;
        ASSERT_EQ(FormatFixed(0, static_cast<std::uint8_t>(dec), x), reference(dec, x))
            << "dec " << dec << " x " << x;
        ++checked;
    }
    EXPECT_GT(checked, 10000);
}

TEST(FixedFormat, IntegerPartOutsideSigned64BitsIsAnInvalidOperation) {
    EXPECT_EQ(FormatFixed(0, 0, -9223372036854775808.0), "-9223372036854775808");
    EXPECT_EQ(FormatFixed(0, 1, 9223372036854774784.0), "9223372036854774784.0");  // the double below 2^63
    for (double x : {9223372036854775808.0, -9223372036854777856.0, 1e19, -1e300,
                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(FormatFixed(5, 2, x), plat::InvalidOpError) << x;
        EXPECT_THROW(FormatFixed(5, 0, x), plat::InvalidOpError) << x;
    }
}

TEST(FixedFormat, IntPowerWrapsAndZeroPadFillsToWidth) {
    EXPECT_EQ(dbf::IntPower(0, 10), 1);
    EXPECT_EQ(dbf::IntPower(0, 0), 1);
    EXPECT_EQ(dbf::IntPower(18, 10), 1000000000000000000LL);
    EXPECT_EQ(dbf::IntPower(3, -2), -8);
    // 10^19 mod 2^64, taken as signed
    EXPECT_EQ(dbf::IntPower(19, 10), static_cast<std::int64_t>(10000000000000000000ULL));
    EXPECT_EQ(dbf::IntPower(64, 2), 0);

    EXPECT_EQ(dbf::ZeroPad(4, 7), "0007");
    EXPECT_EQ(dbf::ZeroPad(2, 12), "12");
    EXPECT_EQ(dbf::ZeroPad(2, 123), "123");
    EXPECT_EQ(dbf::ZeroPad(0, 0), "0");
}

}  // namespace
