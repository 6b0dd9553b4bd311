/*
 * Checks the calendar arithmetic and the text forms of Variant against fixed values. Day numbers
 * start at 1 for 1 January of year 1, while date-time doubles count days from 30 December 1899, so
 * the two scales differ by 693594. The Variant cases use the double scale: 36526 is 1 January
 * 2000, and the fraction is the time of day.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/Variant.h"

using namespace plat;

TEST(Clock, CalendarRules) {
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    EXPECT_FALSE(IsValidDate(2024, 2, 30));
    EXPECT_FALSE(IsValidDate(0, 1, 1));
    EXPECT_FALSE(IsValidDate(10000, 1, 1));
    EXPECT_TRUE(IsValidDate(9999, 12, 31));
    EXPECT_FALSE(IsValidDate(2020, 13, 1));
    EXPECT_FALSE(IsValidDate(2020, 4, 31));
}

TEST(Clock, DayNumbersAndDateTimes) {
    EXPECT_EQ(DayNumber(1, 1, 1), 1);
    EXPECT_EQ(DayNumber(1899, 12, 30), 693594);
    EXPECT_EQ(DayNumber(2000, 1, 1), 730120);
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    // Every day of a few centuries survives the round trip.
    for (std::int64_t n = DayNumber(1600, 1, 1); n < DayNumber(2400, 1, 1); n += 1) {
        Ymd d;
        // ASSERT stops at the first bad day; EXPECT could report some 292 thousand failures for
        // the 800 years.
        ASSERT_TRUE(DayNumberToYmd(n, d));
        ASSERT_EQ(DayNumber(d.year, d.month, d.day), n);
    }
    Ymd d{};
    EXPECT_TRUE(DayNumberToYmd(DayNumber(9999, 12, 31), d));
    EXPECT_EQ(d.year, 9999);
    EXPECT_FALSE(DayNumberToYmd(0, d));
    EXPECT_FALSE(DayNumberToYmd(DayNumber(9999, 12, 31) + 1, d));
    EXPECT_TRUE(DecodeDate(36526.75, d));
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20000101);
    // Flooring -0.5 gives -1, which is 29 December 1899; cutting toward zero would give the 30th.
    EXPECT_TRUE(DecodeDate(-0.5, d)) << "the day part is floored";
    EXPECT_EQ(d.day, 29);
    EXPECT_FALSE(DecodeDate(NAN, d));
    // The value fits no 64-bit integer, so it has to be refused before any conversion to a day
    // number.
    EXPECT_FALSE(DecodeDate(1e300, d));
}

TEST(Clock, InvalidDateNamesTheNumbers) {
    try {
        EncodeDate(2024, 2, 30);
        FAIL();
    } catch (const DateConversionError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("2024"), std::string::npos);
        EXPECT_NE(m.find("30"), std::string::npos);
    }
}

TEST(Clock, NowIsConsistentWithTodayAndTimeOfDay) {
    Ymd today = Today();
    double now = Now();
    Ymd d;
    ASSERT_TRUE(DecodeDate(now, d));
    // Today and Now read the clock separately, so midnight between them would give two different
    // dates.
    if (TimeOfDayMs() > 1000) {  // not right at midnight
        EXPECT_EQ(d.year, today.year);
        EXPECT_EQ(d.month, today.month);
        EXPECT_EQ(d.day, today.day);
    }
    EXPECT_LT(TimeOfDayMs(), 86400000u);
}

TEST(Variant, KindsAndTexts) {
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_EQ(Variant().ToText(), "");
    EXPECT_EQ(Variant("abc").ToText(), "abc");
    EXPECT_EQ(Variant::FromBool(true).ToText(), "T");
    EXPECT_EQ(Variant::FromBool(false).ToText(), "F");
    EXPECT_EQ(Variant::FromInt(-42).ToText(), "-42");
    // This value has no positive counterpart in 64 bits, so negating it before printing would
    // overflow.
    EXPECT_EQ(Variant::FromInt(INT64_MIN).ToText(), "-9223372036854775808");
    EXPECT_EQ(Variant::FromDouble(12.5).ToText(), "12.5");
    EXPECT_EQ(Variant::FromDouble(0.1).ToText(), "0.1");
    // Parsing the text back checks that it carries enough digits to restore the same double,
    // without fixing how many.
    EXPECT_EQ(std::stod(Variant::FromDouble(1.0 / 3).ToText()), 1.0 / 3);
    EXPECT_EQ(Variant::FromDateTime(36526).ToText(), "20000101");
    EXPECT_EQ(Variant::FromDateTime(36526.5).ToText(), "20000101 12:00:00");
    EXPECT_EQ(Variant::FromDateTime(36526.5 + 0.001 / 86400).ToText(), "20000101 12:00:00.001");
    EXPECT_EQ(Variant::FromDateTime(36526.0).Kind(), VarKind::DateTime);
}
