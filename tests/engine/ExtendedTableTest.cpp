// Extended tables on disk: memo fields, and a corrected record stored back
// the way the correction workflow does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "support/TableBuilder.h"

using namespace dbf;
using readsupport::HeldFileBytes;
using testsupport::DiffOffsets;
using testsupport::Le32;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

constexpr std::uint8_t kExtendedVersion = 0xFF;
constexpr std::size_t kMemoBlock = 512;

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// The offsets in [begin, end).
std::set<std::size_t> Range(std::size_t begin, std::size_t end) {
    std::set<std::size_t> s;
    for (std::size_t i = begin; i < end; ++i) s.insert(i);
    return s;
}

void ExpectOnlyChanged(const std::string& before, const std::string& after, const std::set<std::size_t>& allowed) {
    for (std::size_t off : DiffOffsets(before, after)) EXPECT_TRUE(allowed.count(off)) << "byte " << off << " changed";
}

}  // namespace

// M: the 866 text of an extended chain, converted and trimmed. B: the
// chain's bytes exactly as stored.
class ExtendedMemo : public ::testing::Test {
protected:
    // One record: M refers to mBlock, B to bBlock, then a C field.
    void Write(std::uint32_t mBlock, std::uint32_t bBlock, const MemoBuilder& memo) {
        TableBuilder()
            .Version(kExtendedVersion)
            .Field("M", 'M', 10, 0, 4)
            .Field("B", 'B', 10, 0, 4)
            .Field("C", 'C', 2, 0, 2)
            .RawRecord(Le32(mBlock) + Le32(bBlock) + "ab")
            .RawRecord(Le32(0) + Le32(0) + "cd")
            .Write(dir_.File("t.dbf"));
        memo.Write(dir_.File("t.dbt"));
    }
    std::string Base() { return dir_.File("t"); }
    std::string Dbf() { return ReadFileBytes(dir_.File("t.dbf")); }
    std::string Dbt() { return ReadFileBytes(dir_.File("t.dbt")); }
    static constexpr std::size_t kRecord1 = 32 + 3 * 32 + 1;  // header length
    TempDir dir_;
};

TEST_F(ExtendedMemo, ReadsConvertedAndRawTexts) {
    Write(1, 2,
          MemoBuilder(2)
              .ExtendedBlock(1, "\t\x8F\xE0\xA8\xA2\xA5\xE2 \r\n\x1A", 0)
              .ExtendedBlock(2, " raw \x8F text \r\n\x1A", 0));
    const std::string dbf = Dbf(), dbt = Dbt();
    {
        TDBF_Data t(Base(), "r", 0, true, true);
        t.AsText = true;
        t.First(true);
        EXPECT_EQ(t.GetValue(0).Text(), "\xCF\xF0\xE8\xE2\xE5\xF2");
        EXPECT_EQ(t.GetValue(1).Text(), " raw \x8F text \r\n");
        t.Next(true);
        EXPECT_EQ(t.GetValue(0).Text(), "");
        EXPECT_EQ(t.GetValue(1).Text(), "");
    }
    EXPECT_EQ(Dbf(), dbf);
    EXPECT_EQ(Dbt(), dbt);
}

TEST_F(ExtendedMemo, StoresTouchOnlyChangedMemos) {
    // M: a two-block chain 3 -> 1; B: block 2.
    Write(3, 2,
          MemoBuilder(3)
              .ExtendedBlock(1, std::string(92, 'x') + "\x1A", 0)
              .ExtendedBlock(2, " raw \x8F text \r\n\x1A", 0)
              .ExtendedBlock(3, " \x8F\xE0\xA8\xA2\xA5\xE2" + std::string(501, 'y'), 1));
    const std::string dbf = Dbf(), dbt = Dbt();
    {
        TDBF_Data t(Base(), "rw", 0, true, true);
        t.AsText = true;
        t.First(true);
        const std::string mText = t.GetValue(0).Text(), bText = t.GetValue(1).Text();
        EXPECT_EQ(mText, "\xCF\xF0\xE8\xE2\xE5\xF2" + std::string(501, 'y') + std::string(92, 'x'));
        EXPECT_EQ(bText, " raw \x8F text \r\n");

        // unchanged texts write no memo
        t.SetValue(0, Variant(mText));
        t.SetValue(1, Variant(bText));
        EXPECT_EQ(HeldFileBytes(t.FMemoHandle), dbt);

        // an empty B text stores the reference 0 and leaves the memo file alone
        t.SetValue(1, Variant(""));
        EXPECT_EQ(HeldFileBytes(t.FMemoHandle), dbt);
        EXPECT_EQ(t.GetValue(1).Text(), "");

        // a changed M text goes to the memo file in 866 and reads back
        t.SetValue(0, Variant("  \xCF\xF0\xE8 2  "));
        EXPECT_EQ(t.GetValue(0).Text(), "\xCF\xF0\xE8 2");
        t.WriteRecord(true, false);
        t.Close();
    }
    // .dbf: the header's date stamp and the two references of record 1
    const std::string dbfAfter = Dbf();
    std::set<std::size_t> allowed = Range(1, 4);
    for (std::size_t i : Range(kRecord1 + 1, kRecord1 + 9)) allowed.insert(i);
    ExpectOnlyChanged(dbf, dbfAfter, allowed);
    EXPECT_EQ(dbfAfter.substr(kRecord1 + 5, 4), Zeros(4));
    // .dbt: the B memo in block 2 is untouched; the new M text is in 866
    const std::string dbtAfter = Dbt();
    EXPECT_EQ(dbtAfter.substr(2 * kMemoBlock, kMemoBlock), dbt.substr(2 * kMemoBlock, kMemoBlock));
    EXPECT_NE(dbtAfter.find("\x8F\xE0\xA8 2\x1A"), std::string::npos);
}

