// The scan checks standard-layout fields on their stored bytes and builds
// texts only for faulty records. These tests hold it against the plain scan
// it replaces (ReferenceScan.h): every checked field's GetValue text through
// the rules, every entry built from GetValue texts. Tables of random bytes
// under code pages 0, 1 and 2, every byte value in every field type, damaged
// tables, read-ahead on and off, the extended layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "check/scan/ExtendedScreen.h"
#include "check/scan/RecordScreen.h"
#include "dbf/ExtendedCodec.h"
#include "dbf/ReadAheadWindow.h"
#include "dbf/TDBF_Data.h"
#include "check/ReferenceScan.h"
#include "support/TableBuilder.h"

using checkertest::ExpectSameEntry;
using checkertest::ExpectSameScan;
using checkertest::FastScan;
using checkertest::kDefaultReadAhead;
using checkertest::ReferenceScan;
using checkertest::ScanResult;
using dbf::TDBF_Data;
using testsupport::DiffOffsets;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Compares the scans of a table file (and its memo file) under every code
// page and read-ahead size, and checks that no scan changed a byte.
void ExpectEquivalentScans(const std::string& base, const std::vector<std::uint32_t>& readAheads) {
    const std::string dbf = ReadFileBytes(base + ".dbf");
    const bool memo = testsupport::PathExists(base + ".dbt");
    const std::string dbt = memo ? ReadFileBytes(base + ".dbt") : std::string();
    for (std::uint8_t cp : {0, 1, 2}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const ScanResult want = ReferenceScan(base, cp);
        for (std::uint32_t ra : readAheads) {
            SCOPED_TRACE("read-ahead " + std::to_string(ra));
            ExpectSameScan(want, FastScan(base, cp, ra));
        }
        // The 16-byte record screens as processors without AVX2 take them.
        RecordScreen::AllowWide(false);
        ExtendedScreen::AllowWide(false);
        SCOPED_TRACE("16-byte screen");
        ExpectSameScan(want, FastScan(base, cp, readAheads.back()));
        RecordScreen::AllowWide(true);
        ExtendedScreen::AllowWide(true);
    }
    EXPECT_TRUE(DiffOffsets(dbf, ReadFileBytes(base + ".dbf")).empty());
    if (memo) {
        EXPECT_TRUE(DiffOffsets(dbt, ReadFileBytes(base + ".dbt")).empty());
    }
}

// ---- random tables --------------------------------------------------------------

class Bytes {
public:
    explicit Bytes(std::uint64_t seed) : rng_(seed) {}
    unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }

    // Any byte, weighted towards the ones the rules care about.
    char Any() {
        static const std::string kNumberBytes = " 0123456789-.";
        static const std::string kSpecial = std::string("\x00\x1A\x09\x0A\x0D\x7F\x01\x1F", 8) + "\xA8\xB8\xB9\xF0\xF1";
        switch (Below(6)) {
        case 0: return kNumberBytes[Below(static_cast<unsigned>(kNumberBytes.size()))];
        case 1: return static_cast<char>('A' + Below(58));
        case 2: return static_cast<char>(0x80 + Below(128));
        case 3: return kSpecial[Below(static_cast<unsigned>(kSpecial.size()))];
        default: return static_cast<char>(Below(256));
        }
    }
    // Text that passes under the code page of letterCodePage: ASCII and the
    // Cyrillic letters as the files of that code page hold them.
    char Letter() {
        static const std::string kLetters[] = {
            "abc XYZ,.-1234\xC0\xDF\xE0\xFF\xA8\xB8\xB9",          // 0: Windows 1251 as it is
            "abc XYZ,.-1234\x80\x8F\x9F\xA0\xAF\xE0\xEF\xF0\xF1",  // 1: DOS 866
            "abc XYZ,.-1234\xF0\xFF\xA8\xB8\xB9",                    // 2: bytes that 1251 -> 866 leaves as letters
        };
        const std::string& letters = kLetters[letterCodePage % 3];
        return letters[Below(static_cast<unsigned>(letters.size()))];
    }

    std::string Field(char type, std::uint8_t len, std::uint8_t dec) {
        std::string v;
        switch (type) {
        case 'C':
            for (unsigned i = 0; i < len; ++i) v += Letter();
            break;
        case 'N': {
            std::string num = Chance(20) ? std::string() : std::to_string(Below(100000));
            if (dec > 0 && !num.empty()) {
                num += '.';
                for (unsigned i = 0; i < dec; ++i) num += static_cast<char>('0' + Below(10));
            }
            if (Chance(30) && !num.empty()) num = "-" + num;
            if (num.size() > len) num = num.substr(num.size() - len);
            v = std::string(len - num.size(), ' ') + num;
            break;
        }
        case 'D':
            if (Chance(20)) {
                v = std::string(len, ' ');
            } else {
                for (unsigned i = 0; i < len; ++i) v += static_cast<char>('0' + Below(10));
            }
            break;
        case 'L': v = std::string(1, "TFYNtfyn"[Below(8)]) + std::string(len > 0 ? len - 1 : 0, ' '); break;
        default:
            for (unsigned i = 0; i < len; ++i) v += Any();
        }
        v.resize(len, ' ');
        // Damage: a few bytes replaced, a 0x00 inside, or all of it random.
        if (!Chance(damagePercent)) return v;
        const unsigned damage = Below(5);
        if (damage < 3 && len > 0) {
            for (unsigned k = 0, n = 1 + Below(2); k < n; ++k) v[Below(len)] = Any();
        } else if (damage == 3 && len > 0) {
            v[Below(len)] = '\0';
        } else {
            for (char& c : v) c = Any();
        }
        return v;
    }

    unsigned damagePercent = 50;  // of the fields
    std::uint8_t letterCodePage = 1;

