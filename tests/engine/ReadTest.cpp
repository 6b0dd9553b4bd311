// TDBF_Data, reading side: opening, record stepping, values, closing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

using namespace dbf;
using readsupport::Bytes;
using readsupport::HeldFileBytes;
using readsupport::TodayStamp;
using testsupport::DiffOffsets;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// NAME C(10), PRICE N(8,2), DAY D(8), OK L(1): record length 28.
TableBuilder Goods() {
    // Each record takes one status byte plus 10 + 8 + 8 + 1 field bytes, which makes 28. The tests
    // lean on details here: record 2 carries the deletion mark '*', "price" is given in lower case
    // to show that the catalogue upper-cases names, and record 3 has a negative price, a leap day
    // and a lower-case "y".
    TableBuilder b;
    b.Field("NAME", 'C', 10).Field("price", 'N', 8, 2).Field("DAY", 'D', 8).Field("OK", 'L', 1);
    b.Record({"apple", "   12.50", "20240131", "T"});
    b.Record({"pear", "    0.99", "19991231", "F"}, '*');
    b.Record({"plum", "  -3.25", "20000229", "y"});
    return b;
}

// n counts from 1, as RecNo does. The image starts with the status byte, so it can be compared
// directly with the first FRecLen bytes of FBuffer. For Goods, record 2 starts 28 bytes after the
// header length.
std::string RecordImage(const TableBuilder& b, int n) {
    const std::string all = b.Bytes();
    return all.substr(b.ComputedHeaderLen() + (n - 1) * b.ComputedRecLen(), b.ComputedRecLen());
}

// n must not exceed FBuffer.size(), since the bytes are taken straight from data(). The buffer
// holds FRecLen + 1 bytes: pass FRecLen for the record alone, or the full size to include the
// spare byte.
std::string BufferImage(const TDBF_Data& t, std::size_t n) { return Bytes(t.FBuffer.data(), n); }

}  // namespace

// ---- opening ----------------------------------------------------------------

TEST(ReadOpen, NewObjectState) {
    TempDir dir;
    TDBF_Data t(dir.File("missing"), "r", 0, true, true);
    // The sign of a handle carries the state: above 0 is open, below 0 is an attempt that failed,
    // and 0 is closed or never tried. Close turns the failed state back into 0, as the last check
    // shows.
    EXPECT_LT(t.FHandle, 0);
    EXPECT_LE(t.FMemoHandle, 0);
    EXPECT_EQ(t.FRecNo, 0u);
    EXPECT_EQ(t.FCurIndex, kNoField);
    EXPECT_EQ(t.CodePage, DefaultCodePage);
    EXPECT_FALSE(t.AsText);
    EXPECT_EQ(t.FieldCount(), 0);
    EXPECT_TRUE(t.FBuffer.empty());
    EXPECT_EQ(t.FRecCount(), 0u);
    // Even with no catalogue at all, GetValue answers with a text variant and does not fail.
    EXPECT_TRUE(t.GetValue(0).IsText());
    t.Close();
    EXPECT_EQ(t.FHandle, 0);
}

