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
    EXPECT_EQ(StrToFloatDot("0.1"), 0.1);  // correctly rounded
}

TEST(NumberText, RepeatStr) {
    EXPECT_EQ(RepeatStr("ab", 3), "ababab");
    EXPECT_EQ(RepeatStr("ab", 0), "");
    EXPECT_EQ(RepeatStr("", 9), "");
    EXPECT_EQ(RepeatStr("-", 65535).size(), 65535u);
}

TEST(NumberText, TimeMsIsTheTimeOfDay) {
    const std::uint32_t a = plat::TimeOfDayMs();
    const std::uint32_t t = TimeMs();
    const std::uint32_t b = plat::TimeOfDayMs();
    EXPECT_LT(t, RetryClock::kMsPerDay);
    // t lies between the two readings (across midnight the readings wrap)
    EXPECT_LE(RetryClock::MsBetween(a, t), RetryClock::MsBetween(a, b));
}

TEST(RetryClock, StepsAcrossMidnight) {
    EXPECT_EQ(RetryClock::MsBetween(1000, 1500), 500u);
    EXPECT_EQ(RetryClock::MsBetween(1500, 1500), 0u);
    EXPECT_EQ(RetryClock::MsBetween(86399990, 5), 15u);
    EXPECT_EQ(RetryClock::MsBetween(86399999, 0), 1u);

    RetryClock c(86399000);
    EXPECT_EQ(c.Advance(86399500), 500u);
    EXPECT_EQ(c.Advance(200), 1200u);  // midnight passed
    EXPECT_EQ(c.Advance(1200), 2200u);
}

TEST(RetryClock, WaitsLongerThanADayStillAddUp) {
    RetryClock c(0);
    const std::uint32_t tenHours = 10u * 3600u * 1000u;
    std::uint64_t total = 0;
    for (std::uint32_t i = 1; i <= 3; ++i) total = c.Advance((i * tenHours) % RetryClock::kMsPerDay);
    EXPECT_EQ(total, 3ull * tenHours);
}
