// Tables in the extended binary layout through the record checker and the
// batch run: healthy values pass every rule, damaged ones fail where their
// type has a rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "batch/BatchProcess.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "dbf/ByteOrder.h"
#include "dbf/ExtendedCodec.h"
#include "platform/Clock.h"
#include "support/TableBuilder.h"

using batchtest::BatchSandbox;
using testsupport::Le32;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::WriteFileBytes;

namespace {

constexpr std::uint8_t kExtendedVersion = 0xFF;

std::string Float(double x, std::size_t size) {
    std::vector<std::uint8_t> b(size);
    dbf::EncodeFloat(b, x);
    return std::string(b.begin(), b.end());
}
std::string Int(std::int64_t v, std::size_t size) {
    std::vector<std::uint8_t> b(size);
    dbf::EncodeInteger(b, v);
    return std::string(b.begin(), b.end());
}
std::string Day(int y, int m, int d) { return Int(plat::DayNumber(y, m, d), 4); }
std::string Text(const std::string& t, std::size_t size) { return t + std::string(size - t.size(), '\0'); }
std::string Xor(const std::string& t, std::size_t size) {
    std::string b(size, '\0');
    b[0] = static_cast<char>(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) b[1 + i] = static_cast<char>(t[i] ^ t.size());
    return b;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Fields with a rule first (indexes 0-10), then fields without one.
//   0 C(6)   1 N(5,2)->4   2 N(10,3)->6   3 N(12,2)->8   4 N(16,2)->10   5 N(2,0)->1
//   6 N(9,0)->4   7 N(18,0)->8   8 D   9 L   10 M   11 F(8)->6   12 I(4)->2   13 T
//   14 d   15 P(4)->5
TableBuilder Fields() {
    TableBuilder t;
    t.Version(kExtendedVersion)
        .Field("NAME", 'C', 6)
        .Field("N4", 'N', 5, 2, 4)
        .Field("N6", 'N', 10, 3, 6)
        .Field("N8", 'N', 12, 2, 8)
        .Field("N10", 'N', 16, 2, 10)
        .Field("I1", 'N', 2, 0, 1)
        .Field("I4", 'N', 9, 0, 4)
        .Field("I8", 'N', 18, 0, 8)
        .Field("DAY", 'D', 8, 0, 4)
        .Field("OK", 'L', 1, 0, 1)
        .Field("NOTE", 'M', 10, 0, 4)
        .Field("F6", 'F', 8, 0, 6)
        .Field("I2", 'I', 4, 0, 2)
        .Field("TIME", 'T', 4, 0, 4)
        .Field("STAMP", 'd', 8, 0, 8)
        .Field("PW", 'P', 4, 0, 5);
    return t;
}

// The raw bytes of a single or double, NaN and infinities included.
std::string Single(float f) { return Int(std::bit_cast<std::uint32_t>(f), 4); }
std::string Double(double d) { return Int(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(d)), 8); }

struct Values {
    std::string c = Text("\x8F\xE0\xA8 1", 6);  // DOS 866 letters
    std::string n4 = Float(12.5, 4), n6 = Float(-1234.567, 6), n8 = Float(0.29, 8), n10 = Float(1e15, 10);
    std::string i1 = Int(255, 1), i4 = Int(4294967295, 4), i8 = Int(-1, 8);
    std::string day = Day(2024, 2, 29);
    std::string ok = "\x01";
    std::string memo = Le32(1);
    std::string f6 = Float(0.1, 6), i2 = Int(-1, 2), time = Int(43200000, 4), stamp = Float(45000.25, 8);
    std::string pw = Xor("ab", 5);

