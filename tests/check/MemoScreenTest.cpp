// The memo screen's forms (nibble classes 32 and 16 bytes at a time, the
// text screen's pieces 32 and 16 bytes at a time, byte by byte) must all
// find the first byte that fails the text rule, exactly as a plain loop over
// the pass table does: for the rule's own tables of every code page mode,
// failing sets that need more classes than a byte holds (with and without a
// text screen that covers them), every byte value at every position of a
// clean text, random and damaged texts with 0x1A terminators anywhere, at
// every start and length around the vector widths. Each text lies in a heap
// block of exactly its size, so a read past either end shows under ASan.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check/ContentRules.h"
#include "check/scan/ByteScreen.h"
#include "check/scan/Isa.h"
#include "check/scan/MemoScreen.h"
#include "check/scan/RecordScreen.h"
#include "dbf/CodePageTable.h"
#include "dbf/DbfFormat.h"

namespace {

using Pass = std::array<bool, 256>;
using Form = MemoScreen::Form;

struct Table {
    std::string name;
    Pass pass{};
    bool withCover = true;  // give the text screen CoverFailing makes, where it makes one
};

// The memo rule's table as the checker makes it: the rule on each byte
// after the code page step.
Pass RulePass(std::uint8_t mode) {
    Pass pass{};
    for (unsigned b = 0; b < 256; ++b) {
        const char converted = static_cast<char>(dbf::ReadingTable(mode)[b]);
        pass[b] = CheckText(std::string_view(&converted, 1)) == 0;
    }
    return pass;
}

std::vector<Table> Tables() {
    std::vector<Table> out;
    out.push_back({"866 to 1251", RulePass(dbf::kCodePageDosToWin)});
    out.push_back({"1251 to 866", RulePass(dbf::kCodePageWinToDos)});
    out.push_back({"as is", RulePass(dbf::kCodePageAsIs)});
    Table noCover{"866 to 1251 without a text screen", RulePass(dbf::kCodePageDosToWin), false};
    out.push_back(noCover);
    Table terminator{"0x1A passes", RulePass(dbf::kCodePageDosToWin)};
    terminator.pass[dbf::kMemoTerminator] = true;
    out.push_back(terminator);
    // A diagonal over the high rows and the control bytes: ten patterns of
    // low nibbles, more than a byte of classes, and a text screen covers it.
    Table diagonal{"high diagonal"};
    diagonal.pass.fill(true);
    for (unsigned b = 0; b < 0x20; ++b) diagonal.pass[b] = b == 0x09 || b == 0x0A || b == 0x0D;
    for (unsigned row = 8; row < 16; ++row) diagonal.pass[row << 4 | row] = false;
    out.push_back(diagonal);
    // Sixteen patterns and printable bytes that fail: no text screen covers it.
    Table everyRow{"a byte of every row"};
    everyRow.pass.fill(true);
    for (unsigned row = 0; row < 16; ++row) everyRow.pass[row << 4 | (15 - row)] = false;
    out.push_back(everyRow);
    Table none{"every byte fails"};
    out.push_back(none);
    Table all{"every byte passes"};
    all.pass.fill(true);
    out.push_back(all);
    // A few random bytes fail (few patterns: the classes hold them).
    std::mt19937 rng(13);
    for (int k = 0; k < 3; ++k) {
        Table r{"random " + std::to_string(k)};
        r.pass.fill(true);
        for (int j = 0; j < 3 + 2 * k; ++j) r.pass[rng() % 256] = false;
        out.push_back(r);
    }
    return out;
}

std::size_t Plain(const std::uint8_t* p, std::size_t n, const Pass& pass) {
    for (std::size_t i = 0; i < n; ++i)
        if (!pass[p[i]]) return i;
    return n;
}

struct Allow {
    bool wide, classes;
};
constexpr std::array<Allow, 4> kAllows{{{true, true}, {false, true}, {true, false}, {false, false}}};

class MemoScreenForms : public ::testing::Test {
protected:
    void TearDown() override {
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
    }

    MemoScreen Built(const Table& t) {
        screen::TextScreen cover;
        const bool covered = t.withCover && screen::CoverFailing(t.pass, cover);
        MemoScreen s;
        s.Build(t.pass, covered ? &cover : nullptr);
        return s;
    }

    // Every form on the n bytes at p against the plain loop.
    void ExpectAllForms(const MemoScreen& s, const Table& t, const std::uint8_t* p, std::size_t n,
                        const std::string& what) {
        const std::size_t want = Plain(p, n, t.pass);
        for (const Allow a : kAllows) {
            RecordScreen::AllowWide(a.wide);
            RecordScreen::AllowClasses(a.classes);
            seen_.insert(s.FormInUse());
            const std::size_t got = s.FirstFailing(p, n);
            if (got != want) {
                ADD_FAILURE() << t.name << ", " << what << ", form " << static_cast<int>(s.FormInUse()) << ": "
                              << got << " instead of " << want;
                ++failures_;
            }
        }
        RecordScreen::AllowWide(true);
        RecordScreen::AllowClasses(true);
    }

    // Bytes that pass the table, a line break and a tab among them.
    static std::vector<std::uint8_t> Passing(const Pass& pass) {
        std::vector<std::uint8_t> out;
        for (unsigned b = 0; b < 256; ++b)
            if (pass[b]) out.push_back(static_cast<std::uint8_t>(b));
        return out;
    }

    std::set<Form> seen_;
    int failures_ = 0;
};

// A text of exactly n bytes on the heap.
std::unique_ptr<std::uint8_t[]> Exact(std::size_t n) { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]); }

