// The group screen of the extended layout (ExtendedScreen, through
// ExtendedRecordCheck) held against the record check it stands in front of:
// every record the check does not pass must be a suspect, for every byte
// value at every byte of every field type, under code pages 0, 1 and 2, in
// the 16-byte and the 32-byte form; and the screen must pass the values it
// is meant to pass. Then whole scans of extended tables with scattered and
// clustered damage against the plain scan (GetValue texts through the rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/CheckerUi.h"
#include "check/ContentRules.h"
#include "check/RecordChecker.h"
#include "check/scan/ExtendedRecordCheck.h"
#include "check/scan/ExtendedScreen.h"
#include "dbf/ByteOrder.h"
#include "dbf/CodePageTable.h"
#include "dbf/ExtendedCodec.h"
#include "dbf/TDBF_Data.h"
#include "check/ReferenceScan.h"
#include "support/TableBuilder.h"

using testsupport::DiffOffsets;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

struct Column {
    char type;
    std::uint8_t len, dec, size;
};

// Texts, floats of 4, 8 and 10 bytes, a day number, a memo reference beside
// fields the check leaves alone (integers, logical, six-byte real, F, d, T).
const std::vector<Column> kColumns = {{'C', 20, 0, 20}, {'N', 12, 2, 8}, {'N', 7, 2, 4},  {'D', 8, 0, 4},
                                      {'M', 10, 0, 4},  {'I', 9, 0, 4},  {'L', 1, 0, 1},  {'C', 5, 0, 5},
                                      {'N', 11, 3, 6},  {'F', 15, 0, 8}, {'d', 8, 0, 8},  {'T', 8, 0, 4},
                                      {'N', 20, 4, 10}, {'N', 6, 0, 3},  {'F', 18, 0, 10}};

dbf::TDBF_Fields Catalogue(const std::vector<Column>& columns, std::size_t& recLen) {
    dbf::TDBF_Fields f;
    std::uint16_t offset = 1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        dbf::TDBF_FieldRec e;
        e.Name = "F" + std::to_string(i);
        e.FieldType = columns[i].type;
        e.Offset = offset;
        e.Size = columns[i].size;
        e.Len = columns[i].len;
        e.Dec = columns[i].dec;
        f.Items.push_back(e);
        offset = static_cast<std::uint16_t>(offset + columns[i].size);
    }
    f.Count = static_cast<std::uint8_t>(columns.size());
    recLen = offset;
    return f;
}

// Stored bytes of a value that passes, for each column.
std::string GoodValue(const Column& c) {
    std::string v(c.size, '\0');
    auto put = [&](const auto& x) { std::memcpy(v.data(), &x, sizeof x); };
    switch (c.type) {
        case 'C': {
            const std::string text = "Hello, world";
            std::memcpy(v.data(), text.data(), std::min(text.size(), v.size()));
            break;
        }
        case 'N':
            if (c.size == 8) put(1234.5);
            if (c.size == 4 && c.dec > 0) put(12.5f);
            if (c.size == 6) v = std::string("\x8B\x00\x00\x00\x50\x1A", 6);
            if (c.size == 10) v = std::string("\x00\x00\x00\x00\x00\x00\x50\x9A\x09\x40", 10);  // 1234.5
            break;
        case 'D': put(std::uint32_t{730120}); break;  // 0x000B2408
        case 'L': v[0] = 1; break;
        case 'F':
        case 'd': put(45000.25); break;
        case 'T': put(std::uint32_t{3600000}); break;
        default: break;  // M: block 0, I: 0
    }
    return v;
}

std::string GoodRecord(const std::vector<Column>& columns) {
    std::string r(1, ' ');
    for (const Column& c : columns) r += GoodValue(c);
    return r;
}

