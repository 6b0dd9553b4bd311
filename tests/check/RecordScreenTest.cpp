// The record screen's forms of the byte classes (from nibble tables, with a
// pair table for the neighbour rules; 32 bytes at a time with AVX2, in loops
// for groups of one, two to four and more vectors, and 16 at a time with
// SSSE3) must flag exactly the records the 16-byte form of the masks flags;
// the scan tests hold the forms against the field rules. Record layouts of
// every group shape, every byte value at every position of a clean record,
// pairs of bytes side by side in number and date fields, random records, and
// several text screens. The 32-byte form's flagged bytes lie on exactly its
// suspects, and a changed byte flags bytes of its own field only.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "check/scan/ByteScreen.h"
#include "check/scan/Isa.h"
#include "check/scan/RecordScreen.h"

namespace {

using Kind = RecordScreen::Kind;
using Place = RecordScreen::FieldPlace;

struct Layout {
    std::string name;
    std::size_t recLen;
    std::vector<Place> fields;
};

// Fields one after the other from offset 1; gap bytes between them are left
// without a rule.
Layout Lay(std::string name, std::size_t recLen, std::vector<Place> fields, std::size_t gap = 0) {
    std::size_t at = 1;
    for (Place& f : fields) {
        f.offset = at;
        at += f.len + gap;
    }
    EXPECT_LE(at - gap, recLen) << name;
    return Layout{std::move(name), recLen, std::move(fields)};
}

Place F(Kind kind, std::size_t len, std::uint8_t dec = 0) { return Place{kind, 0, len, dec}; }

std::vector<Layout> Layouts() {
    std::vector<Layout> out;
    // 16 bytes: two records a vector (C(7) + N(8,2)).
    out.push_back(Lay("narrow16", 16, {F(Kind::Text, 7), F(Kind::Numeric, 8, 2)}));
    // 32 bytes, one record a vector, every kind.
    out.push_back(Lay("kinds32", 32,
                      {F(Kind::Numeric, 5, 0), F(Kind::Date, 8), F(Kind::Logical, 1), F(Kind::Memo, 4),
                       F(Kind::Text, 3), F(Kind::Numeric, 6, 1)}));
    // 64 bytes: two vectors a group; a long date (digits only) and gaps.
    out.push_back(Lay("two64", 64,
                      {F(Kind::Date, 10), F(Kind::Numeric, 9, 4), F(Kind::Text, 12), F(Kind::Logical, 1),
                       F(Kind::Numeric, 1), F(Kind::Numeric, 3, 2)},
                      2));
    // 96 bytes, three vectors a record, the middle one without a rule.
    out.push_back(Lay("gap96", 96, {F(Kind::Numeric, 5, 1), F(Kind::Date, 8)}, 64));
    // 21 bytes: 32 records over 21 vectors, records across vector edges.
    out.push_back(Lay("odd21", 21, {F(Kind::Numeric, 12, 3), F(Kind::Date, 8)}));
    // 128 bytes of mixed fields: four vectors a record.
    out.push_back(Lay("mixed128", 128,
                      {F(Kind::Text, 40), F(Kind::Numeric, 10, 2), F(Kind::Date, 8), F(Kind::Logical, 1),
                       F(Kind::Text, 30), F(Kind::Numeric, 12, 0), F(Kind::Memo, 10), F(Kind::Numeric, 15, 4)}));
    // 241 bytes: twenty numbers of 12 with decimals, 32 records a group.
    {
        std::vector<Place> nums;
        for (int k = 0; k < 20; ++k) nums.push_back(F(Kind::Numeric, 12, static_cast<std::uint8_t>(1 + k % 4)));
        out.push_back(Lay("num241", 241, nums));
    }
    // 301 bytes, over 8 KiB a group: one record rounded up to 32 bytes; a
    // date too short for its digits (such records always go to the checks).
    out.push_back(Lay("long301", 301,
                      {F(Kind::Text, 200), F(Kind::Numeric, 20, 5), F(Kind::Date, 8), F(Kind::Logical, 1),
                       F(Kind::Numeric, 2, 1), F(Kind::Date, 3)},
                      3));
    return out;
}

// A record that passes every rule of the layout.
std::string CleanRecord(const Layout& l) {
    std::string r(l.recLen, 'x');
    r[0] = ' ';
    for (const Place& f : l.fields) {
        char* p = &r[f.offset];
        switch (f.kind) {
            case Kind::Text:
                for (std::size_t k = 0; k < f.len; ++k) p[k] = static_cast<char>(k % 3 == 0 ? ' ' : k % 3 == 1 ? 'a' + k % 26 : 0xE0 + k % 16);
                break;
            case Kind::Memo:
                for (std::size_t k = 0; k < f.len; ++k) p[k] = ' ';
                break;
            case Kind::Logical: p[0] = 'T'; break;
            case Kind::Date:
                for (std::size_t k = 0; k < f.len; ++k) p[k] = static_cast<char>('0' + (k + 1) % 10);
                break;
            case Kind::Numeric:
                for (std::size_t k = 0; k < f.len; ++k) p[k] = k < f.len / 3 ? ' ' : static_cast<char>('1' + k % 9);
                if (f.len >= 2 && f.len / 3 > 0) p[f.len / 3 - 1] = '-';
                if (f.dec > 0 && f.len > f.dec + 1u) p[f.len - f.dec - 1] = '.';
                break;
        }
    }
    return r;
}

// The screen of the text rule in Windows 1251: 0x80 to 0xBF flagged.
constexpr screen::TextScreen kScreen1251{0x80, 0x3F, 0x80, 0x3F};

struct Screens {
    screen::TextScreen text;
    const char* name;
};

std::vector<Screens> TextScreens() {
    // The code page 866 screen as the checker makes it: pseudographics and
    // the bytes above the Cyrillic letters fail.
    std::array<bool, 256> pass{};
    for (unsigned b = 0; b < 256; ++b) pass[b] = (b >= 0x20 && b != 0x7F && b < 0xB0) || (b >= 0xE0 && b < 0xF2);
    pass[0x09] = pass[0x0A] = pass[0x0D] = true;
    screen::TextScreen cp866;
    EXPECT_TRUE(screen::CoverFailing(pass, cp866));
    return {{kScreen1251, "1251"},
            {cp866, "cp866"},
            {screen::kFlagEveryByte, "every byte"},
            {screen::TextScreen{0, 0, 0, 0}, "low bytes only"},
            {screen::TextScreen{0x83, 0x1C, 0xF2, 0x0A}, "odd spans"},
            {screen::TextScreen{0xF9, 0x10, 0x05, 0x02}, "spans that wrap"}};
}

std::array<bool, 256> LogicalPass() {
    std::array<bool, 256> pass{};
    for (unsigned char c : std::string("FfNnTtYy")) pass[c] = true;
    return pass;
}

// The records in a buffer with the readable byte before them and the slack
// after (filled with fill).
std::vector<std::uint8_t> InBuffer(const std::string& records, std::uint8_t fill = 0x2E) {
    std::vector<std::uint8_t> buffer(1 + records.size() + RecordScreen::kSlack, fill);
    std::copy(records.begin(), records.end(), buffer.begin() + 1);
    return buffer;
}

// The suspects of count records in each form.
void ExpectSameSuspects(const RecordScreen& s, const std::string& records, std::size_t recLen, const char* what) {
    const std::size_t count = records.size() / recLen;
    const std::vector<std::uint8_t> buffer = InBuffer(records);
    auto suspects = [&](bool wide, bool classes) {
        RecordScreen::AllowWide(wide);
        RecordScreen::AllowClasses(classes);
        std::vector<std::uint32_t> out;
        s.Suspects(buffer.data() + 1, count, out);
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
        return out;
    };
    const std::vector<std::uint32_t> masks = suspects(false, false);
    ASSERT_EQ(suspects(true, true), masks) << what << " (32 bytes at a time)";
    ASSERT_EQ(suspects(false, true), masks) << what << " (16 bytes at a time)";
    // The flagged bytes, where the 32-byte form gives them: in order, inside
    // their records, and on exactly the suspects; records after the last
    // whole group come whole (and go to the field checks whole).
    if (!s.FlagsBytes()) return;
    std::vector<RecordScreen::Flag> flags;
    s.FlaggedBytes(buffer.data() + 1, count, flags);
    const std::size_t whole = count / s.GroupRecords() * s.GroupRecords();
    std::vector<std::uint32_t> flagged;
    for (std::size_t k = 0; k < flags.size(); ++k) {
        const RecordScreen::Flag& f = flags[k];
        ASSERT_LT(f.record, count) << what;
        ASSERT_EQ(f.offset == RecordScreen::kWholeRecord, f.record >= whole) << what;
        ASSERT_TRUE(f.offset < recLen || f.offset == RecordScreen::kWholeRecord) << what;
        if (k > 0) {
            const RecordScreen::Flag& e = flags[k - 1];
            ASSERT_TRUE(e.record < f.record || (e.record == f.record && e.offset < f.offset)) << what;
        }
        if (f.record < whole && (flagged.empty() || flagged.back() != f.record)) flagged.push_back(f.record);
    }
    std::vector<std::uint32_t> inGroups;
    for (std::uint32_t r : masks)
        if (r < whole) inGroups.push_back(r);
    ASSERT_EQ(flagged, inGroups) << what << " (flagged bytes)";
}

// The flags of each record: its flagged offsets.
std::vector<std::vector<std::uint32_t>> FlagsPerRecord(const RecordScreen& s, const std::string& records,
                                                       std::size_t recLen) {
    const std::size_t count = records.size() / recLen;
    const std::vector<std::uint8_t> buffer = InBuffer(records);
    std::vector<RecordScreen::Flag> flags;
    s.FlaggedBytes(buffer.data() + 1, count, flags);
    std::vector<std::vector<std::uint32_t>> out(count);
    for (const RecordScreen::Flag& f : flags)
        if (f.offset != RecordScreen::kWholeRecord) out[f.record].push_back(f.offset);
    return out;
}

// The screen of a layout; false in a build without vector instructions,
// where no screen is made (a failure elsewhere).
bool BuildOrSkip(RecordScreen& s, const Layout& l, screen::TextScreen text) {
    const bool built = s.Build(l.fields, l.recLen, text, LogicalPass());
#if DBFCHECK_SSE2
    EXPECT_TRUE(built) << l.name;
    return true;
#else
    EXPECT_FALSE(built) << l.name;
    return false;
#endif
}

bool HasClassForm() { return isa::HasSsse3(); }

class RecordScreenForms : public ::testing::Test {
protected:
    void TearDown() override {
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
    }
};

TEST_F(RecordScreenForms, EveryByteValueAtEveryPosition) {
    for (const Screens& ts : TextScreens()) {
        for (const Layout& l : Layouts()) {
            SCOPED_TRACE(l.name + " / " + ts.name);
            RecordScreen s;
            if (!BuildOrSkip(s, l, ts.text)) GTEST_SKIP() << "no record screen in this build";
            const std::string clean = CleanRecord(l);
            // Clean records pass (where the layout and text screen let any
            // record pass): otherwise the comparison below says little.
            std::string records;
            for (int k = 0; k < 97; ++k) records += clean;
            std::vector<std::uint32_t> none;
            const std::vector<std::uint8_t> buffer = InBuffer(records, 0);
            s.Suspects(buffer.data() + 1, 97, none);
            if (l.name != "long301" && std::string(ts.name) != "every byte") {
                EXPECT_TRUE(none.empty());
            }
            ExpectSameSuspects(s, records, l.recLen, "clean");

            // Record p * 256 + v holds v at p; an odd number of clean
            // records in front shifts them against the groups' edges.
            for (std::size_t lead : {0u, 3u}) {
                std::string all;
                for (std::size_t k = 0; k < lead; ++k) all += clean;
                for (std::size_t p = 0; p < l.recLen; ++p)
                    for (unsigned v = 0; v < 256; ++v) {
                        std::string r = clean;
                        r[p] = static_cast<char>(v);
                        all += r;
                    }
                ExpectSameSuspects(s, all, l.recLen, "one byte changed");
                // Where the clean record has no flag, a byte changed at p
                // flags bytes of p's field only (none outside every field).
                if (!s.FlagsBytes() || !none.empty()) continue;
                const auto flags = FlagsPerRecord(s, all, l.recLen);
                for (std::size_t p = 0; p < l.recLen; ++p) {
                    const Place* in = nullptr;
                    for (const Place& f : l.fields)
                        if (p >= f.offset && p < f.offset + f.len) in = &f;
                    for (unsigned v = 0; v < 256; ++v)
                        for (std::uint32_t at : flags[lead + p * 256 + v]) {
                            ASSERT_NE(in, nullptr) << "byte " << p << " = " << v << " flags byte " << at;
                            ASSERT_TRUE(at >= in->offset && at < in->offset + in->len)
                                << "byte " << p << " = " << v << " flags byte " << at;
                        }
                }
            }
        }
    }
}

TEST_F(RecordScreenForms, BytePairsInNumbersAndDates) {
    const std::string values = std::string("059 -.A/:,+") + '\0' + '\x1F' + '\x80' + '\xFF' + 'T';
    for (const Layout& l : Layouts()) {
        SCOPED_TRACE(l.name);
        RecordScreen s;
        if (!BuildOrSkip(s, l, kScreen1251)) GTEST_SKIP() << "no record screen in this build";
        const std::string clean = CleanRecord(l);
        std::string all;
        for (const Place& f : l.fields) {
            if (f.kind != Kind::Numeric && f.kind != Kind::Date) continue;
            // Pairs inside the field and across its edges.
            for (std::size_t k = 0; k + 1 < f.len + 2; ++k) {
                const std::size_t at = f.offset - 1 + k;
                if (at + 1 >= l.recLen) break;
                for (char a : values)
                    for (char b : values) {
                        std::string r = clean;
                        r[at] = a;
                        r[at + 1] = b;
                        all += r;
                    }
            }
            // Whole fields of the values' patterns: all blank, blanks then
            // digits, a minus or point at each place.
            for (char fill : values)
                for (std::size_t k = 0; k <= f.len; ++k) {
                    std::string r = clean;
                    for (std::size_t j = 0; j < f.len; ++j) r[f.offset + j] = j < k ? ' ' : '7';
                    if (k < f.len) r[f.offset + k] = fill;
                    all += r;
                }
        }
        ExpectSameSuspects(s, all, l.recLen, "pairs");
    }
}

TEST_F(RecordScreenForms, RandomAndDamagedRecords) {
    std::mt19937_64 rng(13);
    const std::string interesting = std::string("0123456789 -.TtFf?YyNn") + '\0' + '\x7F' + '\x1A' + '\xB0' + '\xF1';
    for (const Screens& ts : TextScreens()) {
        for (const Layout& l : Layouts()) {
            SCOPED_TRACE(l.name + " / " + ts.name);
            RecordScreen s;
            if (!BuildOrSkip(s, l, ts.text)) GTEST_SKIP() << "no record screen in this build";
            const std::string clean = CleanRecord(l);
            std::string all;
            for (int k = 0; k < 3000; ++k) {
                std::string r = clean;
                if (k % 10 == 0) {
                    for (char& c : r) c = static_cast<char>(rng());
                } else if (k % 3 != 0) {
                    const int changes = 1 + static_cast<int>(rng() % 3);
                    for (int j = 0; j < changes; ++j)
                        r[rng() % l.recLen] = interesting[rng() % interesting.size()];
                }
                all += r;
            }
            ExpectSameSuspects(s, all, l.recLen, "random");
            // Counts that end inside a group and short of four groups.
            for (std::size_t n : {1u, 2u, 5u, 7u, 33u})
                ExpectSameSuspects(s, all.substr(0, n * l.recLen), l.recLen, "short");
        }
    }
}

// Runs of a multiple of GroupRecords records go wholly through one form of
// the byte classes: the records of a span that is a multiple of 32 bytes, one
// record past 8 KiB; 1 for the form of the masks.
TEST_F(RecordScreenForms, GroupRecords) {
    const std::vector<std::pair<std::string, std::size_t>> want = {
        {"narrow16", 2}, {"kinds32", 1}, {"two64", 1}, {"gap96", 1}, {"odd21", 32}, {"mixed128", 1}, {"num241", 32}, {"long301", 1}};
    const std::vector<Layout> layouts = Layouts();
    for (std::size_t k = 0; k < layouts.size(); ++k) {
        const Layout& l = layouts[k];
        RecordScreen s;
        if (!BuildOrSkip(s, l, kScreen1251)) GTEST_SKIP() << "no record screen in this build";
        ASSERT_EQ(want[k].first, l.name);
        EXPECT_EQ(s.GroupRecords(), HasClassForm() ? want[k].second : 1u) << l.name;
        RecordScreen::AllowWide(false);
        EXPECT_EQ(s.GroupRecords(), HasClassForm() ? want[k].second : 1u) << l.name;
        RecordScreen::AllowClasses(false);
        EXPECT_EQ(s.GroupRecords(), 1u) << l.name;
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
    }
}

}  // namespace