TEST_F(MemoScreenForms, EveryByteValueAtEveryPosition) {
    std::mt19937 rng(1);
    for (const Table& t : Tables()) {
        const MemoScreen s = Built(t);
        const std::vector<std::uint8_t> passing = Passing(t.pass);
        for (const std::size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 130u}) {
            auto text = Exact(n);
            for (std::size_t k = 0; k < n; ++k)
                text[k] = passing.empty() ? 0 : passing[rng() % passing.size()];
            for (std::size_t at = 0; at < n; ++at) {
                const std::uint8_t keep = text[at];
                for (unsigned b = 0; b < 256 && failures_ < 10; ++b) {
                    text[at] = static_cast<std::uint8_t>(b);
                    ExpectAllForms(s, t, text.get(), n, "byte " + std::to_string(b) + " at " + std::to_string(at) +
                                                            " of " + std::to_string(n));
                }
                text[at] = keep;
            }
        }
    }
    // Each form was held against the plain loop where the build has it.
#if DBFCHECK_AVX2
    if (isa::HasAvx2()) {
        EXPECT_EQ(seen_, (std::set<Form>{Form::Classes32, Form::Classes16, Form::Cover32, Form::Cover16}));
    }
#elif !DBFCHECK_SSE2
    EXPECT_EQ(seen_, std::set<Form>{Form::Bytes});
#endif
}

TEST_F(MemoScreenForms, RandomAndDamagedTexts) {
    std::mt19937 rng(2);
    for (const Table& t : Tables()) {
        const MemoScreen s = Built(t);
        const std::vector<std::uint8_t> passing = Passing(t.pass);
        for (int round = 0; round < 400 && failures_ < 10; ++round) {
            const std::size_t n = rng() % 300;
            auto text = Exact(n);
            for (std::size_t k = 0; k < n; ++k) {
                const unsigned roll = rng() % 1000;
                if (passing.empty() || roll < 3) {
                    text[k] = static_cast<std::uint8_t>(rng());  // any byte
                } else if (roll < 5) {
                    text[k] = dbf::kMemoTerminator;
                } else {
                    text[k] = passing[rng() % passing.size()];
                }
            }
            // Every start and a few ends: each piece as a text of its own.
            for (std::size_t from = 0; from <= std::min<std::size_t>(n, 70); ++from) {
                const std::size_t len = n - from;
                auto piece = Exact(len);
                std::copy(text.get() + from, text.get() + n, piece.get());
                ExpectAllForms(s, t, piece.get(), len, "round " + std::to_string(round) + " from " + std::to_string(from));
                if (len > 0) ExpectAllForms(s, t, piece.get(), len - 1 - rng() % len, "cut short");
            }
        }
        ExpectAllForms(s, t, Exact(1).get(), 0, "no bytes");
    }
}

// The rule as the record-by-record scan takes it: the text rule through the
// screen gives CheckText's position for every byte value at places that
// reach the screen's 16-, 32- and 64-byte loops and their tails, in every
// form; the other rules are RunRule's own.
TEST_F(MemoScreenForms, ScreenedRuleAsTheRules) {
    for (const Allow a : kAllows) {
        RecordScreen::AllowWide(a.wide);
        RecordScreen::AllowClasses(a.classes);
        for (const std::size_t n : {1u, 16u, 33u, 64u, 100u, 200u}) {
            std::string text(n, '\xE0');
            for (std::size_t at : {0u, 15u, 16u, 31u, 32u, 63u, 64u, 97u, 130u, 199u}) {
                if (at >= n) continue;
                for (unsigned b = 0; b < 256; ++b) {
                    text[at] = static_cast<char>(b);
                    ASSERT_EQ(ScreenedRule(FieldRule::Text, text, 0), CheckText(text))
                        << "byte " << b << " at " << at << " of " << n << ", wide " << a.wide << ", classes " << a.classes;
                }
                text[at] = '\xE0';
            }
        }
    }
    struct Case {
        FieldRule rule;
        std::string_view text;
        std::uint8_t dec;
    };
    // The trimmed text rule with the screened search: what it gives with the
    // plain one, on random texts in pieces of every size up to 70.
    std::mt19937 rng(3);
    bool (*trimmable)(char) = [](char c) { return c == '\0' || c == ' ' || c == '\n'; };
    for (int round = 0; round < 300; ++round) {
        std::string text(rng() % 200, ' ');
        for (char& c : text) {
            const unsigned roll = rng() % 100;
            c = roll < 2 ? static_cast<char>(rng()) : roll < 10 ? ' ' : roll < 12 ? '\0' : '\xE0';
        }
        for (std::size_t piece = 1; piece <= 70; piece += 23) {
            TrimmedTextRule plain(trimmable), screened(trimmable, ScreenedTextFault);
            bool morePlain = true, moreScreened = true;
            for (std::size_t at = 0; at < text.size(); at += piece) {
                const std::string_view part = std::string_view(text).substr(at, piece);
                if (morePlain) morePlain = plain.Feed(part);
                if (moreScreened) moreScreened = screened.Feed(part);
            }
            ASSERT_EQ(screened.Fault(), plain.Fault()) << "round " << round << ", pieces of " << piece;
            ASSERT_EQ(moreScreened, morePlain) << "round " << round << ", pieces of " << piece;
        }
    }
    for (const Case& c : {Case{FieldRule::Numeric, " -1.25", 2}, Case{FieldRule::Numeric, "1 2", 0},
                          Case{FieldRule::Date, "2024013x", 0}, Case{FieldRule::Date, "        ", 0},
                          Case{FieldRule::Logical, "?", 0}, Case{FieldRule::Logical, "T", 0},
                          Case{FieldRule::None, "\x01", 0}, Case{FieldRule::Text, "", 0}}) {
        EXPECT_EQ(ScreenedRule(c.rule, c.text, c.dec), RunRule(c.rule, c.text, c.dec)) << c.text;
    }
}

}  // namespace