// What the screen must do with a record whose byte at of field c is v
// (the rest passing; value: the field's bytes then): 1 send it on, 0 pass
// it, -1 either.
int Expected(const Column& c, std::size_t at, unsigned v, std::string_view value, const std::array<bool, 256>& textPass) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    switch (c.type) {
        case 'C':
            if (v != 0 && !textPass[v]) return 1;
            return v == 0 || (v >= 0x20 && v < 0x7F) ? 0 : -1;
        case 'N':
            if (c.dec == 0 || c.size == 6) return 0;
            if (c.size == 10) {
                // Decided on the exponent and the integer bit; the top binade
                // of the double range is left to the check.
                const unsigned e = dbf::LoadU16(bytes + dbf::kExtended80SignExpOffset) & dbf::kExtended80ExpMask;
                if (e == dbf::kExtended80TopExponent) return -1;
                return std::isfinite(dbf::DecodeFloat({bytes, value.size()})) ? 0 : 1;
            }
            return at + 1 == c.size && (v & 0x7F) == 0x7F ? 1 : 0;
        case 'D': return dbf::IsCalendarDay(static_cast<std::int32_t>(dbf::LoadU32(bytes))) ? 0 : 1;
        case 'M': return v != 0 ? 1 : 0;
        default: return 0;
    }
}

std::array<bool, 256> TextPass(std::uint8_t codePage) {
    std::array<bool, 256> pass{};
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(dbf::ReadingTable(codePage)[b]);
        pass[b] = CheckText(std::string_view(&c, 1)) == 0;
    }
    return pass;
}

// The records (recLen bytes each) as a run holds them, with room after.
std::vector<std::uint8_t> RunOf(const std::vector<std::string>& records) {
    std::vector<std::uint8_t> run;
    for (const std::string& r : records) run.insert(run.end(), r.begin(), r.end());
    run.resize(run.size() + ExtendedRecordCheck::kSlack, 0);
    return run;
}

bool CheckFails(const ExtendedRecordCheck& check, const std::string& record) {
    std::vector<std::uint8_t> buffer(record.begin(), record.end());
    buffer.resize(buffer.size() + 1 + ExtendedRecordCheck::kSlack, 0);  // the byte after the record, room for loads
    std::bitset<256> exact;
    return check.Check(buffer.data(), exact);
}

struct ExtendedScreenForms : ::testing::TestWithParam<bool> {
    void SetUp() override { ExtendedScreen::AllowWide(GetParam()); }
    void TearDown() override { ExtendedScreen::AllowWide(true); }
};

TEST_P(ExtendedScreenForms, EveryByteValueAtEveryByteOfEveryField) {
    std::size_t recLen = 0;
    const dbf::TDBF_Fields fields = Catalogue(kColumns, recLen);
    const std::string good = GoodRecord(kColumns);
    ASSERT_EQ(good.size(), recLen);
    for (std::uint8_t cp : {0, 1, 2}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const ExtendedRecordCheck check(fields, recLen + 1, cp);
        const std::array<bool, 256> textPass = TextPass(cp);
        ASSERT_FALSE(CheckFails(check, good));
        // Record k holds byte value k % 256 at position k / 256; clean
        // records after them fill the last group.
        std::vector<std::string> records;
        for (std::size_t at = 0; at < recLen; ++at)
            for (unsigned v = 0; v < 256; ++v) {
                std::string r = good;
                r[at] = static_cast<char>(v);
                records.push_back(r);
            }
        const std::size_t tested = records.size();
        records.resize(tested + 64, good);
        const std::vector<std::uint8_t> run = RunOf(records);
        std::vector<std::uint32_t> suspects;
        check.Suspects(run.data(), records.size(), suspects);
        ASSERT_TRUE(std::is_sorted(suspects.begin(), suspects.end()));
        ASSERT_TRUE(std::adjacent_find(suspects.begin(), suspects.end()) == suspects.end());
        std::vector<bool> suspect(records.size(), false);
        for (std::uint32_t s : suspects) {
            ASSERT_LT(s, records.size());
            suspect[s] = true;
        }
        for (std::size_t k = 0; k < tested; ++k) {
            const std::size_t at = k / 256;
            const unsigned v = k % 256;
            SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(v));
            if (CheckFails(check, records[k])) {
                EXPECT_TRUE(suspect[k]);
            }
            if (!check.Screens() || at == 0) continue;  // the status byte is no field's
            std::size_t c = 0;
            while (fields.Items[c].Offset + fields.Items[c].Size <= at) ++c;
            const std::string_view value =
                std::string_view(records[k]).substr(fields.Items[c].Offset, fields.Items[c].Size);
            const int want = Expected(kColumns[c], at - fields.Items[c].Offset, v, value, textPass);
            if (want >= 0) {
                EXPECT_EQ(suspect[k], want == 1) << "field " << kColumns[c].type;
            }
        }
    }
}

