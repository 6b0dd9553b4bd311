// Damaged and hostile tables through the record checker (batch and
// interactive mode) and a typed scan: each finishes, raises nothing but the
// documented date conversion error of a typed read, stays within its bounds
// and changes no byte it should not.
//
// The bounds, by the sizes of the files and not by what their headers claim:
//  - Opening reads the 32-byte header and at most 255 descriptors; the
//    catalogue holds at most 255 fields and the record buffer the header's
//    record length + 1 bytes (at most 65536).
//  - The count check derives at most one record per byte of the .dbf: 0 for
//    a record length of 0 or a file shorter than its header length.
//  - Stepping through a table ends within 2F + 1 records, F being the records
//    with at least one byte in the file, however large the header's count;
//    a scan thus costs O(size of the .dbf) reads. The checker scans only
//    after the count check agreed or the operator had the count repaired.
//  - A memo text consists of the .dbt's own bytes: a standard memo ends at
//    the end of the file at the latest, an extended chain is followed over
//    no more blocks than the file has, so a loop costs at most the file's
//    size in time and memory, whatever the block counter says.
//  - Offsets are computed in 64 bits: a record or memo block past 4 GiB is
//    never taken for one 4 GiB lower.
// A hang would be caught by the test timeout; the tests only assert.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RobustnessSupport.h"
#include "support/TableBuilder.h"

namespace {

using testsupport::Le32;
using testsupport::MemoBuilder;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

struct Damage {
    const char* name;
    std::string dbf;
    bool hasDbt = false;
    std::string dbt;
    std::int64_t sizeCount = -1;  // the count the file size gives; -1: not checked
};

// One C(1) field: header 65 bytes, records of 2 bytes; 17 records and the
// end marker make a file of exactly 100 bytes.
TableBuilder HundredBytes() {
    TableBuilder b;
    b.Field("A", 'C', 1);
    for (int i = 0; i < 17; ++i) b.Record({std::string(1, char('a' + i))});
    return b;
}

TableBuilder StandardMemoTable() {
    TableBuilder b;
    b.Field("M", 'M', 10).Field("S", 'M', 4);
    b.Record({"         1", "   2"}).Record({"   8388609", "zz"}).Record({"4294967295", "  99"});
    return b;
}

TableBuilder ExtendedMemoTable() {
    TableBuilder b;
    b.Version(0xFF).Field("M", 'M', 10, 0, 4).Field("B", 'B', 10, 0, 4);
    b.Record({Le32(1), Le32(2)}).Record({Le32(0x00800001u), Le32(0xFFFFFFFFu)});
    return b;
}

std::vector<Damage> Damages() {
    std::vector<Damage> d;
    auto add = [&](const char* name, const std::string& dbf, std::int64_t sizeCount = -1) {
        d.push_back({name, dbf, false, std::string(), sizeCount});
    };
    auto addMemo = [&](const char* name, const std::string& dbf, const std::string& dbt) {
        d.push_back({name, dbf, true, dbt, -1});
    };
    EXPECT_EQ(HundredBytes().Bytes().size(), 100u);
    add("count_4_billion_in_100_bytes", HundredBytes().RecCount(4000000000u).Bytes(), 17);
    add("count_0xFFFFFFFF", HundredBytes().RecCount(0xFFFFFFFFu).Bytes(), 17);
    add("record_length_0", HundredBytes().RecLen(0).Bytes(), 0);
    add("record_length_0_count_0xFFFFFFFF", HundredBytes().RecLen(0).RecCount(0xFFFFFFFFu).Bytes(), 0);
    add("record_length_65535", HundredBytes().RecLen(65535).Bytes(), 0);
    add("header_length_65535", HundredBytes().HeaderLen(65535).Bytes(), 0);
    add("header_length_0", HundredBytes().HeaderLen(0).Bytes(), 50);
    add("header_length_31", HundredBytes().HeaderLen(31).Bytes(), 34);
    add("header_of_20_bytes", HundredBytes().Bytes().substr(0, 20), 0);
    add("empty_file", std::string(), 0);
    {
        TableBuilder b;
        b.Field("A", 'C', 200).Field("N", 'N', 10, 2).Field("D", 'D', 8).RecLen(5);
        b.RawRecord("abcd").RawRecord("efgh");
        add("fields_reaching_beyond_the_record", b.Bytes());
    }
    {
        TableBuilder b;
        for (int i = 0; i < 300; ++i) b.Field("F" + std::to_string(i), i % 3 ? 'N' : 'C', 2);
        b.Record({}).Record({"x\x01"});
        add("300_descriptors", b.Bytes(), 2);
    }
    {
        TableBuilder b;
        b.Field("A", 'C', 4).Field("B", 'D', 8).NoTerminator().NoEofMarker();
        add("descriptors_without_terminator", b.Bytes().substr(0, 32 + 32 + 20));
    }
    addMemo("standard_memo_without_terminator", StandardMemoTable().Bytes(),
            MemoBuilder(2).Raw(1, std::string(1500, 'q')).Bytes());
    addMemo("standard_memo_counter_0xFFFFFFFF", StandardMemoTable().Bytes(),
            MemoBuilder(0xFFFFFFFFu).Standard(1, "one").Standard(2, "two").Bytes());
    addMemo("standard_memo_file_of_2_bytes", StandardMemoTable().Bytes(), "\x05\x00");
    addMemo("extended_chain_looping_counter_1000000", ExtendedMemoTable().Bytes(),
            MemoBuilder(1000000)
                .ExtendedBlock(1, std::string(508, 'L'), 2)
                .ExtendedBlock(2, std::string(508, 'M'), 3)
                .ExtendedBlock(3, std::string(508, 'N'), 1)
                .Bytes());
    addMemo("extended_chain_linking_to_itself_counter_0xFFFFFFFF", ExtendedMemoTable().Bytes(),
            MemoBuilder(0xFFFFFFFFu).ExtendedBlock(1, std::string(508, 'S'), 1).ExtendedBlock(2, "x", 0x00800001u).Bytes());
    addMemo("extended_memo_file_of_3_bytes", ExtendedMemoTable().Bytes(), "\x01\x00\x00");
    return d;
}

class DamagedTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DamagedTable, IsCheckedWithinItsBoundsAndNotChanged) {
    const Damage d = Damages()[GetParam()];
    SCOPED_TRACE(d.name);
    TempDir dir;
    const std::string base = dir.File("t");
    WriteFileBytes(base + ".dbf", d.dbf);
    if (d.hasDbt) WriteFileBytes(base + ".dbt", d.dbt);