private:
    std::mt19937_64 rng_;
};

struct Column {
    char type;
    std::uint8_t len, dec;
};

// A table of random records over the given fields; memo fields point at
// random memos of a .dbt beside it.
void WriteRandomTable(const std::string& base, const std::vector<Column>& columns, unsigned records, Bytes& rnd,
                      std::uint16_t recLenOverride = 0) {
    TableBuilder t;
    bool memo = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        t.Field("F" + std::to_string(i), columns[i].type, columns[i].len, columns[i].dec);
        memo = memo || columns[i].type == 'M';
    }
    constexpr std::uint32_t kMemos = 6;
    if (memo) {
        t.Version(0x83);
        MemoBuilder m(3 * kMemos);
        for (std::uint32_t k = 0; k < kMemos; ++k) {
            std::string text;
            for (unsigned i = 0, n = rnd.Below(1200); i < n; ++i) text += rnd.Chance(95) ? rnd.Letter() : rnd.Any();
            text.erase(std::remove(text.begin(), text.end(), '\x1A'), text.end());
            m.Standard(1 + 3 * k, text);
        }
        m.Write(base + ".dbt");
    }
    for (unsigned r = 0; r < records; ++r) {
        std::string bytes;
        for (const Column& s : columns) {
            if (s.type == 'M') {
                std::string ref = rnd.Chance(40) ? std::string(s.len, ' ')
                                                 : std::to_string(1 + 3 * rnd.Below(kMemos + 1));  // one past the end too
                if (rnd.Chance(10)) ref = rnd.Field('X', s.len, 0);
                ref = std::string(s.len > ref.size() ? s.len - ref.size() : 0, ' ') + ref;
                bytes += ref.substr(0, s.len);
            } else {
                bytes += rnd.Field(s.type, s.len, s.dec);
            }
        }
        t.RawRecord(bytes, rnd.Chance(5) ? '*' : ' ');
    }
    if (recLenOverride != 0) t.RecLen(recLenOverride);
    t.Write(base + ".dbf");
}