TEST_P(ExtendedScreenForms, RandomRecordsThatFailAreSuspects) {
    // Bytes weighted towards the edges the screen looks at: exponent bytes,
    // the ends of the day range, text bytes that fail, 0x00.
    std::size_t recLen = 0;
    const dbf::TDBF_Fields fields = Catalogue(kColumns, recLen);
    const std::string good = GoodRecord(kColumns);
    const std::vector<std::uint8_t> edges = {0x00, 0x01, 0x0F, 0x10, 0x37, 0x38, 0x7F, 0x80,
                                             0xF0, 0xFF, 0x09, 0x1A, 0xB0, 0xF2, 0x7E, 0xFE};
    std::mt19937_64 rng(20261221);
    for (std::uint8_t cp : {0, 1, 2}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const ExtendedRecordCheck check(fields, recLen + 1, cp);
        std::vector<std::string> records;
        for (unsigned k = 0; k < 20000; ++k) {
            std::string r = good;
            const unsigned changes = static_cast<unsigned>(rng() % 4);
            for (unsigned i = 0; i < changes; ++i) {
                const std::size_t at = 1 + rng() % (recLen - 1);
                r[at] = static_cast<char>(rng() % 2 ? edges[rng() % edges.size()] : rng() % 256);
            }
            records.push_back(r);
        }
        const std::vector<std::uint8_t> run = RunOf(records);
        std::vector<std::uint32_t> suspects;
        check.Suspects(run.data(), records.size(), suspects);
        std::vector<bool> suspect(records.size(), false);
        for (std::uint32_t s : suspects) suspect[s] = true;
        std::size_t failing = 0;
        for (std::size_t k = 0; k < records.size(); ++k)
            if (CheckFails(check, records[k])) {
                ++failing;
                EXPECT_TRUE(suspect[k]) << "record " << k;
            }
        EXPECT_GT(failing, 1000u);  // the damage reaches the check
        if (check.Screens()) {
            EXPECT_LT(suspects.size(), records.size());
        }
    }
}

