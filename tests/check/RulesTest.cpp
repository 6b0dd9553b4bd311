// The four content rules, as tables of cases. A position of 0 means the text
// passes; otherwise it is the 1-based position of the first byte at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/RecordChecker.h"

namespace {

struct Case {
    std::string text;
    std::uint32_t pos;
};

// Shows unprintable bytes as \xNN in failure messages.
std::string Show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return "\"" + out + "\"";
}

TEST(CheckTextTest, EveryByteValueAgainstTheAllowedSet) {
    // Allowed in Windows 1251: tab, LF, CR, printable ASCII, Ё, ё, №, А..я.
    struct Range {
        int lo, hi;
    };
    const std::vector<Range> allowed = {{0x09, 0x0A}, {0x0D, 0x0D}, {0x20, 0x7E},
                                        {0xA8, 0xA8}, {0xB8, 0xB9}, {0xC0, 0xFF}};
    for (int b = 0; b < 256; ++b) {
        bool ok = false;
        for (const Range& r : allowed) ok = ok || (b >= r.lo && b <= r.hi);
        const std::string text = std::string("ab") + static_cast<char>(b) + "cd";
        EXPECT_EQ(CheckText(text), ok ? 0u : 3u) << "byte " << b;
        // The same byte deep in a text long enough for loops over 16, 32 and
        // 64 bytes at a time, and in their tails.
        for (std::size_t at : {15u, 16u, 31u, 40u, 63u, 64u, 97u, 99u}) {
            std::string longText(100, '\xE0');
            longText[at] = static_cast<char>(b);
            EXPECT_EQ(CheckText(longText), ok ? 0u : at + 1) << "byte " << b << " at " << at;
        }
    }
}

TEST(CheckTextTest, Cases) {
    const std::vector<Case> cases = {
        {"", 0},
        {"Hello, world!", 0},
        {"\xA8\xEB\xEA\xE0 \xB9" "5", 0},      // "Ёлка №5"
        {"line one\r\nline\ttwo\n", 0},        // memo text with line breaks and tabs
        {"A\x7F", 2},
        {"\x01", 1},
        {"ok\x7F\x01", 3},                     // the first fault counts
        {"\xC0\xFF\xB0", 3},                   // 866 pseudo-graphics left unconverted
        {std::string("AB\0C", 4), 3},          // a NUL never comes from the engine, but fails
    };
    for (const Case& c : cases) EXPECT_EQ(CheckText(c.text), c.pos) << Show(c.text);
}

TEST(CheckTextTest, LongTextsAreTestedAtEveryPosition) {
    for (std::size_t at : {256u, 1000u, 70000u}) {
        std::string text(at + 10, 'x');
        text[at - 1] = '\x02';
        EXPECT_EQ(CheckText(text), at);
    }
    EXPECT_EQ(CheckText(std::string(5000, '\xE0')), 0u);
}

