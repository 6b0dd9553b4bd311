// StrToFloatDot, RepeatStr, TimeMs and the retry clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dbf/NumberText.h"
#include "dbf/RetryClock.h"
#include "platform/Clock.h"

using namespace dbf;

TEST(NumberText, StrToFloatDotCases) {
    struct Case {
        const char* text;
        double value;
    };
    // Either a point or a comma serves as the decimal mark, but only one mark may appear, so
    // "1,234.5" gives 0. Spaces around the number are accepted, tabs are not. Malformed text and
    // exponents out of range also give 0, so the result alone can't tell them from a real "0".
    const Case cases[] = {
        {"12.5", 12.5},     {"12,5", 12.5},     {"   12.50", 12.5}, {" -3.25 ", -3.25}, {"+7", 7},
        {"0", 0},           {"1e3", 1000},      {"1.5E-2", 0.015},  {"-2,5e+1", -25},   {"12.", 12},
        {".5", 0.5},        {",5", 0.5},        {"007", 7},         {"1234567890123", 1234567890123.0},
        {"1,234.5", 0},     {"1.2.3", 0},       {"1,,2", 0},        {"abc", 0},         {"", 0},
        {"   ", 0},         {".", 0},           {"-", 0},           {"+", 0},           {"1e", 0},
        {"1e+", 0},         {"1 2", 0},         {"- 1", 0},         {"0x10", 0},        {"\t5", 0},
        {"5\t", 0},         {"1e999", 0},       {"1e-999", 0},      {"inf", 0},         {"nan", 0},
        {"12a", 0},         {"--1", 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(StrToFloatDot(c.text), c.value) << '"' << c.text << '"';
    // Compared exactly, because EXPECT_DOUBLE_EQ above tolerates a difference of up to 4 ULPs.
    EXPECT_EQ(StrToFloatDot("0.1"), 0.1);  // correctly rounded
}

TEST(NumberText, RepeatStr) {
    EXPECT_EQ(RepeatStr("ab", 3), "ababab");
    EXPECT_EQ(RepeatStr("ab", 0), "");
    EXPECT_EQ(RepeatStr("", 9), "");
    EXPECT_EQ(RepeatStr("-", 65535).size(), 65535u);
}

TEST(NumberText, TimeMsIsTheTimeOfDay) {
    // Milliseconds from one time of day to a later one, across midnight.
    auto msBetween = [](std::uint32_t earlier, std::uint32_t later) {
        // With 86399990 earlier and 5 later, the second branch gives 86400000 - 86399990 + 5 = 15;
        // a plain unsigned subtraction would wrap to a huge value.
        return later >= earlier ? later - earlier : static_cast<std::uint32_t>(plat::kMsPerDay) - earlier + later;
    };
    // The order of the three readings matters: a and b bracket t, so no fixed tolerance is needed.
    const std::uint32_t a = plat::TimeOfDayMs();
    const std::uint32_t t = TimeMs();
    const std::uint32_t b = plat::TimeOfDayMs();
    EXPECT_LT(t, plat::kMsPerDay);
    // t lies between the two readings (across midnight the readings wrap)
    EXPECT_LE(msBetween(a, t), msBetween(a, b));
}

TEST(RetryClock, CountsTheTimeSpent) {
    const RetryClock c;
    const std::uint64_t first = c.Elapsed();
    plat::SleepMs(30);
    const std::uint64_t second = c.Elapsed();
    // Only a lower bound, since a sleep may overrun on a busy machine.
    EXPECT_GE(second, first + 30);
    EXPECT_GE(c.Elapsed(), second);
}
