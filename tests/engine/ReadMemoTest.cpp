// Memo texts from the .dbt in both layouts, with damaged memo files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "support/TableBuilder.h"

using namespace dbf;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// A standard table with one memo field per record, the field texts given.
void WriteMemoTable(const std::string& path, const std::vector<std::string>& refs) {
    TableBuilder b;
    b.Field("NOTE", 'M', 10);
    for (const std::string& r : refs) b.Record({r});
    b.Write(path);
}

std::vector<std::string> ScanTexts(TDBF_Data& t) {
    std::vector<std::string> out;
    t.AsText = true;
    for (t.First(true); !t.Eof(); t.Next(true)) out.push_back(t.GetValue(0).Text());
    return out;
}

// An extended table without fields: ReadMemo follows chains.
std::string ExtendedTable(const TempDir& dir) {
    TableBuilder().Version(0xFF).Write(dir.File("x.dbf"));
    return dir.File("x");
}

}  // namespace

TEST(ReadMemo, StandardFieldReferences) {
    TempDir dir;
    const std::string long700(700, 'L');
    WriteMemoTable(dir.File("t.dbf"), {"        12", "12        ", "abc", "        99", "", "0", "        13",
                                       "       1 2", "-5", "99999999999"});
    MemoBuilder(20)
        .Standard(12, "twelve")
        .Standard(13, long700)  // over blocks 13 and 14
        .Standard(21, "past the counter")
        .Write(dir.File("t.dbt"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    ASSERT_GT(t.FMemoHandle, 0);
    const std::vector<std::string> want = {"twelve", "twelve", "past the counter", "", std::string(10, ' '),
                                           "past the counter", long700, "past the counter", "past the counter",
                                           "past the counter"};
    EXPECT_EQ(ScanTexts(t), want);
    t.Close();
}

TEST(ReadMemo, WithoutMemoFileTheReferenceIsTheText) {
    TempDir dir;
    WriteMemoTable(dir.File("t.dbf"), {"        12", "abc", "", "   007"});
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    EXPECT_LE(t.FMemoHandle, 0);
    EXPECT_EQ(ScanTexts(t), (std::vector<std::string>{"12", "0", std::string(10, ' '), "7"}));
    EXPECT_EQ(t.ReadMemo(4294967295u), "4294967295");
    t.Close();
}

TEST(ReadMemo, TypedModeAndCodePage) {
    TempDir dir;
    WriteMemoTable(dir.File("t.dbf"), {"1"});
    MemoBuilder(1).Standard(1, "\x8F\xE0\xA8").Write(dir.File("t.dbt"));  // "При" in 866
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    const Variant v = t.GetValue(0);
    ASSERT_TRUE(v.IsText());
    EXPECT_EQ(v.Text(), "\xCF\xF0\xE8");
    EXPECT_EQ(t.ReadMemo(1), "\x8F\xE0\xA8");  // ReadMemo itself converts nothing
    t.Close();
}

TEST(ReadMemo, StandardLayoutCases) {
    TempDir dir;
    WriteMemoTable(dir.File("t.dbf"), {});
    const std::string big(100 * 1024, 'b');
    MemoBuilder(400)
        .Raw(1, "\x1A" "after the terminator")
        .Standard(2, "two\x1A" "hidden")  // text, 0x1A, more bytes: cut
        .Raw(3, std::string(512, 'x'))    // no 0x1A in block 3: block 4 continues it
        .Standard(4, "y")
        .Standard(5, big)
        .Raw(399, std::string(600, 'e'))  // runs into the end of the file without 0x1A
        .Write(dir.File("t.dbt"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    EXPECT_EQ(t.ReadMemo(1), "");
    EXPECT_EQ(t.ReadMemo(2), "two");
    EXPECT_EQ(t.ReadMemo(3), std::string(512, 'x') + "y");
    EXPECT_EQ(t.ReadMemo(5), big);  // untruncated
    EXPECT_EQ(t.ReadMemo(399), std::string(600, 'e'));
    EXPECT_EQ(t.ReadMemo(401), "");  // above the counter
    EXPECT_EQ(t.ReadMemo(400), std::string(88, 'e'));  // the 88 bytes the file still holds
    EXPECT_EQ(t.ReadMemo(0), "");    // block 401: past the end
    t.Close();
}

TEST(ReadMemo, CounterZeroReadsBlockOneForBlockZeroOnly) {
    TempDir dir;
    WriteMemoTable(dir.File("t.dbf"), {});
    MemoBuilder(0).Standard(1, "first").Write(dir.File("t.dbt"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    EXPECT_EQ(t.ReadMemo(0), "first");
    EXPECT_EQ(t.ReadMemo(1), "");
    t.Close();
}

// Block offsets beyond 4 GiB: block 8388609 is at 2^32 + 512 and must not
// wrap onto block 1.
TEST(ReadMemo, BlockOffsetsAreComputedIn64Bits) {
    TempDir dir;
    WriteMemoTable(dir.File("t.dbf"), {});
    MemoBuilder(0xFFFFFFFFu).Standard(1, "WRONG").Write(dir.File("t.dbt"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    EXPECT_EQ(t.ReadMemo(8388609u), "");
    // counter + 1 does not wrap to block 0 either
    EXPECT_EQ(t.ReadMemo(0), "");
    EXPECT_EQ(t.ReadMemo(1), "WRONG");
    t.Close();
}

// A .dbt too short to hold the counter counts as counter 0.
TEST(ReadMemo, MemoFileShorterThanTheCounter) {
    TempDir dir;
    WriteMemoTable(dir.File("t.dbf"), {"         5", "         0"});
    for (const std::string& content : {std::string(), std::string("\x05\x00\x00", 3)}) {
        WriteFileBytes(dir.File("t.dbt"), content);
        TDBF_Data t(dir.File("t"), "r", 0, true, true);
        ASSERT_GT(t.FMemoHandle, 0);
        EXPECT_EQ(ScanTexts(t), (std::vector<std::string>{"", ""})) << content.size();
        t.Close();
        EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), content);
    }
}

TEST(ReadMemo, ExtendedChains) {
    TempDir dir;
    const std::string base = ExtendedTable(dir);
    const std::string a(508, 'a'), b(508, 'b');
    MemoBuilder(30)
        .ExtendedBlock(11, a, 12)
        .ExtendedBlock(12, "tail\x1A", 0)                   // chain of two, ended by 0x1A
        .ExtendedBlock(13, "no terminator", 0)               // link 0 ends without 0x1A
        .ExtendedBlock(14, b, 35)                            // link above the counter ends it
        .ExtendedBlock(15, "x\x1Ay", 11)                     // 0x1A in the data ends it
        .ExtendedBlock(16, "\x1A", 0)                        // empty memo
        .ExtendedBlock(17, std::string(508, 'c'), 20)        // chains need not be consecutive
        .ExtendedBlock(20, "d", 0)
        .ExtendedBlock(30, a, 0)
        .ExtendedBlock(35, "beyond the counter\x1A", 0)
        .Write(dir.File("x.dbt"));
    TDBF_Data t(base, "r", 0, true, true);
    ASSERT_TRUE(t.FExtended);
    ASSERT_GT(t.FMemoHandle, 0);
    EXPECT_EQ(t.ReadMemo(11), a + "tail");
    EXPECT_EQ(t.ReadMemo(13), "no terminator" + std::string(495, '\0'));
    EXPECT_EQ(t.ReadMemo(14), b);
    EXPECT_EQ(t.ReadMemo(15), "x");
    EXPECT_EQ(t.ReadMemo(16), "");
    EXPECT_EQ(t.ReadMemo(17), std::string(508, 'c') + "d" + std::string(507, '\0'));
    EXPECT_EQ(t.ReadMemo(31), "");
    EXPECT_EQ(t.ReadMemo(0), std::string(508, '\0'));  // block 31: zeros, link 0
    t.Close();
}

TEST(ReadMemo, ExtendedShortLastBlock) {
    TempDir dir;
    const std::string base = ExtendedTable(dir);
    std::string image = MemoBuilder(3).ExtendedBlock(1, std::string(508, 'a'), 2).Bytes();
    image.resize(1024);
    image += std::string(300, 'z');  // block 2 holds only 300 bytes
    WriteFileBytes(dir.File("x.dbt"), image);
    TDBF_Data t(base, "r", 0, true, true);
    EXPECT_EQ(t.ReadMemo(1), std::string(508, 'a') + std::string(300, 'z'));
    t.Close();
}

// A chain that comes back to its own blocks without a 0x1A ends after as
// many blocks as the file holds.
TEST(ReadMemo, ExtendedLoopEnds) {
    TempDir dir;
    const std::string base = ExtendedTable(dir);
    const std::string a(508, 'a'), b(508, 'b');
    MemoBuilder(3).ExtendedBlock(1, a, 2).ExtendedBlock(2, b, 1).ExtendedBlock(3, "s", 3).Write(dir.File("x.dbt"));
    TDBF_Data t(base, "r", 0, true, true);
    const std::string loop = t.ReadMemo(1);  // 4 blocks in the file
    EXPECT_EQ(loop, a + b + a + b);
    const std::string self = t.ReadMemo(3);
    ASSERT_EQ(self.size(), 4u * 508);
    EXPECT_EQ(self.substr(0, 508), "s" + std::string(507, '\0'));
    EXPECT_EQ(self.substr(3 * 508), "s" + std::string(507, '\0'));
    t.Close();
}

TEST(ReadMemo, ExtendedMemoFieldThroughGetValue) {
    // An extended table with one M field (4-byte block number): the
    // standard-layout memo path must not be taken for it.
    TempDir dir;
    TableBuilder().Version(0xFF).Field("NOTE", 'M', 10, 0, 4).Record({std::string("\x01\x00\x00\x00", 4)})
        .Write(dir.File("x.dbf"));
    MemoBuilder(1).ExtendedBlock(1, "chain\x1A", 0).Write(dir.File("x.dbt"));
    TDBF_Data t(dir.File("x"), "r", 0, true, true);
    ASSERT_EQ(t.FFields.Items[0].Size, 4);
    t.AsText = true;
    t.First(true);
    EXPECT_EQ(t.GetValue(0).Text(), "chain");
    t.Close();
}