TEST(ScanEquivalence, RandomTablesUnderEachCodePage) {
    // Layouts: the common mix; long fields across several 16-byte pieces
    // and 64-byte windows; numbers and dates at the edges of the quick
    // tests' sizes; memo fields; fields without a rule.
    const std::vector<std::vector<Column>> layouts = {
        {{'C', 30, 0}, {'C', 20, 0}, {'N', 10, 0}, {'N', 12, 2}, {'N', 8, 3}, {'D', 8, 0}, {'L', 1, 0}},
        {{'C', 255, 0}, {'N', 64, 5}, {'N', 65, 2}, {'C', 17, 0}, {'N', 16, 15}, {'N', 17, 16}, {'C', 1, 0}},
        {{'N', 1, 0}, {'N', 2, 1}, {'N', 3, 5}, {'D', 6, 0}, {'D', 10, 0}, {'L', 3, 0}, {'C', 16, 0}, {'F', 9, 2}},
        {{'C', 12, 0}, {'M', 10, 0}, {'N', 5, 0}, {'M', 4, 0}, {'c', 6, 0}},
        {{'L', 1, 0}, {'N', 7, 2}},  // a record shorter than 16 bytes
    };
    TempDir dir;
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("layout " + std::to_string(l) + " seed " + std::to_string(seed));
            Bytes rnd(seed * 7919 + l);
            rnd.letterCodePage = static_cast<std::uint8_t>(seed % 3);
            rnd.damagePercent = seed <= 2 ? 50 : 5;
            const std::string base = dir.File("t" + std::to_string(l) + "_" + std::to_string(seed));
            WriteRandomTable(base, layouts[l], 150, rnd);
            ExpectEquivalentScans(base, {0, kDefaultReadAhead});
        }
    }
}

TEST(ScanEquivalence, EveryByteValueInEveryFieldType) {
    // One field of each type; record k puts byte k & 0xFF at a position that
    // moves through the field (and through the 16-byte pieces of a long C
    // field, and the three of the numbers and the date), into a value that
    // passes without it.
    const std::vector<Column> columns = {{'C', 40, 0}, {'N', 12, 2}, {'N', 6, 0}, {'D', 8, 0},
                                     {'N', 20, 3}, {'L', 1, 0},  {'C', 3, 0}};
    const std::vector<std::string> good = {std::string(20, 'a') + std::string(20, '\xE0'),
                                           "  -123456.78",
                                           "   120",
                                           "20240229",
                                           "   -     1234567.891",
                                           "T",
                                           "\x80\xA0\xF1"};
    TableBuilder t;
    for (std::size_t i = 0; i < columns.size(); ++i) t.Field("F" + std::to_string(i), columns[i].type, columns[i].len, columns[i].dec);
    for (unsigned k = 0; k < 4 * 256; ++k) {
        std::string bytes;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::string v = good[i];
            v[(k / 256 + k) % v.size()] = static_cast<char>(k & 0xFF);
            bytes += v;
        }
        t.RawRecord(bytes);
    }
    TempDir dir;
    t.Write(dir.File("bytes.dbf"));
    ExpectEquivalentScans(dir.File("bytes"), {kDefaultReadAhead});
}

