// The shared rules for standard field texts: memo references, date parts,
// blanks, logicals and field names.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "dbf/FieldText.h"

using namespace dbf;

TEST(FieldText, MemoReferences) {
    struct Case {
        std::string text;
        std::uint32_t block;
    };
    const Case cases[] = {
        {"         7", 7},         {"7", 7},
        {"+12", 12},               {" \t+12\r\n", 12},
        {"0000000042", 42},        {"4294967295", 4294967295u},
        {"4294967296", 0},         {"99999999999999999999", 0},
        {"", 0},                   {"          ", 0},
        {"+", 0},                  {"-5", 0},
        {"1 2", 0},                {"+ 5", 0},
        {"12a", 0},                {"0x10", 0},
        {std::string("15\0" "99", 5), 15},  // the text ends at the first 0x00
        {std::string("\0" "15", 3), 0},
        {"\x01\x1F" "8\x20", 8},   // 0x00-0x20 are blanks
        {"\x7F" "8", 0},
        {std::string("  \0" "5", 4), 0},   // blanks up to the 0x00: no reference
        {std::string("12 \0" "x", 5), 12},
        {std::string("1x\0" "5", 4), 0},
        {std::string("99999999999999999999999 \0", 25), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoBlockOf(c.text), c.block) << '"' << c.text << '"';
        // The one-pass reading: the text up to its 0x00, blank or not, and the block.
        const std::string_view text = std::string_view(c.text).substr(0, c.text.find('\0'));
        const MemoReference r = ReadMemoReference(c.text);
        EXPECT_EQ(r.textLen, text.size()) << '"' << c.text << '"';
        EXPECT_EQ(r.blank, IsBlankField(text)) << '"' << c.text << '"';
        EXPECT_EQ(r.block, c.block) << '"' << c.text << '"';
    }
}

// Random fields of spaces, digits, '+', blanks, 0x00, the bytes next to the
// digits and any other byte, of
// every width up to 20 (the word reading takes 8 to 16), against the rule
// read off the text step by step.
TEST(FieldText, MemoReferencesOfRandomFields) {
    const auto rule = [](std::string_view field) {
        const std::string_view text = field.substr(0, field.find('\0'));
        MemoReference r{text.size(), IsBlankField(text), 0};
        std::string_view s = TrimField(text);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        std::uint64_t v = 0;
        bool number = !s.empty();
        for (const char c : s) {
            number = number && IsDigit(c) && (v = v * 10 + static_cast<unsigned>(c - '0')) <= 0xFFFFFFFFu;
        }
        if (number) r.block = static_cast<std::uint32_t>(v);
        return r;
    };
    const std::string alphabet = std::string("      0123456789012345678901234567890+\t\x01\x7F-a/:") + '\0';
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        std::string field(rng() % 21, ' ');
        // Mostly right-aligned numbers, the shape of written references.
        const std::size_t digits = field.empty() ? 0 : rng() % (field.size() + 1);
        for (std::size_t k = field.size() - digits; k < field.size(); ++k) field[k] = static_cast<char>('0' + rng() % 10);
        for (int k = static_cast<int>(rng() % 3); k > 0 && !field.empty(); --k)
            field[rng() % field.size()] = rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
        const MemoReference want = rule(field), got = ReadMemoReference(field);
        ASSERT_EQ(got.textLen, want.textLen) << '"' << field << '"';
        ASSERT_EQ(got.blank, want.blank) << '"' << field << '"';
        ASSERT_EQ(got.block, want.block) << '"' << field << '"';
    }
}

TEST(FieldText, DateParts) {
    struct Case {
        const char* text;
        TextPart part;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"20240229", kDateYear, 2024}, {"20240229", kDateMonth, 2},      {"20240229", kDateDay, 29},
        {"  12 3 4", kDateYear, 12},   {"  12 3 4", kDateMonth, 3},
        {"-0010101", kDateYear, -1},   {"+9990101", kDateYear, 999},     {"1999+1-1", kDateMonth, 1},
        {"1999+1-1", kDateDay, -1},    {"    0101", kDateYear, std::nullopt},
        {"1999", kDateMonth, std::nullopt},                              {"199912", kDateDay, std::nullopt},
        {"1999123", kDateDay, 3},      {"19991", kDateMonth, 1},         {"1999 -", kDateMonth, std::nullopt},
        {"19a91231", kDateYear, std::nullopt},                           {"", kDateYear, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DatePartOf(c.text, c.part), c.value) << '"' << c.text << '"' << c.part.start;
}

TEST(FieldText, BlanksLogicalsAndNames) {
    EXPECT_EQ(TrimField(std::string("\0 \x20" "a b\t\x1F", 8)), "a b");
    EXPECT_EQ(TrimField("\x21" "a"), "\x21" "a");
    EXPECT_TRUE(IsBlankField(""));
    EXPECT_TRUE(IsBlankField(std::string(" \0\x20\x01", 4)));
    EXPECT_FALSE(IsBlankField("  ."));

    for (const char* t : {"1", "T", "Y", "t", "y", "Yes"}) EXPECT_TRUE(TextIsTrue(t)) << t;
    for (const char* t : {"", "F", "N", "0", " T", "?"}) EXPECT_FALSE(TextIsTrue(t)) << t;

    EXPECT_EQ(UpperFieldName("naMe_1z"), "NAME_1Z");
    EXPECT_EQ(UpperFieldName("\xE0\xEF"), "\xE0\xEF");  // only ASCII letters change
}
