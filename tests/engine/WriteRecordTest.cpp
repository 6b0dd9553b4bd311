// Writing records: rewriting in place, appending with the end-of-file
// marker, the deletion mark, and tables opened for reading only. Every test
// compares the whole files before and after; while a table object holds a
// file, the file is read through the object's own handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Errors.h"
#include "support/TableBuilder.h"

using dbf::TDBF_Data;
using readsupport::HeldFileBytes;
using testsupport::DiffOffsets;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

TableBuilder ThreeRecords(char secondStatus = ' ') {
    TableBuilder b;
    b.Field("NAME", 'C', 6).Field("QTY", 'N', 4).Field("NOTE", 'M', 10);
    b.Record({"alpha", "   1", ""}).Record({"beta", "   2", "         1"}, secondStatus).Record({"gamma", "   3", ""});
    return b;
}

struct Layout {
    std::uint64_t headerLen;
    std::uint64_t recLen;
    std::uint64_t Start(std::uint64_t recNo) const { return headerLen + (recNo - 1) * recLen; }
};

Layout LayoutOf(const TableBuilder& b) { return {b.ComputedHeaderLen(), b.ComputedRecLen()}; }

// Every offset in diffs lies in [begin, end).
::testing::AssertionResult AllWithin(const std::vector<std::size_t>& diffs, std::uint64_t begin, std::uint64_t end) {
    for (std::size_t d : diffs)
        if (d < begin || d >= end)
            return ::testing::AssertionFailure() << "byte " << d << " changed outside [" << begin << ", " << end << ")";
    return ::testing::AssertionSuccess();
}

std::string NewRecord(char status, const Layout& l, char fill) {
    std::string r(1, status);
    r.append(l.recLen - 1, fill);
    return r;
}

void FillBuffer(TDBF_Data& t, const std::string& record) {
    ASSERT_GE(t.FBuffer.size(), record.size());
    std::copy(record.begin(), record.end(), t.FBuffer.begin());
}

TEST(WriteRecord, RewriteChangesOnlyTheRecordAndKeepsThePositionRule) {
    struct Case {
        char statusInFile;
        bool stay;
        bool markDeleted;
        char expectedStatus;
    };
    const Case cases[] = {
        {' ', true, false, ' '},
        {' ', false, false, ' '},
        {' ', true, true, '*'},
        {'*', false, false, '*'},  // a deletion mark is never cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status '" << c.statusInFile << "' stay " << c.stay << " mark "
                                        << c.markDeleted);
        TempDir dir;
        const TableBuilder b = ThreeRecords(c.statusInFile);
        const Layout l = LayoutOf(b);
        b.Write(dir.File("t.dbf"));
        const std::string before = ReadFileBytes(dir.File("t.dbf"));

        TDBF_Data t(dir.File("t"), "rw", 0, true, true);
        ASSERT_GT(t.FHandle, 0);
        t.GoTo(2);
        t.ReadRecord(true, false);
        ASSERT_EQ(t.FBuffer[0], static_cast<std::uint8_t>(c.statusInFile));
        std::copy_n("BETA-X", 6, t.FBuffer.begin() + 1);
        t.WriteRecord(c.stay, c.markDeleted);

        const std::string after = HeldFileBytes(t.FHandle);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(AllWithin(DiffOffsets(before, after), l.Start(2), l.Start(3)));
        EXPECT_EQ(after.substr(l.Start(2), 7), std::string(1, c.expectedStatus) + "BETA-X");
        EXPECT_EQ(t.FBuffer[0], static_cast<std::uint8_t>(c.expectedStatus));
        EXPECT_EQ(t.FRecCount(), 3u);
        const std::uint32_t expectedRecNo = c.stay ? 2 : 3;
        EXPECT_EQ(t.RecNo(), expectedRecNo);
        EXPECT_EQ(t.FPos, l.Start(expectedRecNo));

        // The position is where the next read expects it.
        t.ReadRecord(true, false);
        EXPECT_EQ(std::string(t.FBuffer.begin(), t.FBuffer.begin() + static_cast<std::ptrdiff_t>(l.recLen)),
                  after.substr(l.Start(expectedRecNo), l.recLen));
    }
}