TEST(ReadOpen, ReadsHeaderAndMakesBlankBufferWithoutLoading) {
    TempDir dir;
    const TableBuilder b = Goods();
    b.Write(dir.File("goods.dbf"));
    TDBF_Data t(dir.File("goods"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    EXPECT_FALSE(t.FWritable);
    EXPECT_FALSE(t.FExtended);
    EXPECT_EQ(Bytes(t.FHeader, 32), b.Bytes().substr(0, 32));
    EXPECT_EQ(t.FRecCount(), 3u);
    EXPECT_EQ(t.FHeaderLen(), b.ComputedHeaderLen());
    EXPECT_EQ(t.FRecLen(), 28);
    EXPECT_EQ(t.FieldCount(), 4);
    // Opening already stands on record 1, with FPos at the end of the header, but reads no record.
    // The buffer stays blank until First, Next or ReadRecord loads it.
    EXPECT_EQ(t.FRecNo, 1u);
    EXPECT_EQ(t.FPos, b.ComputedHeaderLen());
    // 28 record bytes and one spare. The blank state is BlankStatus in byte 0 and spaces in the
    // other 28, the spare one included.
    ASSERT_EQ(t.FBuffer.size(), 29u);
    EXPECT_EQ(t.FBuffer[0], BlankStatus);
    EXPECT_EQ(BufferImage(t, 29).substr(1), std::string(28, ' '));
    EXPECT_FALSE(t.Eof());
    t.Close();
    EXPECT_EQ(t.FHandle, 0);
    EXPECT_TRUE(t.FBuffer.empty());
    EXPECT_EQ(t.FieldCount(), 4);  // the catalogue stays after Close
}

TEST(ReadOpen, ModeSelectsAccess) {
    struct Case {
        const char* mode;
        bool writable;
    };
    // A "w" in either case and at either position gives write access in these modes. The empty
    // mode and the unknown "x" fall back to reading only.
    const Case cases[] = {{"r", false}, {"", false}, {"x", false}, {"rw", true}, {"RW", true},
                          {"wr", true}, {"Wr", true}, {"w", true}};
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    Goods().Write(path);
    for (const Case& c : cases) {
        // Taken anew for each mode, because a writable pass stamps the date into the same file.
        // Later writable passes may then change nothing, so the check below limits where bytes may
        // differ and does not demand a difference.
        const std::string before = ReadFileBytes(path);
        TDBF_Data t(dir.File("t"), c.mode, 0, true, true);
        ASSERT_GT(t.FHandle, 0) << c.mode;
        EXPECT_EQ(t.FWritable, c.writable) << c.mode;
        EXPECT_EQ(t.FRecCount(), 3u) << c.mode;  // every mode reads the header
        t.Close();
        const std::vector<std::size_t> diff = DiffOffsets(before, ReadFileBytes(path));
        for (std::size_t off : diff) EXPECT_TRUE(off >= 1 && off <= 3) << c.mode << " changed byte " << off;
        if (!c.writable) {
            EXPECT_TRUE(diff.empty()) << c.mode;
        }
    }
}

// DOS names: the extension added to a base name matches without regard to
// its case.
TEST(ReadOpen, UpperCaseExtensionsAreFound) {
    struct Case {
        const char *base, *dbf, *dbt;
    };
    const Case cases[] = {{"CARS", "CARS.DBF", "CARS.DBT"}, {"cars", "cars.DBF", "cars.Dbt"}};
    for (const Case& c : cases) {
        // A new directory for each case, since the two sets of names differ only in case and would
        // be the same files on a file system that ignores it.
        TempDir dir;
        TableBuilder b;
        // The memo field stores its block number as right-aligned text, here block 1. GetValue
        // follows it into the memo file, so the text compared below proves that both files were
        // found and opened.
        b.Field("NOTE", 'M', 10).Record({"         1"});
        b.Write(dir.File(c.dbf));
        MemoBuilder(1).Standard(1, "memo text").Write(dir.File(c.dbt));
        TDBF_Data t(dir.File(c.base), "r", 0, true, true);
        ASSERT_GT(t.FHandle, 0) << c.dbf;
        ASSERT_GT(t.FMemoHandle, 0) << c.dbt;
        t.AsText = true;
        t.First(true);
        EXPECT_EQ(t.GetValue(0).Text(), "memo text");
        t.Close();
    }
}

TEST(ReadOpen, TwoObjectsExcludeEachOther) {
    TempDir dir;
    Goods().Write(dir.File("t.dbf"));
    // Goods has no memo field, yet its memo file is opened and held as well: the file's presence
    // is enough.
    MemoBuilder(0).Write(dir.File("t.dbt"));
    TDBF_Data a(dir.File("t"), "r", 0, true, true);
    ASSERT_GT(a.FHandle, 0);
    ASSERT_GT(a.FMemoHandle, 0);
    TDBF_Data b(dir.File("t"), "r", 0, true, true);
    EXPECT_LT(b.FHandle, 0);
    EXPECT_LT(b.FMemoHandle, 0);
    // Clears the negative handles of the failed open. The same object can then open the table once
    // the first one has let go of both files.
    b.Close();
    a.Close();
    EXPECT_TRUE(b.OpenTable(dir.File("t"), "r", 0, true, true));
    EXPECT_GT(b.FMemoHandle, 0);
    b.Close();
}

TEST(ReadOpen, FailedOpenKeepsPreviousStateAndMayHoldMemo) {
    TempDir dir;
    Goods().Write(dir.File("a.dbf"));
    TableBuilder().Field("X", 'C', 2).Record({"xx"}).Write(dir.File("b.dbf"));
    MemoBuilder(0).Write(dir.File("b.dbt"));

    TDBF_Data t(dir.File("a"), "r", 0, true, true);
    // Record 3 is a position that a fresh open would not give, since opening sets record 1.
    // Finding 3 after the failed open shows that the old state was left alone.
    t.GoTo(3);
    t.Close();
    // Only the table file is held, not the memo file, so the next open fails for one and succeeds
    // for the other.
    const plat::FileHandle holder = plat::FileOpenExclusive(dir.File("b.dbf"), plat::FileAccess::Read);
    ASSERT_GT(holder, 0);
    EXPECT_FALSE(t.OpenTable(dir.File("b"), "rw", 0, true, true));
    EXPECT_LT(t.FHandle, 0);
    EXPECT_TRUE(t.FWritable);  // set from the mode whatever opened
    EXPECT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(t.FRecCount(), 3u);
    EXPECT_EQ(t.FRecNo, 3u);
    EXPECT_GT(t.FMemoHandle, 0);  // the memo file opened on its own
    // Read through the table's own handle, because the memo file is still held exclusively at this
    // point.
    const std::string dbt = HeldFileBytes(t.FMemoHandle);
    // Close is needed even after OpenTable returned false, since the memo handle may be open.
    // FWritable is true here, but without an open table there is no header to write.
    t.Close();  // releases it, writing nothing
    EXPECT_EQ(t.FMemoHandle, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("b.dbt")), dbt);
    // An exclusive open succeeds only when nobody else holds the file, so a valid handle proves
    // the release.
    const plat::FileHandle memo = plat::FileOpenExclusive(dir.File("b.dbt"), plat::FileAccess::Read);
    EXPECT_GT(memo, 0);
    plat::FileClose(memo);

    // The object is destroyed without Close: its memo hold ends with it.
    {
        // The table file is still held by holder, so this object too ends up with nothing but the
        // memo file. Leaving the block runs the destructor, which has to give that file up.
        TDBF_Data u(dir.File("b"), "r", 0, true, true);
        EXPECT_GT(u.FMemoHandle, 0);
    }
    const plat::FileHandle again = plat::FileOpenExclusive(dir.File("b.dbt"), plat::FileAccess::Read);
    EXPECT_GT(again, 0);
    plat::FileClose(again);
    plat::FileClose(holder);
}

TEST(ReadOpen, WithoutBufferOrFieldsKeepsThemAsTheyWere) {
    TempDir dir;
    Goods().Write(dir.File("a.dbf"));
    TableBuilder().Field("X", 'C', 2).Record({"xx"}).Write(dir.File("b.dbf"));
    // The last two arguments ask for the record buffer and for the field catalogue. Here the
    // catalogue is read and no buffer is made.
    TDBF_Data t(dir.File("a"), "r", 0, false, true);
    EXPECT_TRUE(t.FBuffer.empty());
    t.First(true);  // no buffer: nothing loaded, nothing fails
    EXPECT_EQ(t.GetValue(0).Text(), "");
    t.Close();
    ASSERT_TRUE(t.OpenTable(dir.File("b"), "r", 0, true, false));
    // The two fours are unrelated: four fields remain from a.dbf, while the buffer was sized for
    // b.dbf, whose records take 1 + 2 bytes plus the spare one.
    EXPECT_EQ(t.FieldCount(), 4);  // catalogue of a.dbf kept
    EXPECT_EQ(t.FBuffer.size(), 4u);
    t.Close();
}

TEST(ReadOpen, RetryPoliciesGiveUpAsConfigured) {
    struct Case {
        std::uint8_t policy;
        std::uint32_t time, count;
        bool freeOpens;  // result on a free table
        bool attempted;  // an attempt is made at all
    };
    // Policies 0 and 7 try without any budget. Policy 2 needs a time and policy 3 a count; with
    // zero they give up before the first attempt, even on a free table. Policy 4 does so when both
    // are zero, but a count of 1 without any time is enough for it to try.
    const Case cases[] = {
        {0, 0, 0, true, true},   {7, 0, 0, true, true},   {2, 0, 0, false, false},
        {2, 20, 0, true, true},  {3, 0, 0, false, false}, {3, 0, 3, true, true},
        {4, 0, 0, false, false}, {4, 10, 2, true, true},  {4, 0, 1, true, true},
    };
    TempDir dir;
    Goods().Write(dir.File("t.dbf"));
    for (const Case& c : cases) {
        const std::string what = "policy " + std::to_string(c.policy) + " time " + std::to_string(c.time) +
                                 " count " + std::to_string(c.count);
        // The constructor opens at once, so it is given a missing file and policy 0. That leaves
        // an object whose retry budget can be set before the open that matters.
        TDBF_Data t(dir.File("missing"), "r", 0, true, true);
        t.RetryTime = c.time;
        t.RetryCount = c.count;
        EXPECT_EQ(t.OpenTable(dir.File("t"), "r", c.policy, true, true), c.freeOpens) << what;
        // Brings the handle to 0 before the second open. Only then does the value found afterwards
        // tell the outcomes apart: below 0 when an attempt was made and failed, still 0 when there
        // was none.
        t.Close();

        const plat::FileHandle holder = plat::FileOpenExclusive(dir.File("t.dbf"), plat::FileAccess::Read);
        ASSERT_GT(holder, 0);
        EXPECT_FALSE(t.OpenTable(dir.File("t"), "r", c.policy, true, true)) << what;
        if (c.attempted) {
            EXPECT_LT(t.FHandle, 0) << what;
        } else {
            EXPECT_EQ(t.FHandle, 0) << what;
        }
        t.Close();
        plat::FileClose(holder);
    }
}

TEST(ReadOpen, PolicyOneWaitsUntilTheHolderLetsGo) {
    TempDir dir;
    Goods().Write(dir.File("t.dbf"));
    const plat::FileHandle holder = plat::FileOpenExclusive(dir.File("t.dbf"), plat::FileAccess::Read);
    ASSERT_GT(holder, 0);
    // The releasing thread must be running before the constructor is called, because under policy
    // 1 that call blocks this thread until the file is free. The handle is captured by value and
    // closed by the thread alone.
    std::thread release([holder] {
        plat::SleepMs(50);
        plat::FileClose(holder);
    });
    TDBF_Data t(dir.File("t"), "r", 1, true, true);
    // Joined before the checks, since a std::thread destroyed while still joinable ends the whole
    // program.
    release.join();
    EXPECT_GT(t.FHandle, 0);
    EXPECT_EQ(t.FRecCount(), 3u);
    t.Close();
}

// ---- record stepping --------------------------------------------------------

TEST(ReadStep, FirstNextToEofAndPast) {
    TempDir dir;
    const TableBuilder b = Goods();
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    // Held in 64 bits so that the expected positions are computed as widely as FPos itself.
    const std::uint64_t hl = t.FHeaderLen(), rl = t.FRecLen();
    t.First(true);
    EXPECT_EQ(t.RecNo(), 1u);
    EXPECT_EQ(BufferImage(t, rl), RecordImage(b, 1));
    for (std::uint32_t n = 2; n <= 3; ++n) {
        t.Next(true);
        EXPECT_EQ(t.RecNo(), n);
        // After a load FPos is back at the start of the record just read, not behind it. For
        // record 2 of Goods that is one record length past the header.
        EXPECT_EQ(t.FPos, hl + (n - 1) * rl);
        EXPECT_EQ(BufferImage(t, rl), RecordImage(b, n)) << n;
        EXPECT_FALSE(t.Eof());
    }
    t.Next(true);  // onto the end-of-file marker
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecNo(), 4u);
    EXPECT_EQ(t.FBuffer[0], BlankStatus);
    EXPECT_EQ(BufferImage(t, rl).substr(1), RecordImage(b, 3).substr(1));  // rest as it was
    EXPECT_EQ(t.FPos, hl + 3 * rl);
    // One step beyond the end position is still counted: with 3 records RecNo goes from 4 to 5.
    // Further steps, loading or not, change neither RecNo nor FPos.
    t.Next(true);
    EXPECT_EQ(t.RecNo(), 5u);
    t.Next(true);
    t.Next(false);
    EXPECT_EQ(t.RecNo(), 5u);  // FRecCount + 2 at most
    EXPECT_EQ(t.FPos, hl + 4 * rl);
    t.Close();
}