// The correction workflow: the checker's texts of a record, one of them
// corrected, stored back field by field and written. Every field the operator
// did not touch keeps its bytes, also those whose text does not show the
// whole stored value.
TEST(ExtendedTable, CorrectedRecordKeepsItsUntouchedFields) {
    TempDir dir;
    const std::string base = dir.File("t");
    // C(8)  I(4)->2  N(12,2)->8  N(12,2)->8  D->4  D->4  T->4  d->8  L  F(16)->10  P(4)->5  M->4  C(8)
    const std::string rec1 = std::string("  Name\x01\0", 8)  // blanks around, a damaged byte
                             + "\xFF\xFF"                       // 65535
                             + std::string("\x6E\x86\x1B\xF0\xF9\x21\x09\x40", 8)  // 3.14159 in N(12,2)
                             + std::string("\0\0\0\0\0\0\xF8\x7F", 8)              // NaN in N(12,2)
                             + std::string("\x08\x24\x0B\x00", 4)                  // 20000101
                             + std::string("\0\0\0\0", 4)                          // day number 0
                             + std::string("\xFF\xFF\xFF\xFF", 4)                  // -1 ms
                             + std::string("\x9A\x99\x99\x99\x99\x99\xB9\x3F", 8)  // 0.1 as a date-time
                             + "\x07"                                              // true, not 1
                             + "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x3F"          // 64 significant bits
                             + std::string("\x09\x48\x4B\0\0", 5)                  // count 9 of 4
                             + Le32(1)                                             // memo
                             + std::string("fix me\0\0", 8);
    const std::string rec2 = rec1;  // a second record that must not change at all
    TableBuilder()
        .Version(kExtendedVersion)
        .Field("C", 'C', 8)
        .Field("I", 'I', 4, 0, 2)
        .Field("N1", 'N', 12, 2, 8)
        .Field("N2", 'N', 12, 2, 8)
        .Field("D1", 'D', 8, 0, 4)
        .Field("D2", 'D', 8, 0, 4)
        .Field("T", 'T', 4, 0, 4)
        .Field("DT", 'd', 8, 0, 8)
        .Field("L", 'L', 1, 0, 1)
        .Field("F", 'F', 16, 0, 10)
        .Field("P", 'P', 4, 0, 5)
        .Field("M", 'M', 10, 0, 4)
        .Field("C2", 'C', 8)
        .RawRecord(rec1)
        .RawRecord(rec2)
        .Write(dir.File("t.dbf"));
    MemoBuilder(1).ExtendedBlock(1, "memo text\r\n\x1A", 0).Write(dir.File("t.dbt"));
    const std::string dbf = ReadFileBytes(dir.File("t.dbf")), dbt = ReadFileBytes(dir.File("t.dbt"));

    // The checker's pass: every field's text of record 1.
    TDBF_Data t(base, "r", 1, true, true);
    t.AsText = true;
    t.First(true);
    std::vector<std::string> cells;
    for (std::uint8_t i = 0; i < t.FieldCount(); ++i) cells.push_back(t.GetValue(i).Text());
    t.Close();
    const std::vector<std::string> shown = {"Name\x01",  "65535",    "3.14", "#nan", "20000101", "#0",   "#-1",
                                            "18991230 02:24:00", "T", "2",      "AB",       "memo text", "fix me"};
    EXPECT_EQ(cells, shown);

    // The review: reopen for writing, store every cell, one corrected.
    ASSERT_TRUE(t.OpenTable(base, "rw", 1, true, true));
    cells.back() = "fixed";
    t.GoTo(1);
    t.ReadRecord(true, false);
    for (std::uint8_t i = 0; i < t.FieldCount(); ++i) t.SetValue(i, Variant(cells[i]));
    t.WriteRecord(true, false);
    t.Close();

    const std::string after = ReadFileBytes(dir.File("t.dbf"));
    const std::size_t headerLen = 32 + 32 * 13 + 1;
    const std::size_t lastField = headerLen + rec1.size() + 1 - 8;
    std::set<std::size_t> allowed = Range(1, 4);  // the header's date stamp
    for (std::size_t i : Range(lastField, lastField + 8)) allowed.insert(i);
    ExpectOnlyChanged(dbf, after, allowed);
    EXPECT_EQ(after.substr(lastField, 8), std::string("fixed\0\0\0", 8));
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), dbt);
}