TEST(ScanEquivalence, DamagedTablesWithAndWithoutReadAhead) {
    const std::vector<Column> columns = {{'C', 14, 0}, {'N', 9, 2}, {'D', 8, 0}, {'L', 1, 0}, {'C', 4, 0}};
    const std::uint32_t recLen = 1 + 14 + 9 + 8 + 1 + 4;  // 37
    const std::vector<std::uint32_t> readAheads = {0, 1, recLen - 1, recLen, recLen + 1, 100, 4096, kDefaultReadAhead};
    TempDir dir;
    Bytes rnd(99);

    // 300 records of 37 bytes: larger than windows of 100 and 4096 bytes,
    // with records across their edges.
    WriteRandomTable(dir.File("big"), columns, 300, rnd);
    ExpectEquivalentScans(dir.File("big"), readAheads);

    struct Damage {
        const char* name;
        std::string (*cut)(const std::string&);  // the file's bytes after the damage
    };
    const Damage damages[] = {
        {"short last record", [](const std::string& b) { return b.substr(0, b.size() - 1 - 10); }},
        {"no end marker", [](const std::string& b) { return b.substr(0, b.size() - 1); }},
        {"ends inside record 1", [](const std::string& b) {
             const std::size_t headerLen = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
             return b.substr(0, headerLen + 5);
         }},
        {"header count too high", [](const std::string& b) {
             std::string c = b;
             c[4] = static_cast<char>(c[4] + 7);
             return c;
         }},
        {"header count too low", [](const std::string& b) {
             std::string c = b;
             c[4] = static_cast<char>(c[4] - 3);
             return c;
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        WriteRandomTable(dir.File("d"), columns, 40, rnd);
        testsupport::WriteFileBytes(dir.File("d.dbf"), d.cut(ReadFileBytes(dir.File("d.dbf"))));
        ExpectEquivalentScans(dir.File("d"), readAheads);
    }

    // A record length that leaves the last fields partly and wholly beyond
    // the record buffer.
    WriteRandomTable(dir.File("reclen"), columns, 30, rnd, 20);
    ExpectEquivalentScans(dir.File("reclen"), readAheads);
}

// Memo texts checked on the memo file's bytes as they arrive: every byte
// value at places around block edges (the first byte, the last of a block,
// the first of the next), texts that run into the file's end, references
// to block 0, beyond the counter and of every block of a damaged file.
TEST(ScanEquivalence, MemoTextsAcrossBlocksAndDamagedMemoFiles) {
    constexpr std::uint32_t kBlock = dbf::kMemoBlockSize;
    const std::size_t places[] = {0, kBlock - 1, kBlock, 2 * kBlock + 7};
    TempDir dir;
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 3).Field("NOTE", 'M', 10);
    MemoBuilder m(3 * 256 * 4 + 1);
    std::uint32_t block = 1;
    for (unsigned b = 0; b < 256; ++b) {
        for (const std::size_t at : places) {
            std::string text(2 * kBlock + 20, 'k');
            text[at] = static_cast<char>(b);  // a 0x1A ends the text there
            m.Raw(block, text + "\x1A");
            const std::string ref = std::to_string(block);
            t.RawRecord("abc" + std::string(10 - ref.size(), ' ') + ref);
            block += 3;
        }
    }
    m.Raw(block, std::string(700, 'e') + "\x01");  // runs into the end of the file
    for (const std::string& ref : {std::to_string(block), std::string("0"), std::to_string(block + 1),
                                  std::string("4294967295"), std::string("1\0" "2", 3) + std::string(7, ' '),
                                  std::string("  +9"), std::string("   ")}) {
        t.RawRecord("abc" + ref + std::string(10 - std::min<std::size_t>(10, ref.size()), ' '));
    }
    t.Write(dir.File("m.dbf"));
    m.Write(dir.File("m.dbt"));
    ExpectEquivalentScans(dir.File("m"), {0, 700, kDefaultReadAhead});

    // A memo file of random bytes and a counter beyond it; records that
    // reference each of its blocks and some past it.
    Bytes rnd(7);
    std::string image = MemoBuilder(90).Bytes();
    image.resize(60 * kBlock + 77);
    for (std::size_t i = dbf::kMemoCounterSize; i < image.size(); ++i)
        image[i] = rnd.Chance(97) ? rnd.Letter() : rnd.Chance(10) ? '\x1A' : rnd.Any();
    testsupport::WriteFileBytes(dir.File("r.dbt"), image);
    TableBuilder r;
    r.Version(0x83).Field("NOTE", 'M', 10).Field("N", 'N', 4);
    for (std::uint32_t k = 0; k <= 92; ++k) {
        const std::string ref = std::to_string(k);
        r.RawRecord(std::string(10 - ref.size(), ' ') + ref + "  12");
    }
    r.Write(dir.File("r.dbf"));
    ExpectEquivalentScans(dir.File("r"), {0, 1000, kDefaultReadAhead});
}

TEST(ScanEquivalence, NumberAndDateTextsAtTheEdgesOfTheScreen) {
    // Texts that pass or fail by one neighbouring byte: minus signs and
    // spaces around digits, points off their place, digits and spaces mixed
    // in dates; each in every record position of a group of records.
    const std::vector<std::string> numbers = {
        "--1", "- -1", "-  5", "- 5", "1-", "1 2", "  -", "-", " - ", "12.50", "12.5", ".50", "-.50", "1.2.3",
        "--", "  12 ", "-1-", "1..2", "  -0.01", "-0.-1", "5.", "99", " -", "12-", "1 -", "0"};
    const std::vector<std::string> dates = {"20240101", "        ", "2024 101", " 2024010", "2024010 ", "       1",
                                            "1       ", "20240101", "0000000-", "9999 999"};
    TableBuilder t;
    t.Field("A", 'N', 8, 2).Field("B", 'N', 5, 0).Field("D", 'D', 8).Field("C", 'C', 2);
    for (unsigned k = 0; k < 3 * numbers.size() * dates.size(); ++k) {
        auto right = [](const std::string& v, std::size_t w) { return std::string(w - std::min(w, v.size()), ' ') + v.substr(0, w); };
        const std::string& n = numbers[k % numbers.size()];
        t.Record({right(n, 8), right(numbers[(k / 3) % numbers.size()], 5), dates[k % dates.size()], "ok"});
    }
    TempDir dir;
    t.Write(dir.File("edges.dbf"));
    ExpectEquivalentScans(dir.File("edges"), {kDefaultReadAhead});
}

TEST(ScanEquivalence, TableCutShortDuringTheScan) {
    // Another program cuts the file while the scan runs (here: when the
    // status of record 1500 is shown, the file keeps its first 1000
    // records). The scan reads ahead in runs; the records after the cut must
    // not come from an earlier run: the scan ends, reporting only records it
    // read, each at most once and in order, and changes no byte itself.
#ifdef _WIN32
    GTEST_SKIP() << "the table's exclusive hold keeps every other writer out";
#endif
    struct CuttingUi : CheckerUi {
        std::string path;
        std::string keep;
        std::uint32_t at = 0, calls = 0;
        void ShowStatus(const plat::Variant& v, const std::string&) override {
            ++calls;
            if (v.Int() == at) testsupport::WriteFileBytes(path, keep);
        }
        bool AskYesNo(const std::string&) override { return false; }
        void SetStartEnabled(bool) override {}
    };
    TempDir dir;
    TableBuilder t;
    t.Field("A", 'C', 40).Field("N", 'N', 9, 2);
    for (unsigned r = 1; r <= 12000; ++r) t.Record({r % 997 == 0 ? std::string("bad\x01") : "text", "   123.45"});
    const std::string base = dir.File("cut");
    t.Write(base + ".dbf");
    const std::string bytes = ReadFileBytes(base + ".dbf");
    CuttingUi ui;
    ui.path = base + ".dbf";
    const std::size_t headerLen = 32 + 2 * 32 + 1, recLen = 1 + 40 + 9;
    ui.keep = bytes.substr(0, headerLen + 1000 * recLen);
    ui.at = 1500;
    TDBF_Data table(base, "r", 0, true, true);
    ASSERT_GT(table.FHandle, 0);
    table.AsText = true;
    ErrorList.clear();
    ScanTable(table, &ui, false);
    EXPECT_TRUE(table.Eof());
    std::uint32_t previous = 0;
    for (const rars& e : ErrorList) {
        EXPECT_GT(e.RecNum, previous);
        EXPECT_EQ(e.RecNum % 997, 0u) << "only the faulty records, not " << e.RecNum;
        previous = e.RecNum;
    }
    EXPECT_FALSE(ErrorList.empty());
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), ui.keep);
    ErrorList.clear();
    table.Close();
}