TEST_P(ExtendedScreenForms, DayNumbersAndFloatsAtTheEdges) {
    // Day numbers around the ends of the calendar, negative ones, ones that
    // differ from a calendar day in one byte; floats: zeros, denormals, the
    // largest finite values, infinities and NaNs; extended reals also
    // pseudo-denormals, unnormals, pseudo-infinities and the top of the
    // double range, where the rounding of the significand decides. want: 1
    // a suspect, 0 passed, -1 either (the check passes it).
    const std::vector<Column> columns = {{'D', 8, 0, 4}, {'N', 7, 2, 4}, {'N', 12, 2, 8}, {'N', 20, 4, 10}};
    std::size_t recLen = 0;
    const dbf::TDBF_Fields fields = Catalogue(columns, recLen);
    const ExtendedRecordCheck check(fields, recLen + 1, 1);
    const std::string good = GoodRecord(columns);
    struct Case {
        std::size_t at;  // in the record
        std::string bytes;
        int want;
    };
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [](std::uint32_t bits) { return std::string(reinterpret_cast<const char*>(&bits), 4); };
    auto f64 = [](std::uint64_t bits) { return std::string(reinterpret_cast<const char*>(&bits), 8); };
    auto x80 = [](std::uint16_t signExp, std::uint64_t m) {
        return std::string(reinterpret_cast<const char*>(&m), 8) + std::string(reinterpret_cast<const char*>(&signExp), 2);
    };
    constexpr std::uint64_t kInt = std::uint64_t{1} << 63, kAll = ~std::uint64_t{0};
    constexpr std::uint16_t kTop = dbf::kExtended80TopExponent, kNeg = 0x8000;
    const std::vector<Case> cases = {
        {1, u32(0), 1},          {1, u32(1), 0},          {1, u32(65535), 0},        {1, u32(65536), 0},
        {1, u32(1048575), 0},    {1, u32(1048576), 0},    {1, u32(3652059), 0},      {1, u32(3652060), 1},
        {1, u32(0x80000000), 1}, {1, u32(0xFFFFFFFF), 1}, {1, u32(0x00FFFFFF), 1},   {1, u32(0x0137B9DB), 1},
        {1, u32(0x0038B9DB), 1}, {1, u32(0x0037BADB), 1}, {1, u32(0x0037B9DC), 1},   {1, u32(0x0036FFFF), 0},
        {1, u32(0x00370000), 0}, {1, u32(0x0037B8FF), 0}, {1, u32(0xFFC84625), 1},   {1, u32(0x00000100), 0},
        {5, f32(0), 0},          {5, f32(0x80000000), 0}, {5, f32(1), 0},            {5, f32(0x807FFFFF), 0},
        {5, f32(0x7F7FFFFF), -1}, {5, f32(0xFF7FFFFF), -1}, {5, f32(0x7F800000), 1}, {5, f32(0xFF800000), 1},
        {5, f32(0x7FC00000), 1}, {5, f32(0xFFFFFFFF), 1}, {5, f32(0x7F800001), 1},
        {9, f64(0), 0},          {9, f64(0x8000000000000000), 0}, {9, f64(1), 0}, {9, f64(0x800FFFFFFFFFFFFF), 0},
        {9, f64(0x7FEFFFFFFFFFFFFF), -1}, {9, f64(0x7FF0000000000000), 1}, {9, f64(0xFFF0000000000000), 1},
        {9, f64(0x7FF8000000000000), 1},  {9, f64(0xFFFFFFFFFFFFFFFF), 1}, {9, f64(0x7FF0000000000001), 1},
        // zeros and denormals (exponent 0: finite whatever the significand)
        {17, x80(0, 0), 0},            {17, x80(kNeg, 0), 0},           {17, x80(0, 1), 0},
        {17, x80(0, kAll >> 1), 0},    {17, x80(0, kInt), 0},           {17, x80(kNeg, kAll), 0},
        // the smallest normal, one, unnormals
        {17, x80(1, kInt), 0},         {17, x80(0x3FFF, kInt), 0},      {17, x80(1, kAll >> 1), 1},
        {17, x80(0x3FFF, 0), 1},       {17, x80(0x7FFE, 1), 1},         {17, x80(kNeg | 0x4009, kAll >> 1), 1},
        // the double range's top: the binade below passes, the top one
        // up to where it rounds beyond the largest double, then infinity
        {17, x80(kTop - 1, kAll), 0},  {17, x80(kNeg | (kTop - 1), kAll), 0},
        {17, x80(kTop, kInt), -1},     {17, x80(kTop, dbf::kExtended80TopOverflow - 1), -1},
        {17, x80(kTop, dbf::kExtended80TopOverflow), 1},      {17, x80(kNeg | kTop, kAll), 1},
        {17, x80(kTop + 1, kInt), 1},  {17, x80(0x7FFE, kAll), 1},
        // all exponent bits set: infinity, pseudo-infinity, NaNs
        {17, x80(0x7FFF, kInt), 1},    {17, x80(kNeg | 0x7FFF, kInt), 1}, {17, x80(0x7FFF, 0), 1},
        {17, x80(0x7FFF, kAll), 1},    {17, x80(0x7FFF, kInt | 1), 1},
    };
    std::vector<std::string> records;
    for (const Case& c : cases) {
        std::string r = good;
        r.replace(c.at, c.bytes.size(), c.bytes);
        records.push_back(r);
    }
    records.resize(cases.size() + 64, good);
    const std::vector<std::uint8_t> run = RunOf(records);
    std::vector<std::uint32_t> suspects;
    check.Suspects(run.data(), records.size(), suspects);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const bool suspect = std::find(suspects.begin(), suspects.end(), k) != suspects.end();
        SCOPED_TRACE("case " + std::to_string(k));
        EXPECT_EQ(CheckFails(check, records[k]), cases[k].want == 1);  // the check's own verdict on the edges
        if (CheckFails(check, records[k])) {
            EXPECT_TRUE(suspect);
        }
        if (check.Screens() && cases[k].want >= 0) {
            EXPECT_EQ(suspect, cases[k].want == 1);
        }
    }
}

TEST_P(ExtendedScreenForms, ExtendedRealsBeyondTheDoubleRangeAreSuspects) {
    // A float of 10 bytes whose exponent no double reaches, in every record
    // of several groups: every record goes to the check.
    const std::vector<Column> columns = {{'C', 6, 0, 6}, {'N', 20, 4, 10}, {'D', 8, 0, 4}};
    std::size_t recLen = 0;
    const dbf::TDBF_Fields fields = Catalogue(columns, recLen);
    const ExtendedRecordCheck check(fields, recLen + 1, 1);
    std::string good = GoodRecord(columns);
    good[7 + 7] = '\x80';
    good[7 + 8] = '\xFF';
    good[7 + 9] = '\x43';  // 2^1024 in x87 form: no double holds it
    EXPECT_TRUE(CheckFails(check, good));
    const std::vector<std::string> records(100, good);
    const std::vector<std::uint8_t> run = RunOf(records);
    std::vector<std::uint32_t> suspects;
    check.Suspects(run.data(), records.size(), suspects);
    EXPECT_EQ(suspects.size(), records.size());
}

