// Read-ahead: while a table is open read-only its records and memo blocks
// come from windows over the files. Every read must deliver what a read of
// the file would: the same bytes, counts, positions and short-read effects,
// for any window size (down to 1 byte, around the record length, smaller
// than the table), on damaged tables; and no window may serve bytes that a
// write has changed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dbf/ReadAheadWindow.h"
#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/File.h"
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

const std::uint32_t kDefault = static_cast<std::uint32_t>(dbf::kDefaultReadAhead);
constexpr std::uint16_t kRecLen = 23;  // 1 + 10 + 8 + 4

// Window sizes to hold against reading without read-ahead (0).
std::vector<std::uint32_t> WindowSizes() { return {1, kRecLen - 1, kRecLen, kRecLen + 1, 100, 4096, kDefault}; }

// n records of kRecLen bytes, or with a memo field as well.
TableBuilder Records(unsigned n, bool memo = false) {
    TableBuilder t;
    t.Field("NAME", 'C', 10).Field("DAY", 'D', 8).Field("NUM", 'N', 4);
    if (memo) t.Version(0x83).Field("NOTE", 'M', 10);
    for (unsigned i = 0; i < n; ++i) {
        std::vector<std::string> values = {"name" + std::to_string(i), "2024" + std::to_string(1000 + i % 9000),
                                           std::to_string(i % 10000)};
        if (memo) values.push_back(i % 2 ? "1" : "3");
        t.Record(values, i % 7 == 0 ? '*' : ' ');
    }
    return t;
}

// What the reading operations leave behind, step by step: record number,
// position, Eof and the record buffer after each; then ReadBuffer into a
// buffer of the caller's (with and without Stay) from a few records.
std::vector<std::string> Trace(const std::string& base, std::uint32_t readAhead) {
    std::vector<std::string> steps;
    TDBF_Data t(base, "r", 0, true, true);
    EXPECT_GT(t.FHandle, 0);
    t.ReadAheadSize = readAhead;
    auto note = [&](const std::string& what) {
        steps.push_back(what + " rec " + std::to_string(t.FRecNo) + " pos " + std::to_string(t.FPos) +
                        (t.Eof() ? " eof " : " ") + std::string(t.FBuffer.begin(), t.FBuffer.end()));
    };
    t.First(true);
    note("first");
    // Until Next stops moving (past the end it moves no further), and twice more.
    for (int still = 0, i = 0; still < 3 && i < 5000; ++i) {
        const std::uint32_t before = t.FRecNo;
        t.Next(true);
        note("next");
        still = t.FRecNo == before ? still + 1 : 0;
    }
    const std::uint32_t count = t.FRecCount();
    for (std::uint32_t n : {count, 1u, count / 2 + 1, 2u, count, 0u, count + 1}) {
        t.GoTo(n);
        t.ReadRecord(true, false);
        note("goto " + std::to_string(n) + " stay");
        t.ReadRecord(false, false);
        note("read on");
    }
    for (std::uint32_t n : {1u, count}) {
        t.GoTo(n);
        for (bool stay : {false, true, false}) {
            std::string outside(t.FRecLen(), '#');
            t.ReadBuffer(reinterpret_cast<std::uint8_t*>(outside.data()), stay);
            note("buffer " + outside);
        }
    }
    t.Close();
    return steps;
}

void ExpectSameTraces(const std::string& base) {
    const std::string before = ReadFileBytes(base + ".dbf");
    const std::vector<std::string> want = Trace(base, 0);
    for (std::uint32_t size : WindowSizes()) EXPECT_EQ(Trace(base, size), want) << "window of " << size;
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(base + ".dbf")).empty());
}

TEST(ReadAhead, RecordsAndPositionsAsWithoutIt) {
    TempDir dir;
    // 400 records of 23 bytes: several times the 100- and 4096-byte windows,
    // records across their edges.
    Records(400).Write(dir.File("big.dbf"));
    ExpectSameTraces(dir.File("big"));
    Records(0).Write(dir.File("empty.dbf"));
    ExpectSameTraces(dir.File("empty"));
}