    std::string Bytes() const {
        return c + n4 + n6 + n8 + n10 + i1 + i4 + i8 + day + ok + memo + f6 + i2 + time + stamp + pw;
    }
};

// Healthy records with values at the edges of their types.
TableBuilder HealthyTable() {
    TableBuilder t = Fields();
    Values a;
    t.RawRecord(a.Bytes());
    Values b;
    b.c = Text("", 6);
    b.n4 = Float(-0.0, 4);
    b.n6 = Float(0, 6);
    b.n8 = Float(-0.001, 8);  // shows as -0.00
    b.n10 = Float(-9876543.21, 10);
    b.i1 = Int(0, 1);
    b.i4 = Int(0, 4);
    b.i8 = Int(std::numeric_limits<std::int64_t>::min(), 8);
    b.day = Day(1, 1, 1);
    b.ok = std::string(1, '\0');
    b.memo = Le32(0);
    t.RawRecord(b.Bytes(), '*');  // deleted records are tested too
    Values c;
    c.day = Day(9999, 12, 31);
    c.ok = "\xFF";
    c.n8 = Float(3.14159, 8);  // more digits than the field shows
    c.n10 = Float(1e300, 10);
    c.c = Text("  x\t\r\n", 6);
    t.RawRecord(c.Bytes());
    return t;
}

MemoBuilder Memo() {
    // "Текст" with a line break and a tab inside, in DOS 866
    return MemoBuilder(1).ExtendedBlock(1, "\x92\xA5\xAA\xE1\xE2\r\n\tline 2\x1A", 0);
}

// One damaged field per record, with a healthy record between them; the
// fields without a rule are damaged too, and pass.
struct Damage {
    const char* what;
    std::uint32_t field;  // index of the faulty field; 99 = none
    std::uint32_t pos;
    Values v;
};

std::vector<Damage> Damages() {
    std::vector<Damage> d;
    const auto add = [&](const char* what, std::uint32_t field, std::uint32_t pos, auto change) {
        Values v;
        change(v);
        d.push_back({what, field, pos, v});
    };
    add("control byte in C", 0, 3, [](Values& v) { v.c = Text("AB\x01", 6); });
    add("NaN in N(5,2)", 1, 1, [](Values& v) { v.n4 = Single(std::nanf("")); });
    add("infinite N(12,2)", 3, 1, [](Values& v) { v.n8 = Double(-kInf); });
    add("NaN in N(12,2)", 3, 1, [](Values& v) { v.n8 = Double(kNan); });
    add("unnormal in N(16,2)", 4, 1, [](Values& v) { v.n10 = std::string("\0\0\0\0\0\0\0\x40\xFF\x3F", 10); });
    add("day number 0", 8, 1, [](Values& v) { v.day = Int(0, 4); });
    add("negative day number", 8, 1, [](Values& v) { v.day = Int(-1, 4); });
    add("day number after 9999", 8, 1, [](Values& v) { v.day = Int(3652060, 4); });
    add("memo with a control byte", 10, 7, [](Values& v) { v.memo = Le32(2); });
    add("no rule: NaN F, negative T, NaN d, P count above Len", 99, 0, [](Values& v) {
        v.f6 = std::string(6, '\0');
        v.time = Int(-1, 4);
        v.stamp = Double(kNan);
        v.pw = std::string("\x09" "abcd", 5);
    });
    return d;
}

TableBuilder DamagedTable() {
    TableBuilder t = Fields();
    for (const Damage& d : Damages()) {
        t.RawRecord(d.v.Bytes());
        t.RawRecord(Values().Bytes());
    }
    return t;
}

MemoBuilder DamagedMemo() {
    return MemoBuilder(2)
        .ExtendedBlock(1, "\x92\xA5\xAA\xE1\xE2\r\n\tline 2\x1A", 0)
        .ExtendedBlock(2, "memo: \x02 here\x1A", 0);
}

class ExtendedCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorList.clear();
        CheckTable = nullptr;
        CheckerSeam = nullptr;
    }
    void TearDown() override {
        CheckTable.reset();
        ErrorList.clear();
    }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(ExtendedCheck, HealthyTablePassesEveryRule) {
    HealthyTable().Write(dir.File("ok.dbf"));
    Memo().Write(dir.File("ok.dbt"));
    const std::string dbf = ReadFileBytes(dir.File("ok.dbf"));
    // Interactive mode without a window scans every record; the batch run
    // stops at the first faulty one.
    TestTable(dir.File("ok"), true);
    for (const rars& r : ErrorList) {
        for (std::size_t i = 0; i < r.Cells.size(); ++i)
            if (r.ErrFields().test(i))
                ADD_FAILURE() << "record " << r.RecNum << " field " << i << " \"" << r.Cells[i].Value << "\" at "
                              << r.Cells[i].ErrPos;
    }
    EXPECT_TRUE(ErrorList.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("ok.dbf")), dbf);
}

TEST_F(ExtendedCheck, DamagedValuesFailTheirRules) {
    DamagedTable().Write(dir.File("bad.dbf"));
    DamagedMemo().Write(dir.File("bad.dbt"));
    const std::string dbf = ReadFileBytes(dir.File("bad.dbf"));
    // Interactive mode without a window scans every record; the batch run
    // stops at the first faulty one.
    TestTable(dir.File("bad"), true);

    const std::vector<Damage> damages = Damages();
    const auto faulty = std::count_if(damages.begin(), damages.end(), [](const Damage& d) { return d.field != 99; });
    ASSERT_EQ(ErrorList.size(), static_cast<std::size_t>(faulty));
    std::size_t k = 0;
    for (std::uint32_t n = 0; n < damages.size(); ++n) {
        const Damage& d = damages[n];
        if (d.field == 99) continue;
        SCOPED_TRACE(d.what);
        const rars& r = ErrorList[k++];
        EXPECT_EQ(r.RecNum, 2 * n + 1);
        ASSERT_EQ(r.Cells.size(), 16u);
        EXPECT_EQ(r.ErrFields().count(), 1u);
        EXPECT_TRUE(r.ErrFields().test(d.field)) << r.Cells[d.field].Value;
        EXPECT_EQ(r.Cells[d.field].ErrPos, d.pos) << r.Cells[d.field].Value;
    }
    EXPECT_EQ(ReadFileBytes(dir.File("bad.dbf")), dbf);
}

// The built program over a list of a healthy and a damaged extended table.
TEST(ExtendedBatchRun, Verdicts) {
    BatchSandbox box;
    HealthyTable().Write(box.File("ext_ok.dbf"));
    Memo().Write(box.File("ext_ok.dbt"));
    DamagedTable().Write(box.File("ext_bad.dbf"));
    DamagedMemo().Write(box.File("ext_bad.dbt"));
    const auto before = box.Tables();
    WriteFileBytes(box.File("tables.lst"), "ext_ok\r\next_bad\r\n");

    const batchtest::RunResult r = box.Run({"-t", "tables.lst"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(box.ResultPath()), "[ext_ok] OK\r\n[ext_bad] Error\r\n");
    EXPECT_EQ(box.WaitForViewer(), box.ViewerOnResult());
    const auto after = box.Tables();
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.at(name) == bytes) << "changed: " << name;
}