// Runs of records where most are faulty go without the record screen, and
// the screen comes back where faults are rare again: the entries stay the
// same through each change.
TEST(ScanEquivalence, DenseAndSparseFaultsAlike) {
    TempDir dir;
    TableBuilder t;
    t.Field("A", 'C', 40).Field("N", 'N', 9, 2);
    for (unsigned r = 1; r <= 12000; ++r) {
        const bool bad = r <= 4000 ? r % 5 != 0 : r <= 8000 ? r % 997 == 0 : r % 3 == 0;
        t.Record({bad ? std::string("bad\x01") : "text", r % 7 == 0 && bad ? "  12,45" : "   123.45"});
    }
    t.Write(dir.File("t.dbf"));
    ExpectEquivalentScans(dir.File("t"), {kDefaultReadAhead});
}

TEST(ScanEquivalence, FirstFaultOnlyStopsAfterTheFirstEntry) {
    TempDir dir;
    Bytes rnd(5);
    WriteRandomTable(dir.File("t"), {{'C', 10, 0}, {'N', 6, 1}, {'D', 8, 0}}, 200, rnd);
    const ScanResult all = ReferenceScan(dir.File("t"), 1);
    ASSERT_GE(all.list.size(), 2u);
    const ScanResult first = FastScan(dir.File("t"), 1, kDefaultReadAhead, true);
    ASSERT_EQ(first.list.size(), 1u);
    ExpectSameEntry(all.list[0], first.list[0]);
    EXPECT_EQ(first.recNo, all.list[0].RecNum);  // the table stays on that record

    TableBuilder clean;
    clean.Field("A", 'C', 3).Record({"abc"}).Record({"def"});
    clean.Write(dir.File("clean.dbf"));
    EXPECT_TRUE(FastScan(dir.File("clean"), 1, kDefaultReadAhead, true).list.empty());
}