TEST(ReadAhead, DamagedTablesReadAsWithoutIt) {
    struct Case {
        const char* name;
        TableBuilder table;
        std::size_t cut;  // bytes cut from the end of the file
    };
    std::vector<Case> cases;
    cases.push_back({"short last record", Records(30).NoEofMarker(), 9});
    cases.push_back({"no end marker", Records(30).NoEofMarker(), 0});
    cases.push_back({"count too high", Records(30).RecCount(41), 0});
    cases.push_back({"count far too high", Records(30).RecCount(0xFFFFFFFFu), 0});
    cases.push_back({"count too low", Records(30).RecCount(12), 0});
    cases.push_back({"ends inside record 1", Records(1).NoEofMarker(), kRecLen - 5});
    cases.push_back({"ends inside the header", Records(3).NoEofMarker(), 3 * kRecLen + 10});
    cases.push_back({"record length 0", Records(5).RecLen(0), 0});
    cases.push_back({"record length beyond the fields", Records(20).RecLen(kRecLen + 9), 0});
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.table.Bytes();
        bytes.resize(bytes.size() - c.cut);
        WriteFileBytes(dir.File("t.dbf"), bytes);
        ExpectSameTraces(dir.File("t"));
    }
}

// Memo texts of every kind, read in an order that jumps back and forth.
std::vector<std::string> MemoTexts(const std::string& base, std::uint32_t readAhead) {
    TDBF_Data t(base, "r", 0, true, true);
    EXPECT_GT(t.FMemoHandle, 0);
    t.ReadAheadSize = readAhead;
    std::vector<std::string> texts;
    for (std::uint32_t block : {1u, 40u, 3u, 12u, 1u, 0u, 39u, 41u, 42u, 7u, 30u, 31u, 12u})
        texts.push_back(t.ReadMemo(block));
    t.Close();
    return texts;
}

void ExpectSameMemoTexts(const std::string& base) {
    const std::string before = ReadFileBytes(base + ".dbt");
    const std::vector<std::string> want = MemoTexts(base, 0);
    for (std::uint32_t size : WindowSizes()) EXPECT_EQ(MemoTexts(base, size), want) << "window of " << size;
    EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(base + ".dbt")).empty());
}

TEST(ReadAhead, MemoTextsAsWithoutIt) {
    TempDir dir;
    std::string longText(5000, 'x');
    for (std::size_t i = 0; i < longText.size(); i += 97) longText[i] = '\n';
    {
        // Standard layout: memos over several blocks, one whose 0x1A falls
        // on a block's last byte, one that runs to the end of the file
        // without any, a block number past the file's end.
        Records(1).Version(0x83).Write(dir.File("s.dbf"));
        MemoBuilder m(41);
        m.Standard(1, "one").Standard(3, longText).Standard(12, std::string(511, 'e')).Standard(30, "");
        m.Raw(31, "no end marker before the end of the file" + std::string(1500, 'z'));
        m.Raw(7, std::string(3 * 512, 'q') + "\x1A");
        m.Write(dir.File("s.dbt"));
        ExpectSameMemoTexts(dir.File("s"));
    }
    {
        // Extended layout: chains forward, backward, into a loop and past
        // the counter; a last block cut short by the end of the file.
        TableBuilder().Version(0xFF).Write(dir.File("x.dbf"));
        MemoBuilder m(41);
        m.ExtendedBlock(1, "first part ", 12).ExtendedBlock(12, "second part\x1A", 0);
        m.ExtendedBlock(3, std::string(508, 'a'), 2).ExtendedBlock(2, std::string(508, 'b'), 3);  // a loop
        m.ExtendedBlock(30, "to beyond the counter", 900).ExtendedBlock(7, "alone\x1A", 0);
        m.ExtendedBlock(40, std::string(508, 'c'), 41);
        m.Raw(41, "cut short");
        m.Write(dir.File("x.dbt"));
        ExpectSameMemoTexts(dir.File("x"));
    }
}