TEST(ReadStep, DeletedRecordIsLoadedWithItsMark) {
    TempDir dir;
    const TableBuilder b = Goods();
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    // Stepping does not skip deleted records. A caller who wants to leave them out has to look at
    // the status byte.
    t.Next(true);
    EXPECT_EQ(t.FBuffer[0], '*');
    EXPECT_EQ(BufferImage(t, t.FRecLen()), RecordImage(b, 2));
    t.Close();
}

TEST(ReadStep, WithoutEofMarkerThePastEndStepKeepsTheBuffer) {
    TempDir dir;
    TableBuilder b = Goods();
    b.NoEofMarker();
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    t.Next(true);
    t.Next(true);
    t.Next(true);
    // Eof goes by the record number, not by the buffer. Here the status byte is still that of
    // record 3, so a loop that watched the buffer for the end would miss it.
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(BufferImage(t, t.FRecLen()), RecordImage(b, 3));
    t.Close();
}

TEST(ReadStep, EmptyTableIsAtEofAfterFirst) {
    TempDir dir;
    TableBuilder().Field("A", 'C', 4).Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    // First sets record 1, which with a count of 0 is already one past the last record.
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FBuffer[0], BlankStatus);
    t.Close();
}

TEST(ReadStep, NextWithoutLoadMovesOnly) {
    TempDir dir;
    Goods().Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    const std::string before = BufferImage(t, t.FBuffer.size());
    // From here until ReadRecord the object stands on record 2 while the buffer still holds record
    // 1, so GetValue would return values of the old record.
    t.Next(false);
    EXPECT_EQ(t.RecNo(), 2u);
    EXPECT_EQ(BufferImage(t, t.FBuffer.size()), before);
    t.ReadRecord(true, false);
    EXPECT_EQ(t.GetValue(0).Text(), "pear      ");
    t.Close();
}