TEST(ScanEquivalence, ExtendedTablesAreCheckedOnTheirValues) {
    // In the extended layout the stored bytes are no texts: a binary number
    // whose bytes are letters, a text with blanks that the value trims.
    TableBuilder t;
    t.Version(0xFF).Field("NAME", 'C', 6).Field("NUM", 'N', 9, 0, 4).Field("OK", 'L', 1, 0, 1);
    t.RawRecord(std::string("  ab\x01\0", 6) + "ABCD" + "\x01");
    t.RawRecord(std::string("\x8F\xE0\0\0\0\0", 6) + std::string("\0\0\0\x80", 4) + std::string(1, '\0'));
    t.RawRecord(std::string(" x\x7F\0\0\0", 6) + "1234" + "?");
    TempDir dir;
    t.Write(dir.File("ext.dbf"));
    const ScanResult want = ReferenceScan(dir.File("ext"), 1);
    ASSERT_FALSE(want.list.empty());
    ExpectEquivalentScans(dir.File("ext"), {0, kDefaultReadAhead});
}

TEST(ScanEquivalence, RandomExtendedTablesOfEveryFieldType) {
    // Every type letter of the extended layout, sizes that suit it and
    // sizes that do not, values that pass (calendar days, finite numbers,
    // texts) beside random bytes; 0x00 fill and blanks around texts.
    struct ExtColumn {
        char type;
        std::uint8_t len, dec, size;
    };
    const std::vector<ExtColumn> columns = {
        {'C', 20, 0, 20}, {'N', 12, 2, 8}, {'N', 7, 2, 4}, {'N', 9, 0, 4}, {'D', 8, 0, 4}, {'L', 1, 0, 1},
        {'C', 5, 0, 5},   {'N', 11, 3, 6}, {'N', 20, 4, 10}, {'M', 10, 0, 4}, {'I', 9, 0, 4}, {'d', 8, 0, 8},
        {'T', 8, 0, 4},   {'F', 15, 0, 8}, {'D', 8, 0, 3},  {'N', 9, 2, 5}, {'C', 40, 0, 40}};
    TempDir dir;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Bytes rnd(seed * 104729);
        rnd.letterCodePage = static_cast<std::uint8_t>(seed % 3);
        TableBuilder t;
        t.Version(0xFF);
        for (std::size_t i = 0; i < columns.size(); ++i)
            t.Field("F" + std::to_string(i), columns[i].type, columns[i].len, columns[i].dec, columns[i].size);
        for (unsigned r = 0; r < 200; ++r) {
            std::string bytes;
            for (const ExtColumn& c : columns) {
                std::string v(c.size, '\0');
                const bool random = rnd.Chance(30);
                for (char& b : v) b = random ? rnd.Any() : '\0';
                if (!random) {
                    if (c.type == 'C') {
                        const unsigned n = rnd.Below(c.size + 1u);
                        for (unsigned k = 0; k < n; ++k) v[k] = rnd.Chance(90) ? rnd.Letter() : rnd.Any();
                    } else if (c.type == 'D' && c.size == 4) {
                        const std::uint32_t day = rnd.Chance(90) ? 1 + rnd.Below(3652059) : rnd.Below(0xFFFFFFFFu);
                        std::memcpy(v.data(), &day, 4);
                    } else if (c.type == 'N' && c.size == 8) {
                        const double x = (static_cast<double>(rnd.Below(2000000)) - 1e6) / 100;
                        std::memcpy(v.data(), &x, 8);
                    } else if (c.type == 'N' && c.size == 4 && c.dec > 0) {
                        const float x = static_cast<float>(rnd.Below(100000)) / 100.0f;
                        std::memcpy(v.data(), &x, 4);
                    } else {
                        for (char& b : v) b = static_cast<char>(rnd.Below(256));
                    }
                }
                bytes += v;
            }
            t.RawRecord(bytes, rnd.Chance(5) ? '*' : ' ');
        }
        const std::string base = dir.File("ext" + std::to_string(seed));
        t.Write(base + ".dbf");
        ExpectEquivalentScans(base, {0, kDefaultReadAhead});
    }
}