TEST(ReadAhead, WindowReadsEqualFileReads) {
    // Random positions and counts, inside, across and past the end of a
    // file, against the file's own positional reads.
    TempDir dir;
    std::string bytes(10000, '\0');
    std::mt19937 rng(3);
    for (char& c : bytes) c = static_cast<char>(rng());
    WriteFileBytes(dir.File("f.bin"), bytes);
    const plat::FileHandle h = plat::FileOpenExclusive(dir.File("f.bin"), plat::FileAccess::Read);
    ASSERT_GT(h, 0);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{4096},
                                 dbf::kDefaultReadAhead}) {
        dbf::ReadAheadWindow w(capacity);
        std::uint64_t pos = 0;
        for (int i = 0; i < 3000; ++i) {
            // Mostly forward steps, with jumps back and past the end.
            const unsigned r = rng() % 10;
            pos = r < 7 ? pos + rng() % 200 : r < 9 ? rng() % bytes.size() : bytes.size() - 50 + rng() % 100;
            const std::int64_t count = static_cast<std::int64_t>(rng() % (r == 0 ? 6000 : 300));
            std::string got(static_cast<std::size_t>(count), '#'), want = got;
            const std::int64_t n = w.Read(h, pos, got.data(), count);
            const std::int64_t m = count > 0 ? plat::FileReadAt(h, pos, want.data(), count) : 0;
            ASSERT_EQ(n, m) << "capacity " << capacity << " pos " << pos << " count " << count;
            ASSERT_EQ(got, want) << "capacity " << capacity << " pos " << pos << " count " << count;
        }
        std::string buf(10, '#');
        EXPECT_EQ(w.Read(0, 0, buf.data(), 10), 0);  // no handle: nothing, the buffer as it was
        EXPECT_EQ(w.Read(-1, 0, buf.data(), 10), 0);
        EXPECT_EQ(buf, std::string(10, '#'));
    }
    plat::FileClose(h);
}

TEST(ReadAhead, NoWindowServesBytesFromBeforeAWrite) {
    // A table opened for writing whose object reads with read-ahead while
    // FWritable is off (as the window sets it before letting a table go):
    // every write in between must reach the following reads.
    TempDir dir;
    Records(50, true).Write(dir.File("t.dbf"));
    MemoBuilder(3).Standard(1, "old memo").Standard(3, "third").Write(dir.File("t.dbt"));
    const std::string dbtBefore = ReadFileBytes(dir.File("t.dbt"));
    TDBF_Data t(dir.File("t"), "rw", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    ASSERT_GT(t.FMemoHandle, 0);
    const std::string dbfBefore = HeldFileBytes(t.FHandle);

    // The memo file: a text and the counter through the window, a write
    // that moves the text and raises the counter, the texts again.
    t.FWritable = false;
    EXPECT_EQ(t.ReadMemo(1), "old memo");
    EXPECT_EQ(t.ReadMemo(4), "");  // past the counter
    t.FWritable = true;
    const std::uint32_t block = t.WriteMemo(1, std::string(700, 'n'));  // too long for block 1: goes to 4
    EXPECT_EQ(block, 4u);
    t.FWritable = false;
    EXPECT_EQ(t.ReadMemo(4), std::string(700, 'n'));  // the counter is read again
    EXPECT_EQ(t.ReadMemo(1), "old memo");

    // The table: record 20 in the window, a write of it, record 20 again.
    for (t.First(true); !t.Eof(); t.Next(true)) {
    }
    t.GoTo(20);
    t.ReadRecord(true, false);
    std::string changed(t.FBuffer.begin(), t.FBuffer.begin() + t.FRecLen());
    changed.replace(1, 7, "CHANGED");
    std::copy(changed.begin(), changed.end(), t.FBuffer.begin());
    t.FWritable = true;
    t.WriteRecord(true, false);
    t.FWritable = false;
    t.GoTo(20);
    t.ReadRecord(true, false);
    EXPECT_EQ(std::string(t.FBuffer.begin(), t.FBuffer.begin() + t.FRecLen()), changed);

    // Only record 20, the memo file's counter and what the memo file gained changed.
    const std::string dbfAfter = HeldFileBytes(t.FHandle);
    const std::size_t rec20 = t.FHeaderLen() + 19u * t.FRecLen();
    for (std::size_t off : DiffOffsets(dbfBefore, dbfAfter)) EXPECT_TRUE(off >= rec20 + 1 && off < rec20 + 8) << off;
    const std::string dbtAfter = HeldFileBytes(t.FMemoHandle);
    for (std::size_t off : DiffOffsets(dbtBefore, dbtAfter)) EXPECT_TRUE(off < 4 || off >= dbtBefore.size()) << off;
    EXPECT_EQ(dbtAfter.substr(4 * 512), std::string(700, 'n') + "\x1A\x1A");
    t.Close();
}

TEST(ReadAhead, ReopeningReadsTheFileAnew) {
    // The same object: a read-only scan, then a write through a reopening
    // for writing, then a read-only scan again.
    TempDir dir;
    Records(300).Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    for (t.First(true); !t.Eof(); t.Next(true)) {
    }
    t.Close();

    ASSERT_TRUE(t.OpenTable(dir.File("t"), "rw", 0, true, true));
    t.GoTo(200);
    t.ReadRecord(true, false);
    t.FBuffer[1] = 'Z';
    t.WriteRecord(true, false);
    t.Close();

    ASSERT_TRUE(t.OpenTable(dir.File("t"), "r", 0, true, true));
    t.First(true);
    while (!t.Eof() && t.RecNo() < 200) t.Next(true);
    EXPECT_EQ(t.RecNo(), 200u);
    EXPECT_EQ(t.FBuffer[1], 'Z');
    t.Close();
}

}  // namespace