TEST(ReadStep, GoToBounds) {
    TempDir dir;
    const TableBuilder b = Goods();
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    const std::uint64_t hl = t.FHeaderLen(), rl = t.FRecLen();
    t.GoTo(3);
    EXPECT_EQ(t.RecNo(), 3u);
    EXPECT_EQ(t.FPos, hl + 2 * rl);
    // 0, one past the last record, and the largest 32-bit number are ignored without an error:
    // position and record number stay. The end position can therefore be reached by Next but not
    // by GoTo.
    for (std::uint32_t bad : {0u, 4u, 0xFFFFFFFFu}) {
        t.GoTo(bad);
        EXPECT_EQ(t.RecNo(), 3u) << bad;
        EXPECT_EQ(t.FPos, hl + 2 * rl) << bad;
    }
    t.GoTo(2);
    EXPECT_EQ(BufferImage(t, rl).substr(1), std::string(rl - 1, ' '));  // GoTo loads nothing
    t.ReadRecord(true, false);
    EXPECT_EQ(BufferImage(t, rl), RecordImage(b, 2));
    EXPECT_EQ(t.RecNo(), 2u);
    EXPECT_EQ(t.FPos, hl + rl);
    // The first argument decides whether the object stays. With false, record 2 is read again and
    // the object then moves to record 3 without loading it.
    t.ReadRecord(false, false);  // not staying: on to the next record
    EXPECT_EQ(t.RecNo(), 3u);
    EXPECT_EQ(t.FPos, hl + 2 * rl);
    t.Close();
}

TEST(ReadStep, ShortReadFillsOnlyWhatTheFileHolds) {
    TempDir dir;
    const TableBuilder b = Goods();
    const std::string full = b.Bytes();
    // record 3 cut after 5 bytes, no marker
    const std::string cut = full.substr(0, b.ComputedHeaderLen() + 2 * b.ComputedRecLen() + 5);
    WriteFileBytes(dir.File("t.dbf"), cut);
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    const std::uint64_t hl = t.FHeaderLen(), rl = t.FRecLen();
    // Fills the buffer with record 2 first, so that the bytes the short read does not reach have
    // known contents. The result is a mix: the name reads "plum", while price, day and flag are
    // still those of "pear".
    t.GoTo(2);
    t.ReadRecord(true, false);
    t.GoTo(3);
    t.ReadRecord(true, false);
    EXPECT_EQ(BufferImage(t, rl), RecordImage(b, 3).substr(0, 5) + RecordImage(b, 2).substr(5));
    EXPECT_EQ(t.FPos, hl + 2 * rl);  // moved back by the 5 bytes read
    t.ReadRecord(false, false);
    EXPECT_EQ(t.FPos, hl + 2 * rl + 5);  // forward only by what was read
    // The record number advances by a full step although FPos moved by only 5 bytes, so after a
    // short read the two no longer match.
    EXPECT_EQ(t.RecNo(), 4u);
    t.Close();
}

