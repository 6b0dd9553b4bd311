// The screens held to the statements they accelerate, on every input up to a
// small size: the vector forms of the text screen's flagged bytes against
// screen::Flags for every byte value; the record screen's forms against the
// numeric, date and logical rules for every text of a field up to a few
// bytes and every decimal count; and the whole scan (record screen, quick
// field checks, exact rules) against the plain scan on a table that holds
// every such text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/ContentRules.h"
#include "check/scan/ByteScreen.h"
#include "check/scan/ClassKernels.h"
#include "check/scan/Isa.h"
#include "check/scan/RecordScreen.h"
#include "check/ReferenceScan.h"
#include "support/TableBuilder.h"

namespace {

using Kind = RecordScreen::Kind;
using Place = RecordScreen::FieldPlace;

// Every text of width bytes over the alphabet, in counting order.
std::vector<std::string> EveryText(std::string_view alphabet, std::size_t width) {
    std::vector<std::string> out(1, std::string());
    for (std::size_t k = 0; k < width; ++k) {
        std::vector<std::string> longer;
        longer.reserve(out.size() * alphabet.size());
        for (const std::string& t : out)
            for (char c : alphabet) longer.push_back(t + c);
        out = std::move(longer);
    }
    return out;
}

// The text a rule sees of a field's stored bytes: up to the first 0x00.
std::string_view Stored(const std::string& field) {
    return std::string_view(field.data(), std::min(field.size(), std::strlen(field.c_str())));
}

std::vector<screen::TextScreen> Screens() {
    return {screen::TextScreen{0x80, 0x3F, 0x80, 0x3F}, screen::kFlagEveryByte,   screen::TextScreen{0, 0, 0, 0},
            screen::TextScreen{0x83, 0x1C, 0xF2, 0x0A}, screen::TextScreen{0xF9, 0x10, 0x05, 0x02},
            screen::TextScreen{0x80, 0x27, 0xA9, 0x0E}};
}

TEST(TextScreenTest, FlaggedBytesAsStated) {
    for (const screen::TextScreen& s : Screens()) {
        SCOPED_TRACE(::testing::Message() << "spans " << int(s.highFirst) << "+" << int(s.highSpan) << ", "
                                          << int(s.high2First) << "+" << int(s.high2Span));
        std::array<std::uint8_t, 256> all{};
        for (unsigned b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
#if DBFCHECK_SSE2
        for (unsigned b = 0; b < 256; b += 16) {
            const unsigned bits = screen::Flagged(screen::Load(all.data() + b), s);
            for (unsigned k = 0; k < 16; ++k)
                EXPECT_EQ(((bits >> k) & 1u) != 0, screen::Flags(s, static_cast<std::uint8_t>(b + k))) << "byte " << b + k;
        }
#endif
#if DBFCHECK_AVX2
        if (isa::HasAvx2()) {
            // A block of 64 bytes of one the screen leaves, one byte changed
            // at each place: the block is flagged exactly when that byte is.
            unsigned left = 0;
            while (left < 256 && screen::Flags(s, static_cast<std::uint8_t>(left))) ++left;
            if (left == 256) continue;  // every byte flagged: nothing to compare a block with
            for (unsigned b = 0; b < 256; ++b)
                for (std::size_t at : {0u, 17u, 31u, 32u, 63u}) {
                    std::array<std::uint8_t, 64> block;
                    block.fill(static_cast<std::uint8_t>(left));
                    block[at] = static_cast<std::uint8_t>(b);
                    const std::size_t first = avx2::FirstFlaggedBlock(block.data(), block.size(), s);
                    EXPECT_EQ(first == 0, screen::Flags(s, static_cast<std::uint8_t>(b))) << "byte " << b << " at " << at;
                }
        }
#endif
    }
}

// The cover made from the text rule's own pass table flags every byte the
// rule fails, so a screen built on it can pass no faulty text.
TEST(TextScreenTest, CoverOfTheRuleFlagsEveryFailingByte) {
    std::array<bool, 256> pass{};
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        pass[b] = CheckText(std::string_view(&c, 1)) == 0;
    }
    screen::TextScreen cover;
    ASSERT_TRUE(screen::CoverFailing(pass, cover));
    for (unsigned b = 0; b < 256; ++b) {
        if (!pass[b]) {
            EXPECT_TRUE(screen::Flags(cover, static_cast<std::uint8_t>(b))) << "byte " << b;
        }
    }
    // Tab, line feed and carriage return pass the rule and are not flagged.
    for (std::uint8_t b : {screen::kTab, screen::kLineFeed, screen::kReturn}) {
        EXPECT_TRUE(pass[b]);
        EXPECT_FALSE(screen::Flags(cover, b));
    }
}

// The record screen of one field at offset 1 of records of 1 + len bytes,
// over every text: for each form (32-byte and 16-byte classes, 16-byte
// masks) the texts it passes, which must be exactly those of want.
class RecordScreenRules : public ::testing::Test {
protected:
    void TearDown() override {
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
    }

