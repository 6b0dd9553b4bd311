// Faults found by fuzzing the engine, each with the smallest table that
// shows it.
#include <gtest/gtest.h>

#include <string>

#include "dbf/TDBF_Data.h"
#include "support/TableBuilder.h"

namespace {

using testsupport::TableBuilder;
using testsupport::TempDir;

// A header count of 2^32 - 1 (taken as 2^32 - 3) and a record length of 0:
// stepping past the end puts the table on record 2^32 - 2; two appends from
// there must not carry the 32-bit record number over to 0, where Eof would
// turn false again and a loop "until Eof" would start over from record 0.
TEST(FoundByFuzzing, AppendingAtTheLastRecordNumberDoesNotWrapToRecordZero) {
    TempDir dir;
    TableBuilder b;
    b.Field("A", 'C', 1).Record({"a"}).RecLen(0).RecCount(0xFFFFFFFFu);
    b.Write(dir.File("t.dbf"));
    dbf::TDBF_Data t(dir.File("t"), "rw", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    t.First(true);
    t.Next(true);
    ASSERT_TRUE(t.Eof());
    ASSERT_EQ(t.RecNo(), 0xFFFFFFFEu);
    t.WriteRecord(false, false);
    t.WriteRecord(false, false);
    EXPECT_NE(t.RecNo(), 0u);
    EXPECT_TRUE(t.Eof());
    t.Close();
}

}  // namespace