INSTANTIATE_TEST_SUITE_P(Screen, ExtendedScreenForms, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Wide" : "Narrow"; });

// ---- whole scans ------------------------------------------------------------

using checkertest::ExpectSameEntry;
using checkertest::ExpectSameScan;
using checkertest::FastScan;
using checkertest::ReferenceScan;
using checkertest::ScanResult;

TEST(ExtendedScreenScan, DamagedTablesScanAsThePlainRulesSay) {
    // Several runs of records: mostly clean, damage scattered one record in
    // a few hundred, a stretch where every third record is damaged (the scan
    // then leaves the screen off for a run and takes it up again), and the
    // last records, which lie after the last whole group.
    const std::vector<Column> columns = {{'I', 9, 0, 4},  {'N', 9, 0, 4},  {'N', 12, 2, 8}, {'N', 7, 2, 4},
                                         {'F', 15, 0, 8}, {'d', 8, 0, 8},  {'D', 8, 0, 4},  {'T', 8, 0, 4},
                                         {'C', 20, 0, 20}, {'C', 12, 0, 12}, {'L', 1, 0, 1}, {'M', 10, 0, 4}};
    const std::string good = GoodRecord(columns);
    std::mt19937_64 rng(7);
    const std::vector<std::uint8_t> edges = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0xFF, 0x09, 0x1A, 0xB0, 0xF2};
    TableBuilder t;
    t.Version(0xFF);
    for (std::size_t i = 0; i < columns.size(); ++i)
        t.Field("F" + std::to_string(i), columns[i].type, columns[i].len, columns[i].dec, columns[i].size);
    constexpr unsigned kRecords = 7001;
    for (unsigned k = 0; k < kRecords; ++k) {
        std::string r = good.substr(1);
        // Values that pass vary too: texts of any length, other days and numbers.
        const std::size_t textAt = 4 + 4 + 8 + 4 + 8 + 8 + 4 + 4;
        for (std::size_t i = rng() % 21; i < 20; ++i) r[textAt + i] = '\0';
        const std::uint32_t day = 1 + static_cast<std::uint32_t>(rng() % 3652059);
        std::memcpy(r.data() + 4 + 4 + 8 + 4 + 8 + 8, &day, 4);
        const double x = static_cast<double>(rng() % 2000000) / 100 - 10000;
        std::memcpy(r.data() + 8, &x, 8);
        const bool dense = k >= 3000 && k < 5000;
        const bool last = k + 3 >= kRecords;  // after the last whole group of the last run
        if (last || rng() % (dense ? 3 : 300) == 0) {
            const std::size_t at = rng() % r.size();
            r[at] = static_cast<char>(rng() % 2 ? edges[rng() % edges.size()] : rng() % 256);
            if (last) r[textAt] = '\x01';
        }
        t.RawRecord(r, rng() % 50 == 0 ? '*' : ' ');
    }
    TempDir dir;
    const std::string base = dir.File("damaged");
    t.Write(base + ".dbf");
    const std::string before = ReadFileBytes(base + ".dbf");
    for (std::uint8_t cp : {0, 1, 2}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const ScanResult want = ReferenceScan(base, cp);
        ASSERT_GT(want.list.size(), 20u);
        for (bool wide : {true, false}) {
            SCOPED_TRACE(wide ? "32-byte form" : "16-byte form");
            ExtendedScreen::AllowWide(wide);
            ExpectSameScan(want, FastScan(base, cp));
            // The batch check stops at the first faulty record.
            const ScanResult first = FastScan(base, cp, checkertest::kDefaultReadAhead, true);
            ASSERT_EQ(first.list.size(), 1u);
            ExpectSameEntry(want.list[0], first.list[0]);
            EXPECT_EQ(first.recNo, want.list[0].RecNum);
        }
        ExtendedScreen::AllowWide(true);
    }
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(base + ".dbf")).empty());
}

}  // namespace