    template <class Want>
    void ExpectPasses(const Place& field, const std::vector<std::string>& texts, Want want) {
        std::array<bool, 256> logicalPass{};
        for (unsigned b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            logicalPass[b] = b == 0 || CheckLogical(std::string_view(&c, 1)) == 0;
        }
        const std::size_t recLen = 1 + field.len;
        RecordScreen s;
        const bool built = s.Build({field}, recLen, screen::TextScreen{0x80, 0x3F, 0x80, 0x3F}, logicalPass);
        if (!DBFCHECK_SSE2) {
            EXPECT_FALSE(built);
            return;
        }
        ASSERT_TRUE(built);
        std::vector<std::uint8_t> buffer(1, ' ');
        for (const std::string& t : texts) {
            buffer.push_back(' ');
            buffer.insert(buffer.end(), t.begin(), t.end());
        }
        buffer.resize(buffer.size() + RecordScreen::kSlack, ' ');
        for (const auto& [wide, classes] : {std::pair{true, true}, std::pair{false, true}, std::pair{false, false}}) {
            SCOPED_TRACE(wide ? "32-byte classes" : classes ? "16-byte classes" : "16-byte masks");
            RecordScreen::AllowWide(wide);
            RecordScreen::AllowClasses(classes);
            std::vector<std::uint32_t> suspects;
            s.Suspects(buffer.data() + 1, texts.size(), suspects);
            std::size_t next = 0, wrong = 0;
            for (std::size_t r = 0; r < texts.size() && wrong < 5; ++r) {
                const bool suspect = next < suspects.size() && suspects[next] == r;
                if (suspect) ++next;
                if (suspect == !want(texts[r])) continue;
                ++wrong;
                ADD_FAILURE() << "\"" << texts[r] << "\" (dec " << int(field.dec) << ") "
                              << (suspect ? "sent to the field checks" : "passed by the screen");
            }
        }
    }
};

// Bytes that matter to a number: space, minus, point, a digit, another
// byte, 0x00 (which ends the text).
const std::string kNumberBytes = std::string(" -.7x") + '\0';

// A number field passes the screen exactly when the numeric rule passes its
// text and the field holds no 0x00 and no '-' without a digit after it (such
// texts go to the field checks, which decide).
TEST_F(RecordScreenRules, EveryNumberText) {
    for (std::size_t len = 1; len <= 6; ++len) {
        const std::vector<std::string> texts = EveryText(kNumberBytes, len);
        for (unsigned dec = 0; dec <= len + 1; ++dec) {
            SCOPED_TRACE("N(" + std::to_string(len) + ", " + std::to_string(dec) + ")");
            const Place field{Kind::Numeric, 1, len, static_cast<std::uint8_t>(dec)};
            ExpectPasses(field, texts, [&](const std::string& t) {
                if (t.find('\0') != std::string::npos) return false;
                for (std::size_t k = 0; k < t.size(); ++k)
                    if (t[k] == '-' && (k + 1 == t.size() || t[k + 1] < '0' || t[k + 1] > '9')) return false;
                return CheckNumeric(t, static_cast<std::uint8_t>(dec)) == 0;
            });
        }
    }
}

// A date field passes the screen exactly when its first kDateDigits bytes
// are digits, or when it is exactly kDateDigits spaces; the date rule passes
// every such text.
TEST_F(RecordScreenRules, EveryDateText) {
    for (std::size_t len = 1; len <= 10; ++len) {
        SCOPED_TRACE("D(" + std::to_string(len) + ")");
        const std::vector<std::string> texts = EveryText(len <= 8 ? std::string(" 1x", 3) + '\0' : std::string(" 1x"), len);
        const Place field{Kind::Date, 1, len, 0};
        ExpectPasses(field, texts, [&](const std::string& t) {
            bool digits = t.size() >= kDateDigits, spaces = t.size() == kDateDigits;
            for (std::size_t k = 0; k < std::min(t.size(), kDateDigits); ++k) {
                digits = digits && t[k] >= '0' && t[k] <= '9';
                spaces = spaces && t[k] == ' ';
            }
            const bool screenPasses = digits || spaces;
            if (screenPasses) {
                EXPECT_EQ(CheckDate(Stored(t)), 0u) << "\"" << t << "\"";
            }
            return screenPasses;
        });
    }
}

// A logical field passes the screen exactly when its first byte is 0x00 (the
// empty text) or passes the logical rule, whatever follows.
TEST_F(RecordScreenRules, EveryLogicalByte) {
    for (std::size_t len : {1u, 3u}) {
        std::vector<std::string> texts;
        for (unsigned b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)) + std::string(len - 1, '?'));
        ExpectPasses(Place{Kind::Logical, 1, len, 0}, texts,
                     [](const std::string& t) { return CheckLogical(Stored(t)) == 0; });
    }
}