    const robust::RunResult r = robust::RunEverything(base);
    if (d.sizeCount >= 0) {
        EXPECT_EQ(r.sizeCount, std::uint32_t(d.sizeCount));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTable, ::testing::Range<std::size_t>(0, Damages().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Damages()[info.param].name);
                         });

// A header count of 4 billion over a file of 17 records: the batch run only
// notes the mismatch; the operator's repair makes the count 17, and the scan
// then visits exactly those records.
TEST(ResourceBounds, HugeCountIsRepairedToTheRecordsOfTheFile) {
    TempDir dir;
    const std::string base = dir.File("t");
    WriteFileBytes(base + ".dbf", HundredBytes().RecCount(4000000000u).Bytes());
    const robust::RunResult r = robust::RunEverything(base);
    EXPECT_TRUE(r.mismatch);
    EXPECT_EQ(r.batchErrors, 0u);
    EXPECT_EQ(r.shownAfterYes, 17u);
    EXPECT_EQ(testsupport::ReadFileBytes(base + "-yes.dbf").substr(4, 4), Le32(17));
}

// A memo chain of a million links inside a file of four blocks: the text
// ends after the blocks the file has, not after the counter's million.
TEST(ResourceBounds, LoopingMemoChainIsReadNoFurtherThanTheFileHasBlocks) {
    TempDir dir;
    const std::string base = dir.File("t");
    WriteFileBytes(base + ".dbf", ExtendedMemoTable().Bytes());
    const std::string dbt = MemoBuilder(1000000)
                                .ExtendedBlock(1, std::string(508, 'L'), 2)
                                .ExtendedBlock(2, std::string(508, 'M'), 3)
                                .ExtendedBlock(3, std::string(508, 'N'), 1)
                                .Bytes();
    ASSERT_EQ(dbt.size(), 4u * 512);
    WriteFileBytes(base + ".dbt", dbt);
    const robust::RunResult r = robust::RunEverything(base);
    EXPECT_GE(r.longestMemo, 3u * 508) << "the whole chain is read once";
    EXPECT_LE(r.longestMemo, robust::MemoBound(dbt.size(), true));
}

}  // namespace