TEST(ScanEquivalence, EveryByteValueInExtendedFields) {
    // Record k puts byte k & 0xFF into each field at a position that moves
    // through it: texts, day numbers and floats of every size.
    TableBuilder t;
    t.Version(0xFF).Field("C", 'C', 24).Field("D", 'D', 8, 0, 4).Field("S", 'N', 7, 2, 4).Field("R", 'N', 11, 2, 6)
        .Field("X", 'N', 16, 2, 8).Field("E", 'N', 20, 2, 10).Field("L", 'L', 1, 0, 1);
    const double good = 1234.5;
    const float goodS = 12.5f;
    const std::uint32_t day = 730120;
    for (unsigned k = 0; k < 4 * 256; ++k) {
        std::string c = "Hello \x80\xE0 world.....";
        c.resize(24, '\0');
        std::string d(4, '\0'), s(4, '\0'), r("\x8B\x00\x00\x00\x50\x1A", 6), x(8, '\0'), e(10, '\0'), l(1, 'T');
        std::memcpy(d.data(), &day, 4);
        std::memcpy(s.data(), &goodS, 4);
        std::memcpy(x.data(), &good, 8);
        e[7] = '\x80';
        e[8] = '\x09';
        e[9] = '\x40';
        const char b = static_cast<char>(k & 0xFF);
        const unsigned at = k / 256 + k;
        c[at % c.size()] = b;
        d[at % 4] = b;
        s[at % 4] = b;
        r[at % 6] = b;
        x[at % 8] = b;
        e[at % 10] = b;
        l[0] = b;
        t.RawRecord(c + d + s + r + x + e + l);
    }
    TempDir dir;
    t.Write(dir.File("extbytes.dbf"));
    ExpectEquivalentScans(dir.File("extbytes"), {kDefaultReadAhead});
}