TEST(ReadStep, ReadBufferIntoCallersBuffer) {
    TempDir dir;
    const TableBuilder b = Goods();
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    // A caller's buffer needs just FRecLen bytes; the spare byte belongs to the object's own
    // buffer.
    std::vector<std::uint8_t> buf(t.FRecLen(), 0);
    // GoTo refuses record 4, so the marker is reached from the last record with a step that loads
    // nothing.
    t.GoTo(3);
    t.Next(false);  // onto the marker
    t.ReadBuffer(buf.data(), true);
    EXPECT_EQ(buf[0], BlankStatus);
    t.GoTo(1);
    t.ReadBuffer(buf.data(), false);
    EXPECT_EQ(Bytes(buf.data(), buf.size()), RecordImage(b, 1));
    EXPECT_EQ(t.RecNo(), 2u);
    t.Close();
}

// Offsets beyond 4 GiB: header length 65 + (65538 - 1) * 65535 lies past
// 2^32 and must not wrap onto the header.
TEST(ReadStep, PositionsAreComputedIn64Bits) {
    TempDir dir;
    TableBuilder b;
    // RecLen and RecCount change only what the header claims; the file itself stays tiny. The
    // count has to be at least 65538, or GoTo would ignore the call.
    b.Field("A", 'C', 4).Record({"aaaa"}).RecLen(65535).RecCount(70000);
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.GoTo(65538);
    // 65537 * 65535 is 4294967295, and the header length of 65 brings it to 4294967360. Cut to 32
    // bits that would be 64, the last byte of the header.
    const std::uint64_t want = std::uint64_t(t.FHeaderLen()) + 65537ull * 65535ull;
    EXPECT_GT(want, 0xFFFFFFFFull);
    EXPECT_EQ(t.FPos, want);
    t.ReadRecord(true, false);
    // nothing there to read: the blank buffer stays (a wrapped offset would
    // read the terminator and record 1)
    EXPECT_EQ(BufferImage(t, 6), "\x0A     ");
    t.Close();
}

// ---- values -----------------------------------------------------------------

TEST(ReadValue, TextModeGivesStoredTexts) {
    TempDir dir;
    Goods().Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.AsText = true;
    t.First(true);
    // Texts come with their padding, leading and trailing, exactly as wide as the field.
    const char* want[] = {"apple     ", "   12.50", "20240131", "T"};
    for (std::uint8_t i = 0; i < 4; ++i) {
        const Variant v = t.GetValue(i);
        ASSERT_TRUE(v.IsText());
        EXPECT_EQ(v.Text(), want[i]);
    }
    EXPECT_EQ(t.FCurField, "OK");
    EXPECT_EQ(t.FCurIndex, 3);
    t.GetValue(1);
    EXPECT_EQ(t.FCurField, "PRICE");  // upper-cased
    const Variant none = t.GetValue(4);
    EXPECT_TRUE(none.IsText());
    EXPECT_EQ(none.Text(), "");
    EXPECT_EQ(t.FCurIndex, 1);  // left alone by an index beyond the catalogue
    EXPECT_EQ(t.FCurField, "PRICE");
    t.Close();
}

TEST(ReadValue, TypedModeGivesValues) {
    TempDir dir;
    Goods().Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    t.Next(true);
    t.Next(true);  // plum, -3.25, 2000-02-29, y
    const Variant name = t.GetValue(0), price = t.GetValue(1), day = t.GetValue(2), ok = t.GetValue(3);
    // Typed mode trims nothing either: a character field keeps its trailing spaces.
    EXPECT_EQ(name.Text(), "plum      ");
    ASSERT_EQ(price.Kind(), plat::VarKind::Double);
    EXPECT_DOUBLE_EQ(price.Double(), -3.25);
    ASSERT_EQ(day.Kind(), plat::VarKind::DateTime);
    EXPECT_DOUBLE_EQ(day.Double(), plat::EncodeDate(2000, 2, 29));
    ASSERT_EQ(ok.Kind(), plat::VarKind::Bool);
    EXPECT_TRUE(ok.Bool());
    t.Close();
}

TEST(ReadValue, TextToValueByType) {
    TempDir dir;
    // TextToValue needs no open table, so an object whose open failed serves for the conversions.
    TDBF_Data t(dir.File("none"), "r", 0, false, false);
    struct LogicalCase {
        const char* text;
        bool value;
    };
    // The first character decides and case does not matter. A leading space is not skipped, so "
    // T" is false, as is an empty text.
    const LogicalCase logical[] = {{"1", true}, {"T", true}, {"Y", true}, {"t", true}, {"y", true},
                                   {"N", false}, {"F", false}, {"0", false}, {"", false}, {" T", false}};
    for (const LogicalCase& c : logical) EXPECT_EQ(t.TextToValue(c.text, 'L').Bool(), c.value) << c.text;

    struct DateCase {
        const char* text;
        int y, m, d;
    };
    // Year, month and day are converted separately, and a part that is no number gets its default:
    // 1900, 1 and 1. So "abcd0102" keeps its month and day and gives 1900-01-02. A space before
    // the digits is accepted: " 999" is the year 999.
    const DateCase dates[] = {{"20240131", 2024, 1, 31}, {"        ", 1900, 1, 1}, {"", 1900, 1, 1},
                              {"2024", 2024, 1, 1},      {"abcd0102", 1900, 1, 2}, {" 99912 7", 999, 12, 7},
                              {"202403xx", 2024, 3, 1}};
    for (const DateCase& c : dates) {
        const Variant v = t.TextToValue(c.text, 'D');
        ASSERT_EQ(v.Kind(), plat::VarKind::DateTime) << c.text;
        EXPECT_DOUBLE_EQ(v.Double(), plat::EncodeDate(c.y, c.m, c.d)) << c.text;
    }
    // Defaults replace only parts that are not numbers. Parts that are numbers but form no date,
    // such as February 30, month 13, day 0 or year 0, raise the error.
    for (const char* bad : {"20240230", "20241301", "20240100", "00000101"})
        EXPECT_THROW(t.TextToValue(bad, 'D'), plat::DateConversionError) << bad;

    EXPECT_DOUBLE_EQ(t.TextToValue("  1.5", 'N').Double(), 1.5);
    // A text that is not a number as a whole gives 0; the digits before the comma are not used.
    EXPECT_DOUBLE_EQ(t.TextToValue("1,234.5", 'N').Double(), 0.0);
    EXPECT_EQ(t.TextToValue(" x ", 'C').Text(), " x ");
    // Type 'F' is not converted to a number as 'N' is; its text comes back as it is.
    EXPECT_EQ(t.TextToValue("1", 'F').Text(), "1");
}