TEST(CheckDateTest, Cases) {
    const std::vector<Case> cases = {
        {"", 0},
        {"        ", 0},        // blank date
        {"20240115", 0},
        {"20201399", 0},        // no calendar check
        {"20200101xyz", 0},     // bytes after position 8 are not tested
        {"2020", 5},            // missing positions count as non-digits
        {"2020-01-01", 5},
        {"       1", 1},
        {"         ", 1},       // nine spaces are not the blank date
        {"2024011", 8},
        {"2024011x", 8},
        {"x", 1},
        {" 2024011", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckDate(c.text), c.pos) << Show(c.text);
}

TEST(CheckLogicalTest, Cases) {
    const std::vector<Case> cases = {
        {"", 0}, {"F", 0}, {"N", 0}, {"T", 0}, {"Y", 0}, {"f", 0}, {"n", 0}, {"t", 0}, {"y", 0},
        {"yes", 0},   // only the first byte is looked at
        {"T\x01", 0},
        {" ", 1}, {"?", 1}, {"1", 1}, {"0", 1}, {"x", 1}, {"\xD2", 1},  // Cyrillic Т
        {" T", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckLogical(c.text), c.pos) << Show(c.text);
}

TEST(CheckNumericTest, Cases) {
    struct NumCase {
        std::string text;
        std::uint8_t dec;
        std::uint32_t pos;
    };
    const std::vector<NumCase> cases = {
        // decimals 2
        {"   12.50", 2, 0},
        {"  -12.50", 2, 0},
        {"12.5", 2, 3},         // the point must be at length - 2 = 2
        {"1 2", 2, 2},
        {".5", 2, 1},           // no digit before the point
        {"--1", 2, 2},
        {"1-", 2, 2},
        {"1,5", 2, 2},
        {"- 5", 2, 0},          // spaces between minus and first digit
        {"        ", 2, 0},     // no digit at all
        {"12 ", 2, 3},          // trailing space after a digit
        {"12.3x", 2, 5},
        {"12..5", 2, 4},        // a second point
        {"12.34", 2, 0},
        {"-", 2, 0},
        {" - ", 2, 0},
        {"", 2, 0},
        {"+1", 2, 1},
        {"1e5", 2, 2},
        // decimals 0
        {"  12.", 0, 0},        // the point may be the last byte
        {"1.0", 0, 2},
        {"  123", 0, 0},
        // decimals beyond the length: no place for a point
        {"1.5", 5, 2},
        {"12", 3, 0},
        {".", 1, 1},
        // decimals 255 with a long text
        {std::string(300, '1') + "." + std::string(255, '9'), 255, 0},
    };
    for (const NumCase& c : cases)
        EXPECT_EQ(CheckNumeric(c.text, c.dec), c.pos) << Show(c.text) << " dec " << int(c.dec);
}

}  // namespace

// The text rule on a text in pieces, trimmed at both ends, against the rule on
// the whole trimmed text, for every way of cutting each text into pieces of
// one size; and a settled result says so at the piece that settles it.
TEST(TrimmedTextRuleTest, PiecesGiveWhatTheWholeTrimmedTextGives) {
    bool (*trimmable)(char) = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    auto trim = [&](const std::string& s) {
        std::size_t b = 0, e = s.size();
        while (b < e && trimmable(s[b])) ++b;
        while (e > b && trimmable(s[e - 1])) --e;
        return s.substr(b, e - b);
    };
    const std::string nul(1, '\0');
    const std::vector<std::string> texts = {
        "",
        nul + nul + nul,
        "abc",
        "  abc  ",
        nul + "abc" + nul + nul,
        "ab" + nul + "c",
        "ab" + nul + " \t" + nul + "\r\n",
        "ab" + nul + " \t" + nul + "x",
        "ab" + nul + nul + "\x01",
        " \x01" + nul,
        "abc\x7F" + std::string(40, 'z'),
        std::string(300, '\0') + "x" + std::string(300, '\0'),
        std::string(100, 'a') + "\x80" + nul,
        "\t\n\r " + std::string(50, 'q') + nul + std::string(50, ' ') + "\x9F",
    };
    for (const std::string& text : texts) {
        const std::uint32_t expected = CheckText(trim(text));
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{16}, std::size_t{17},
                                  text.size() + 1}) {
            SCOPED_TRACE(Show(text) + " in pieces of " + std::to_string(piece));
            TrimmedTextRule rule(trimmable);
            bool more = true;
            std::size_t fed = 0;
            for (; fed < text.size() && more; fed += piece) more = rule.Feed(std::string_view(text).substr(fed, piece));
            if (!more) {
                EXPECT_NE(rule.Fault(), 0u) << "settled only by a fault";
                // Whatever follows changes nothing.
                EXPECT_FALSE(rule.Feed("\x01zz"));
            }
            EXPECT_EQ(rule.Fault(), expected);
            // A trimmed text ends in a byte that stays: its fault is settled by then.
            EXPECT_EQ(more, expected == 0);
        }
    }
}