TEST(ScanEquivalence, ExtendedValuesAtTheEdgesOfEveryStorageKind) {
    // Each storage kind of the extended layout with stored values at the
    // edges of what its rule takes, one record each among passing ones (far
    // enough apart to lie in groups of their own, so that the screen sees
    // them): texts and their 0x00 end, memo blocks, day numbers around both
    // ends of the calendar and negative ones, logicals, integers of every
    // width, floats of 4, 6, 8 and 10 bytes at exponents 0 and all ones,
    // denormals, unnormals and the top of the double range, a size no float
    // has; and kinds without a rule (T, F, I) holding anything.
    struct Kind {
        char type;
        std::uint8_t len, dec, size;
        std::string good;
        std::vector<std::string> edges;
    };
    auto le = [](std::uint64_t v, std::size_t n) {
        std::string b(n, '\0');
        for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<char>(v >> (8 * k));
        return b;
    };
    auto f64 = [&](double x) { return le(std::bit_cast<std::uint64_t>(x), 8); };
    auto x80 = [&](std::uint16_t signExp, std::uint64_t m) { return le(m, 8) + le(signExp, 2); };
    auto stored = [](double x, std::size_t size) {
        std::string b(size, '\0');
        dbf::EncodeFloat(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(b.data()), size), x);
        return b;
    };
    constexpr std::uint64_t kInt = std::uint64_t{1} << 63, kAll = ~std::uint64_t{0};
    constexpr std::uint16_t kTop = dbf::kExtended80TopExponent, kNeg = 0x8000;
    const auto last = static_cast<std::uint32_t>(dbf::kLastDayNumber);
    const std::vector<Kind> kinds = {
        {'C', 6, 0, 6, std::string("abc\0\0\0", 6),
         {std::string(6, '\0'), "abcdef", std::string("ab\x01\0\0\0", 6), std::string("ab\0\x01\0\0", 6),
          std::string("  x\0\0\0", 6), "\x7F\x80\xE0\xF0\xFF\x1A", std::string("\t\r\n\0 a", 6)}},
        {'M', 10, 0, 4, le(0, 4), {le(1, 4), le(0x01000000, 4), le(kAll, 4)}},
        {'D', 8, 0, 4, le(730120, 4),
         {le(0, 4), le(1, 4), le(last, 4), le(last + 1, 4), le(0xFFFFFFFF, 4), le(0x100000000 - last, 4),
          le(0x80000000, 4), le(0x7FFFFFFF, 4), le(0x00FFFFFF, 4), le(0x0037FFFF, 4), le(0x01000001, 4)}},
        {'L', 1, 0, 1, le(1, 1), {le(0, 1), le(2, 1), le(0xFF, 1), "T", "?"}},
        {'N', 2, 0, 1, le(5, 1), {le(0, 1), le(0x7F, 1), le(0x80, 1), le(0xFF, 1)}},
        {'N', 4, 0, 2, le(5, 2), {le(0x8000, 2), le(0xFFFF, 2)}},
        {'N', 7, 0, 3, le(5, 3), {le(0x800000, 3), le(0xFFFFFF, 3)}},
        {'N', 12, 0, 5, le(5, 5), {le(kAll, 5)}},
        {'N', 18, 0, 8, le(5, 8), {le(kInt, 8), le(kAll, 8), le(kInt - 1, 8)}},
        {'N', 7, 2, 4, stored(12.5, 4),
         {le(0, 4), le(0x80000000, 4), le(1, 4), le(0x7F7FFFFF, 4), le(0xFF7FFFFF, 4), le(0x7F800000, 4),
          le(0xFF800000, 4), le(0x7FC00000, 4), le(0xFFFFFFFF, 4), le(0x7F000000, 4)}},
        {'N', 10, 2, 6, stored(-1234.5, 6),
         {le(0, 6), le(0xFFFFFFFFFF00, 6), le(0xFF, 6), le(0xFFFFFFFFFFFF, 6), le(0x7FFFFFFFFFFF, 6)}},
        {'N', 12, 2, 8, f64(1234.5),
         {f64(0.0), f64(-0.0), le(1, 8), le(0x7FEFFFFFFFFFFFFF, 8), le(0xFFEFFFFFFFFFFFFF, 8),
          le(0x7FF0000000000000, 8), le(0xFFF0000000000000, 8), le(0x7FF8000000000000, 8), le(kAll, 8),
          le(0x7FE0000000000000, 8)}},
        {'N', 18, 2, 10, stored(1234.5, 10),
         {x80(0, 0), x80(kNeg, 0), x80(0, 1), x80(0, kInt), x80(kNeg, kAll), x80(1, kInt), x80(1, kAll >> 1),
          x80(0x3FFF, 0), x80(0x7FFE, kAll), x80(kTop - 1, kAll), x80(kTop, kInt),
          x80(kNeg | kTop, dbf::kExtended80TopOverflow - 1), x80(kTop, dbf::kExtended80TopOverflow),
          x80(kTop + 1, kInt), x80(0x7FFF, kInt), x80(kNeg | 0x7FFF, kInt), x80(0x7FFF, 0), x80(0x7FFF, kAll),
          x80(0x3FBF, kInt | 12345)}},
        {'N', 9, 2, 5, le(0, 5), {le(kAll, 5), le(0x7F80000000, 5)}},
        {'T', 8, 0, 4, le(3600000, 4), {le(0xFFFFFFFF, 4), le(86400000, 4)}},
        {'F', 18, 0, 10, stored(2.5, 10), {x80(0x7FFF, 0), x80(0x3FFF, 0)}},
        {'I', 9, 0, 4, le(7, 4), {le(0xFFFFFFFF, 4)}},
    };
    std::string good;
    for (const Kind& k : kinds) good += k.good;
    TableBuilder t;
    t.Version(0xFF);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Kind& k = kinds[i];
        ASSERT_EQ(k.good.size(), k.size);
        t.Field("F" + std::to_string(i), k.type, k.len, k.dec, k.size);
    }
    constexpr unsigned kApart = 67;  // passing records after each one at an edge
    std::size_t offset = 0, edgeRecords = 0;
    for (const Kind& k : kinds) {
        for (const std::string& v : k.edges) {
            ASSERT_EQ(v.size(), k.size);
            std::string r = good;
            r.replace(offset, k.size, v);
            t.RawRecord(r);
            ++edgeRecords;
            for (unsigned n = 0; n < kApart; ++n) t.RawRecord(good);
        }
        offset += k.size;
    }
    TempDir dir;
    const std::string base = dir.File("extedges");
    t.Write(base + ".dbf");
    const ScanResult want = ReferenceScan(base, 1);
    ASSERT_GT(want.list.size(), 0u);
    ASSERT_LT(want.list.size(), edgeRecords);
    ExpectEquivalentScans(base, {0, kDefaultReadAhead});
}

}  // namespace