TEST(ReadValue, BadDateRaisesFromGetValueAndKeepsCurrentField) {
    TempDir dir;
    TableBuilder().Field("A", 'C', 1).Field("D", 'D', 8).Record({"a", "20240230"}).Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    t.GetValue(0);
    EXPECT_THROW(t.GetValue(1), plat::DateConversionError);
    // The conversion fails before the current field is changed, so FCurIndex still names the last
    // field read successfully.
    EXPECT_EQ(t.FCurIndex, 0);
    // Text mode skips the conversion, which makes it the way to see what a field with a bad date
    // really holds.
    t.AsText = true;
    EXPECT_EQ(t.GetValue(1).Text(), "20240230");
    t.Close();
}

TEST(ReadValue, NulEndsTheText) {
    TempDir dir;
    TableBuilder b;
    b.Field("A", 'C', 6).Field("B", 'C', 4).Field("C", 'C', 3);
    // The length 6 is given because a string built from the literal alone would stop at the first
    // NUL. Whatever follows the NUL inside the field, here "cd ", is dropped, and the next field
    // still starts at its own offset.
    b.RawRecord(std::string("ab\0cd ", 6) + std::string(4, '\0') + "xyz");
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.AsText = true;
    t.First(true);
    EXPECT_EQ(t.GetValue(0).Text(), "ab");
    EXPECT_EQ(t.GetValue(1).Text(), "");
    EXPECT_EQ(t.GetValue(2).Text(), "xyz");
    t.Close();
}

TEST(ReadValue, CodePageModes) {
    TempDir dir;
    // 866: "\x8F\xE0\xA8" is "При"; 1251: "\xCF\xF0\xE8". 0xC0 is a 866
    // pseudo-graphic and a 1251 letter.
    TableBuilder().Field("A", 'C', 4).Record({"\x8F\xE0\xA8\xC0"}).Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.First(true);
    // 0xC0 comes back unchanged, as the 866 pseudo-graphic has no counterpart in 1251.
    EXPECT_EQ(t.GetValue(0).Text(), "\xCF\xF0\xE8\xC0");  // default: 866 -> 1251
    t.AsText = true;
    EXPECT_EQ(t.GetValue(0).Text(), "\xCF\xF0\xE8\xC0");
    // The record is not loaded again, yet the stored bytes come back. The conversion works on the
    // value and leaves FBuffer as read.
    t.CodePage = 0;
    EXPECT_EQ(t.GetValue(0).Text(), "\x8F\xE0\xA8\xC0");
    t.CodePage = 2;
    EXPECT_EQ(t.GetValue(0).Text(), "\x8F\xA0\xF0\x80");  // the 1251 -> 866 direction
    // A value without a conversion of its own behaves like 0.
    t.CodePage = 9;
    EXPECT_EQ(t.GetValue(0).Text(), "\x8F\xE0\xA8\xC0");
    t.Close();
}

TEST(ReadValue, FullWidthFieldOf255Bytes) {
    TempDir dir;
    const std::string text(255, 'z');
    // With the status byte in front, field B starts at offset 256. An offset kept in 8 bits would
    // wrap to 0 and return the status byte instead of "b".
    TableBuilder().Field("A", 'C', 255).Field("B", 'C', 1).Record({text, "b"}).Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    t.AsText = true;
    t.First(true);
    EXPECT_EQ(t.GetValue(0).Text(), text);
    EXPECT_EQ(t.GetValue(1).Text(), "b");
    t.Close();
}

// A damaged record length makes fields reach past the record buffer
// (FRecLen + 1 bytes, the last one spare): bytes beyond it count as 0x00.
TEST(ReadValue, FieldsBeyondTheBufferEndThere) {
    TempDir dir;
    TableBuilder b;
    // With 7 bytes per record, A takes bytes 1 to 5 and B starts at byte 6, the last one read from
    // the file. Byte 7 is the spare one, still a space, and C would start at byte 11, outside the
    // 8 bytes of the buffer.
    b.Field("A", 'C', 5).Field("B", 'C', 5).Field("C", 'C', 5).RecLen(7);
    b.RawRecord("aaaaaXbbbbcccccc");
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    ASSERT_EQ(t.FBuffer.size(), 8u);
    t.AsText = true;
    t.First(true);
    EXPECT_EQ(t.GetValue(0).Text(), "aaaaa");
    EXPECT_EQ(t.GetValue(1).Text(), "X ");  // file byte, then the spare byte
    EXPECT_EQ(t.GetValue(2).Text(), "");
    TDBF_FieldRec far;
    far.FieldType = 'C';
    // Offset and length add up to 65790, more than 16 bits can hold, so the end of the field must
    // be computed more widely.
    far.Offset = 65535;
    far.Len = 255;
    EXPECT_EQ(t.GetFieldValue(far).Text(), "");
    t.Close();
}