TEST(WriteRecord, AppendsAddTheRecordAndOneEndMarker) {
    TempDir dir;
    const TableBuilder b = ThreeRecords();
    const Layout l = LayoutOf(b);
    b.Write(dir.File("t.dbf"));
    const std::string before = ReadFileBytes(dir.File("t.dbf"));
    ASSERT_EQ(before.back(), '\x1A');
    const std::string body = before.substr(0, before.size() - 1);  // without the marker
    const std::string first = NewRecord(' ', l, 'x');
    const std::string second = NewRecord(' ', l, 'y');

    TDBF_Data t(dir.File("t"), "rw", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    t.First(false);
    for (int i = 0; i < 3; ++i) t.Next(false);
    ASSERT_EQ(t.RecNo(), 4u);
    FillBuffer(t, first);
    t.WriteRecord(false, false);
    EXPECT_EQ(HeldFileBytes(t.FHandle), body + first + '\x1A');
    EXPECT_EQ(t.FRecCount(), 4u);
    EXPECT_EQ(t.RecNo(), 5u);
    EXPECT_EQ(t.FPos, l.Start(5)) << "on the end marker";

    // The second append goes over the marker of the first.
    FillBuffer(t, second);
    t.WriteRecord(true, false);
    const std::string appended = body + first + second + '\x1A';
    EXPECT_EQ(HeldFileBytes(t.FHandle), appended);
    EXPECT_EQ(t.FRecCount(), 5u);
    EXPECT_EQ(t.RecNo(), 5u);
    EXPECT_EQ(t.FPos, l.Start(5));

    // The header in the file keeps the old count until the table is closed;
    // closing changes only the date and the count.
    EXPECT_EQ(appended.substr(4, 4), testsupport::Le32(3));
    t.Close();
    const std::string closed = ReadFileBytes(dir.File("t.dbf"));
    EXPECT_TRUE(AllWithin(DiffOffsets(appended, closed), 1, 8));
    EXPECT_EQ(closed.substr(4, 4), testsupport::Le32(5));
}

// A position past the record after the file's end (the count + 2 here, or a
// header count far beyond the file) would leave a gap: nothing is written and
// the I/O error names the table.
TEST(WriteRecord, WriteBeyondTheNextRecordIsRefused) {
    TempDir dir;
    const TableBuilder b = ThreeRecords();
    b.Write(dir.File("t.dbf"));
    const std::string before = ReadFileBytes(dir.File("t.dbf"));
    {
        TDBF_Data t(dir.File("t"), "rw", 0, true, true);
        t.First(false);
        for (int i = 0; i < 6; ++i) t.Next(false);  // stops at count + 2
        ASSERT_EQ(t.RecNo(), 5u);
        try {
            t.WriteRecord(false, false);
            ADD_FAILURE() << "no error";
        } catch (const plat::IoError& e) {
            EXPECT_NE(std::string(e.what()).find("t.dbf"), std::string::npos) << e.what();
        }
        EXPECT_EQ(t.FRecCount(), 3u);
        EXPECT_EQ(t.RecNo(), 5u);
        EXPECT_EQ(HeldFileBytes(t.FHandle), before);
        t.CloseWithoutWriting();
    }
    const std::string huge = TableBuilder(ThreeRecords()).RecCount(0x7FFFFFF0u).Bytes();
    WriteFileBytes(dir.File("t.dbf"), huge);
    {
        TDBF_Data t(dir.File("t"), "rw", 0, true, true);
        t.GoTo(0x7FFFFF00u);
        EXPECT_THROW(t.WriteRecord(true, false), plat::IoError);
        t.CloseWithoutWriting();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), huge);
}

// A table opened for reading only: no write call changes a byte of either
// file, nor the buffer, and neither does closing.
TEST(WriteRecord, ReadOnlyTableIsByteIdenticalAfterEveryWriteCall) {
    TempDir dir;
    const TableBuilder b = ThreeRecords();
    b.Write(dir.File("t.dbf"));
    MemoBuilder(1).Standard(1, "memo one").Write(dir.File("t.dbt"));
    const std::string dbf = ReadFileBytes(dir.File("t.dbf"));
    const std::string dbt = ReadFileBytes(dir.File("t.dbt"));

    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    ASSERT_GT(t.FMemoHandle, 0);
    t.GoTo(2);
    t.ReadRecord(true, false);
    const dbf::ar_buf buffer = t.FBuffer;
    t.GetValue(1);  // sets the current field
    const std::string curField = t.FCurField;
    const std::uint8_t curIndex = t.FCurIndex;

    t.WriteRecord(true, true);
    t.WriteRecord(false, false);
    EXPECT_EQ(t.FBuffer, buffer) << "no deletion mark in the buffer";
    t.WriteBuffer(buffer.data(), false);
    EXPECT_EQ(t.RecNo(), 2u);
    t.SetValue(0, plat::Variant("other"));
    t.SetValue(2, plat::Variant("a new memo text"));
    EXPECT_EQ(t.FBuffer, buffer);
    EXPECT_EQ(t.FCurField, curField);
    EXPECT_EQ(t.FCurIndex, curIndex);
    EXPECT_EQ(t.WriteMemo(1, "rewritten"), 1u);
    EXPECT_EQ(t.WriteMemo(0, "new"), 0u);
    EXPECT_EQ(HeldFileBytes(t.FHandle), dbf);
    EXPECT_EQ(HeldFileBytes(t.FMemoHandle), dbt);
    t.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), dbf);
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), dbt);
}

}  // namespace