// The whole scan on a table whose number fields (widths 1 to 4, every
// decimal count up to the width and one more) and date fields (widths 1 to
// 8) take every text over their bytes, one record after another: the same
// entries and positions as the plain scan, under the three code page modes
// and both forms of the record screen; the table is left as it was.
TEST(ScanOnEveryText, NumbersAndDates) {
    testsupport::TableBuilder t;
    struct Column {
        std::vector<std::string> texts;
    };
    std::vector<Column> columns;
    for (std::size_t len = 1; len <= 4; ++len)
        for (unsigned dec = 0; dec <= len + 1; ++dec) {
            t.Field("N" + std::to_string(len) + std::to_string(dec), 'N', static_cast<std::uint8_t>(len),
                    static_cast<std::uint8_t>(dec));
            columns.push_back({EveryText(kNumberBytes, len)});
        }
    for (std::size_t len = 1; len <= 8; ++len) {
        t.Field("D" + std::to_string(len), 'D', static_cast<std::uint8_t>(len));
        columns.push_back({EveryText(len <= 6 ? std::string(" 1x", 3) + '\0' : std::string(" 1", 2) + '\0', len)});
    }
    std::size_t records = 0;
    for (const Column& c : columns) records = std::max(records, c.texts.size());
    for (std::size_t r = 0; r < records; ++r) {
        std::string bytes;
        for (const Column& c : columns) bytes += c.texts[r % c.texts.size()];
        t.RawRecord(bytes);
    }
    testsupport::TempDir dir;
    const std::string base = dir.File("every");
    t.Write(base + ".dbf");
    const std::string before = testsupport::ReadFileBytes(base + ".dbf");
    for (std::uint8_t cp : {0, 1, 2}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const checkertest::ScanResult want = checkertest::ReferenceScan(base, cp);
        EXPECT_FALSE(want.list.empty());
        checkertest::ExpectSameScan(want, checkertest::FastScan(base, cp));
        RecordScreen::AllowWide(false);
        checkertest::ExpectSameScan(want, checkertest::FastScan(base, cp));
        RecordScreen::AllowClasses(false);
        checkertest::ExpectSameScan(want, checkertest::FastScan(base, cp));
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(base + ".dbf"), before);
}

}  // namespace