// ---- damaged headers ----------------------------------------------------------

// A header that claims 4 billion records of a file of two: stepping ends
// after 2 * 3 + 1 records (two records and the marker's partial one are in
// the file).
TEST(ReadDamaged, HugeRecordCountEndsNearTheFileEnd) {
    for (std::uint32_t claimed : {4000000000u, 0xFFFFFFFFu}) {
        TempDir dir;
        TableBuilder b;
        b.Field("A", 'C', 3).Record({"one"}).Record({"two"}).RecCount(claimed);
        b.Write(dir.File("t.dbf"));
        TDBF_Data t(dir.File("t"), "r", 0, true, true);
        // The count is capped at 0xFFFFFFFD so that FRecCount + 2, the highest record number
        // stepping can reach, still fits in 32 bits.
        EXPECT_EQ(t.FRecCount(), std::min(claimed, 0xFFFFFFFDu));
        t.AsText = true;
        std::uint32_t visited = 0;
        std::string last;
        // The limit of 100 keeps a failure short; without it a broken end check would walk through
        // billions of records.
        for (t.First(true); !t.Eof() && visited < 100; t.Next(true)) {
            ++visited;
            last = t.GetValue(0).Text();
        }
        EXPECT_EQ(visited, 7u) << claimed;
        // Records 3 to 7 bring no field bytes from the file, so the text of record 2 is still in
        // the buffer.
        EXPECT_EQ(last, "two");
        // From record 7 the next step goes straight to the regular end position. Eof, RecNo and
        // FPos then agree with the claimed count, just as if each record had been visited.
        EXPECT_EQ(t.RecNo(), t.FRecCount() + 1);
        EXPECT_EQ(t.FPos, t.FHeaderLen() + std::uint64_t(t.FRecCount()) * t.FRecLen());
        t.Next(true);
        t.Next(true);
        EXPECT_LE(t.RecNo(), t.FRecCount() + 2);
        EXPECT_TRUE(t.Eof());

        std::uint32_t steps = 0;
        // The same limit holds when nothing is loaded, so it does not depend on the outcome of a
        // read.
        for (t.First(false); !t.Eof() && steps < 100; t.Next(false)) ++steps;
        EXPECT_EQ(steps, 7u);
        t.Close();
    }
}

// A count too high by a few records is stepped through record by record.
TEST(ReadDamaged, SlightlyHighRecordCountIsSteppedExactly) {
    TempDir dir;
    TableBuilder b;
    // The limit for two records in the file is 7, and a claim of 6 stays below it. Record 3 meets
    // the marker, and records 4 to 6 find nothing to read, so the blank status remains.
    b.Field("A", 'C', 3).Record({"one"}).Record({"two"}).RecCount(6);
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    std::vector<std::uint8_t> status;
    for (t.First(true); !t.Eof(); t.Next(true)) status.push_back(t.FBuffer[0]);
    EXPECT_EQ(status, (std::vector<std::uint8_t>{' ', ' ', BlankStatus, BlankStatus, BlankStatus, BlankStatus}));
    t.Close();
}

TEST(ReadDamaged, RecordLengthZeroEndsAtOnce) {
    TempDir dir;
    TableBuilder b;
    b.Field("A", 'C', 3).Record({"one"}).RecLen(0).RecCount(1000000);
    b.Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    // Only the spare byte is left, and the field at offset 1 already lies outside it.
    ASSERT_EQ(t.FBuffer.size(), 1u);
    t.AsText = true;
    std::uint32_t visited = 0;
    for (t.First(true); !t.Eof() && visited < 100; t.Next(true)) {
        ++visited;
        EXPECT_EQ(t.GetValue(0).Text(), "");  // the field lies beyond the buffer
    }
    EXPECT_EQ(visited, 1u);
    t.Close();
}

// A header length below 32 puts record 1 over the header itself: read as
// the header says, nothing else depends on it.
TEST(ReadDamaged, HeaderLengthBelow32) {
    TempDir dir;
    TableBuilder b;
    b.Field("A", 'C', 3).Record({"abc"}).HeaderLen(2);
    b.Write(dir.File("t.dbf"));
    const std::string file = b.Bytes();
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    EXPECT_EQ(t.FieldCount(), 1);  // descriptors are read after the 32 header bytes all the same
    t.First(true);
    // Byte 2 of the file becomes the status byte and bytes 3 to 5 become field A. The 0 in byte 5
    // ends the text after two characters.
    EXPECT_EQ(BufferImage(t, t.FRecLen()), file.substr(2, t.FRecLen()));
    t.AsText = true;
    EXPECT_EQ(t.GetValue(0).Text(), "\x0F\x01");  // header bytes 3-5: day 15, count 1, 0
    t.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), file);
}