// A refill that fails after it has overwritten part of the window: the
// window must not serve those bytes as the ones it held before.
TEST(ReadAhead, AFailedRefillLeavesNothingToServe) {
    TempDir dir;
    std::string bytes(40000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    WriteFileBytes(dir.File("t.bin"), bytes);
    plat::FileHandle h = plat::FileOpenExclusive(dir.File("t.bin"), plat::FileAccess::Read);
    ASSERT_GT(h, 0);
    dbf::ReadAheadWindow w;
    w.SetCapacity(20000);
    char buf[16];
    ASSERT_EQ(w.Read(h, 0, buf, 16), 16);
    plat::InjectFileFault(dir.File("t.bin"), plat::FaultKind::Read, 30500, EIO);
    EXPECT_THROW(w.Read(h, 30000, buf, 16), plat::IoError);
    plat::ClearFileFaults();
    ASSERT_EQ(w.Read(h, 0, buf, 16), 16);
    EXPECT_EQ(std::string(buf, 16), bytes.substr(0, 16));
    plat::FileClose(h);
}

// A View raises a read error only where the bytes from its position to the
// end of their unit cannot be read (here: a fault from a byte on), whatever
// the window held before and however far its refill would reach: the error
// of a memo text depends on that text's bytes alone. The bytes it gives are
// the file's.
TEST(ReadAhead, AViewFailsOnlyOnTheBytesOfItsUnit) {
    TempDir dir;
    std::string bytes(60000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
    WriteFileBytes(dir.File("t.bin"), bytes);
    plat::FileHandle h = plat::FileOpenExclusive(dir.File("t.bin"), plat::FileAccess::Read);
    ASSERT_GT(h, 0);
    constexpr std::size_t kUnit = dbf::ReadAheadWindow::kViewUnit;
    constexpr std::uint64_t kFault = 40 * kUnit + 100;
    struct Case {
        std::uint64_t before;  // a View there first (the window's state), or the view itself
        std::uint64_t at;
        bool fails;
    };
    const Case cases[] = {
        {0, 0, false},                          // a refill from 0 reaches the fault
        {0, 39 * kUnit + 7, false},             // the unit before the fault's
        {39 * kUnit, 40 * kUnit + 100, true},   // the faulty byte itself
        {0, 40 * kUnit, true},                  // its unit, from the unit's start
        {30 * kUnit, 41 * kUnit, true},         // a unit after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("view at " + std::to_string(c.at) + " after " + std::to_string(c.before));
        dbf::ReadAheadWindow w(1u << 20);
        plat::InjectFileFault(dir.File("t.bin"), plat::FaultKind::Read, kFault, EIO);
        if (c.before < kFault / kUnit * kUnit) {
            const std::span<const std::uint8_t> first = w.View(h, c.before);
            ASSERT_FALSE(first.empty());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data()), first.size()),
                      bytes.substr(c.before, first.size()));
        }
        if (c.fails) {
            EXPECT_THROW(w.View(h, c.at), plat::IoError);
        } else {
            const std::span<const std::uint8_t> got = w.View(h, c.at);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()),
                      bytes.substr(c.at, got.size()));
            // Read on to the faulty byte's unit: a view raises there and
            // nowhere before (no read gives the faulty byte).
            std::uint64_t pos = c.at + got.size();
            while (pos < kFault / kUnit * kUnit) {
                const std::span<const std::uint8_t> next = w.View(h, pos);
                ASSERT_FALSE(next.empty());
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(next.data()), next.size()),
                          bytes.substr(pos, next.size()));
                pos += next.size();
            }
            if (c.at <= kFault) {
                EXPECT_LE(pos, kFault);
                EXPECT_THROW(w.View(h, pos), plat::IoError);
            }
        }
        plat::ClearFileFaults();
    }
    plat::FileClose(h);
}