// The catalogue does not depend on the header length: descriptors past it,
// a length beyond the file's end, and more than 255 descriptors (the first
// 255 kept) read alike.
TEST(ReadDamaged, CatalogueWhateverTheHeaderLength) {
    for (const std::size_t fields : {5u, 300u}) {
        TableBuilder b;
        for (std::size_t i = 0; i < fields; ++i) b.Field("F" + std::to_string(i), 'C', 1);
        const std::uint16_t exact = b.ComputedHeaderLen();
        // Besides the correct length: 96 covers only two descriptors, 40 ends inside the first
        // one, 0 covers nothing and 0xFFFF lies past the end of the file.
        for (const std::uint16_t len : {exact, std::uint16_t(32 + 2 * 32), std::uint16_t(40), std::uint16_t(0),
                                        std::uint16_t(0xFFFF)}) {
            TempDir dir;
            TableBuilder c = b;
            c.HeaderLen(len);
            c.Write(dir.File("t.dbf"));
            TDBF_Data t(dir.File("t"), "r", 0, true, true);
            // This has to stop the test on a mismatch, because the index below is the count minus
            // one and would wrap to 255 for an empty catalogue. With 300 fields the last name kept
            // is F254.
            ASSERT_EQ(t.FieldCount(), std::min<std::size_t>(fields, 255)) << fields << " fields, length " << len;
            EXPECT_EQ(FieldInfo(t.GetFields(), static_cast<std::uint8_t>(t.FieldCount() - 1)).Name,
                      "F" + std::to_string(t.FieldCount() - 1));
            t.Close();
        }
    }
}

TEST(ReadDamaged, HeaderShorterThan32Bytes) {
    TempDir dir;
    // The length 9 is needed because the literal contains NULs. Bytes 4 to 7 hold the count 5,
    // lowest byte first, and byte 8 is the low half of the header length. Its high half and the
    // record length are cut off.
    WriteFileBytes(dir.File("t.dbf"), std::string("\x03\x18\x01\x0F\x05\x00\x00\x00\x28", 9));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    EXPECT_EQ(t.FRecCount(), 5u);
    EXPECT_EQ(t.FHeaderLen(), 0x28);
    EXPECT_EQ(t.FRecLen(), 0);  // missing bytes stay 0 in a new object
    EXPECT_EQ(t.FieldCount(), 0);
    std::uint32_t visited = 0;
    for (t.First(true); !t.Eof() && visited < 100; t.Next(true)) ++visited;
    // A record length of 0 ends the stepping after one record, although the header claims five.
    EXPECT_EQ(visited, 1u);
    t.Close();
}

// ---- closing ------------------------------------------------------------------

TEST(ReadClose, ReadOnlyLeavesFilesUnchanged) {
    TempDir dir;
    TableBuilder b;
    // An old date, so that a stamp written by mistake would show up as a difference.
    b.Date(1, 2, 3).Field("A", 'C', 2).Field("NOTE", 'M', 10).Record({"ab", "         1"}).Record({"cd", ""});
    b.Write(dir.File("t.dbf"));
    MemoBuilder(1).Standard(1, "x").Write(dir.File("t.dbt"));
    const std::string dbf = ReadFileBytes(dir.File("t.dbf")), dbt = ReadFileBytes(dir.File("t.dbt"));
    {
        TDBF_Data t(dir.File("t"), "r", 0, true, true);
        t.First(true);
        t.Next(true);
        t.WriteHeader(true, false);  // not writable: nothing stamped, nothing written
        EXPECT_EQ(Bytes(t.FHeader, 4), dbf.substr(0, 4));
        t.Close();
        EXPECT_EQ(t.FHandle, 0);
        EXPECT_EQ(t.FMemoHandle, 0);
        // Opened again so that the destructor's way of closing is covered as well as Close. The
        // files are compared after the block, when they are no longer held.
        t.OpenTable(dir.File("t"), "r", 0, true, true);
    }  // destroyed while open
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbf")), dbf);
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), dbt);
}

TEST(ReadClose, ReadWriteStampsOnlyTheDate) {
    TempDir dir;
    TableBuilder b = Goods();
    b.Date(1, 2, 3);
    b.Write(dir.File("t.dbf"));
    MemoBuilder(1).Standard(1, "x").Write(dir.File("t.dbt"));
    const std::string dbf = ReadFileBytes(dir.File("t.dbf")), dbt = ReadFileBytes(dir.File("t.dbt"));
    auto expectStamped = [&](const char* what) {
        const std::string now = ReadFileBytes(dir.File("t.dbf"));
        EXPECT_EQ(now.substr(1, 3), TodayStamp()) << what;
        // Compares the whole file with the original, so a change to the count, the lengths or a
        // record would be reported with its offset.
        for (std::size_t off : DiffOffsets(dbf, now)) EXPECT_TRUE(off >= 1 && off <= 3) << what << " byte " << off;
        EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), dbt) << what;
    };
    {
        TDBF_Data t(dir.File("t"), "RW", 0, true, true);
        ASSERT_TRUE(t.FWritable);
        t.First(true);
        t.Close();
        EXPECT_EQ(t.FHandle, 0);
        EXPECT_EQ(t.FMemoHandle, 0);
        expectStamped("Close");
    }
    // Puts the old date back. Otherwise the stamp left by Close would hide whether the destructor
    // writes one.
    WriteFileBytes(dir.File("t.dbf"), dbf);
    {
        TDBF_Data t(dir.File("t"), "rw", 0, true, true);
        t.GoTo(2);
        // The first argument asks for the date stamp, the second for closing the files. The header
        // is written at the start of the file, yet the position set by GoTo(2) has to survive it.
        t.WriteHeader(false, false);  // header written as read, files kept open
        EXPECT_GT(t.FHandle, 0);
        EXPECT_EQ(t.RecNo(), 2u);
        EXPECT_EQ(t.FPos, t.FHeaderLen() + std::uint64_t(t.FRecLen()));
        EXPECT_EQ(HeldFileBytes(t.FHandle), dbf);
    }  // destroyed while open: closed through Clear, stamped
    expectStamped("destroy");
}
