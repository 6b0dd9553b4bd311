// Storing memo texts in the .dbt: the standard layout (text and 0x1A over
// consecutive blocks) and the extended layout (chains of 508 data bytes and
// a link). Every case compares the whole memo file before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TableBuilder.h"

using dbf::TDBF_Data;
using readsupport::HeldFileBytes;
using testsupport::DiffOffsets;
using testsupport::Le32;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr std::uint64_t kBlock = 512;
constexpr std::uint8_t kExtendedVersion = 0xFF;

// A text of n letters: no 0x00, no 0x1A.
std::string Text(std::size_t n, char first = 'a') {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

struct Span {
    std::uint64_t begin, end;
};

// Every changed offset lies in one of the spans.
::testing::AssertionResult OnlyChanged(const std::string& before, const std::string& after,
                                       const std::vector<Span>& spans) {
    for (std::size_t d : DiffOffsets(before, after)) {
        bool inside = false;
        for (const Span& s : spans) inside = inside || (d >= s.begin && d < s.end);
        if (!inside) return ::testing::AssertionFailure() << "byte " << d << " changed";
    }
    return ::testing::AssertionSuccess();
}

const Span kCounter{0, 4};

Span Blocks(std::uint64_t first, std::uint64_t bytes) { return {first * kBlock, first * kBlock + bytes}; }

// A table of one record with a memo field, and its memo file.
class MemoTable {
public:
    MemoTable(const std::string& dbt, bool extended) {
        TableBuilder b;
        if (extended) b.Version(kExtendedVersion);
        b.Field("NAME", 'C', 8).Field("NOTE", 'M', 10, 0, 4);
        b.Record({extended ? std::string(8, '\0') : std::string(), extended ? std::string(4, '\0') : std::string()});
        b.Write(dir_.File("t.dbf"));
        WriteFileBytes(dir_.File("t.dbt"), dbt);
        dbf_ = ReadFileBytes(dir_.File("t.dbf"));
        table_ = std::make_unique<TDBF_Data>(dir_.File("t"), "rw", 0, true, true);
    }
    TDBF_Data& T() { return *table_; }
    // The memo file as it is now, read through the table's handle.
    std::string Dbt() const { return HeldFileBytes(table_->FMemoHandle); }
    // Closing stamps the date into the .dbf header; nothing else there changes.
    void CloseAndCheckTable() {
        table_->Close();
        EXPECT_TRUE(OnlyChanged(dbf_, ReadFileBytes(dir_.File("t.dbf")), {{1, 4}}));
    }

private:
    TempDir dir_;
    std::string dbf_;
    std::unique_ptr<TDBF_Data> table_;
};

// Counter 10, the file ends after block 10; block 4 holds 700 bytes and
// block 9 200 bytes.
std::string StandardTen() {
    return MemoBuilder(10).Standard(4, Text(700, 'A')).Standard(9, Text(200, 'a')).EndAfterBlock(10).Bytes();
}

// Every text goes to fresh blocks after everything the file holds, whatever
// block the field named before: another record may reference that block, and
// a damaged counter may lie inside blocks that are in use.
TEST(MemoWrite, StandardLayoutStoresEveryTextInFreshBlocks) {
    struct Case {
        const char* what;
        std::string dbt;
        std::uint32_t block;
        std::size_t textBytes;
        std::uint32_t result;   // where the text is written, the result
        std::uint32_t counter;  // the next free block, the one after the text
    };
    const std::string ten = StandardTen();
    const std::string oneBlock = MemoBuilder(10).Standard(3, Text(100)).EndAfterBlock(10).Bytes();
    // Blocks 1 to 3 full of text without any 0x1A up to the end of the file.
    const std::string noTerminator = MemoBuilder(3).Raw(1, Text(3 * kBlock)).Bytes();
    // A crash left the counter at 1 under a memo of 700 bytes in blocks 1-2.
    const std::string counterBehind = MemoBuilder(1).Standard(1, Text(700, 'A')).Bytes();
    // Text in block 6, after the counter 2: a writer that did not advance it.
    const std::string strayAfter = MemoBuilder(2).Standard(1, Text(600, 'A')).Standard(6, Text(30, 'S')).Bytes();
    const Case cases[] = {
        {"new short memo", ten, 0, 100, 11, 12},
        {"new long memo", ten, 0, 1000, 11, 13},
        {"a text and its two terminators in one block", ten, 0, 510, 11, 12},
        {"one byte more takes a second block", ten, 0, 511, 11, 13},
        {"700 bytes at block 4, a text that would fit there", ten, 4, 500, 11, 12},
        {"700 bytes at block 4, a longer text", ten, 4, 1100, 11, 14},
        {"field beyond the counter", oneBlock, 12, 10, 11, 12},
        {"counter 0: the first text goes to block 1", MemoBuilder(0).Bytes(), 0, 20, 1, 2},
        {"counter 0 and a field naming block 5", MemoBuilder(0).Bytes(), 5, 20, 1, 2},
        {"file shorter than the counter", std::string("\x05\x00", 2), 0, 20, 1, 2},
        {"empty file", std::string(), 7, 600, 1, 3},
        {"old text to the end of the file", noTerminator, 1, 1500, 4, 7},
        {"counter inside the used blocks", counterBehind, 0, 100, 3, 4},
        {"and the field of that memo", counterBehind, 1, 100, 3, 4},
        {"text after the counter", strayAfter, 0, 10, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoTable m(c.dbt, false);
        const std::string text = Text(c.textBytes, 'k');
        EXPECT_EQ(m.T().WriteMemo(c.block, text), c.result);
        const std::string after = m.Dbt();
        EXPECT_EQ(after.substr(0, 4), Le32(c.counter));
        const std::uint64_t start = c.result * kBlock;
        EXPECT_EQ(after.substr(start), text + "\x1A\x1A") << "the file ends after the terminators";
        std::vector<Span> written{kCounter, Blocks(c.result, text.size() + 2)};
        if (c.dbt.size() < start) {
            // A file shorter than the new text's block: the gap reads as zeros.
            const std::uint64_t from = std::max<std::uint64_t>(c.dbt.size(), kCounter.end);
            EXPECT_EQ(after.substr(from, start - from), std::string(start - from, '\0'));
            written.push_back({from, start});
        }
        EXPECT_TRUE(OnlyChanged(c.dbt, after, written)) << "no text in use changes";
        EXPECT_EQ(m.T().ReadMemo(c.result), text);
        m.CloseAndCheckTable();
    }
}

// A block counter far beyond the end of the memo file is damaged: a text
// placed after it would be written gigabytes away. The write is refused
// with an error naming the file, and the memo file stays as it was; a
// counter that names the block just after the file's end is still accepted.
TEST(MemoWrite, CounterBeyondTheEndOfTheFileIsRefused) {
    struct Case {
        const char* what;
        std::uint32_t counter;
        bool extended;
        std::uint32_t block;
        std::size_t textBytes;
    };
    const Case cases[] = {
        {"standard, counter at the top", 0xFFFFFFFFu, false, 0, 10},
        {"standard, two blocks after the counter", 0xFFFFFFFEu, false, 0, 600},
        {"extended, counter at the top", 0xFFFFFFFFu, true, 0, 10},
        {"extended, chain past the top", 0xFFFFFFFEu, true, 0, 600},
        {"standard, counter 0x7FFFFFFF, field inside it", 0x7FFFFFFFu, false, 3, 10},
        {"extended, counter 1000 in a file of 3 blocks", 1000, true, 0, 10},
        {"standard, counter 5 in a file of 3 blocks", 5, false, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = MemoBuilder(c.counter).EndAfterBlock(2).Bytes();
        MemoTable m(before, c.extended);
        try {
            m.T().WriteMemo(c.block, Text(c.textBytes));
            ADD_FAILURE() << "no error";
        } catch (const plat::IoError& e) {
            EXPECT_NE(std::string(e.what()).find(".dbt"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(DiffOffsets(before, m.Dbt()).empty()) << "memo file unchanged";
    }
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended, counter = next free block" : "standard, counter = next free block");
        const std::string before = MemoBuilder(3).EndAfterBlock(2).Bytes();  // blocks 0-2
        MemoTable m(before, extended);
        EXPECT_EQ(m.T().WriteMemo(0, Text(10)), 4u);
        EXPECT_EQ(m.T().ReadMemo(4), Text(10));
    }
}

TEST(MemoWrite, WithoutAWritableMemoFileTheBlockComesBackUnchanged) {
    {
        TempDir dir;
        TableBuilder().Field("NOTE", 'M', 10).Record({""}).Write(dir.File("t.dbf"));
        TDBF_Data t(dir.File("t"), "rw", 0, true, true);
        ASSERT_LE(t.FMemoHandle, 0);
        EXPECT_EQ(t.WriteMemo(7, "text"), 7u);
        EXPECT_EQ(t.WriteMemo(0, "text"), 0u);
        EXPECT_FALSE(testsupport::PathExists(dir.File("t.dbt")));
    }
    {
        // A memo handle that can write but not read: reading the counter
        // fails, which raises the I/O error, and nothing is written.
        TempDir dir;
        TableBuilder().Field("NOTE", 'M', 10).Record({""}).Write(dir.File("t.dbf"));
        const std::string before = StandardTen();
        WriteFileBytes(dir.File("m.dbt"), before);
        TDBF_Data t(dir.File("t"), "rw", 0, true, true);
        t.FMemoHandle = plat::FileOpenExclusive(dir.File("m.dbt"), plat::FileAccess::Write);
        ASSERT_GT(t.FMemoHandle, 0);
        EXPECT_THROW(t.WriteMemo(4, "text"), plat::IoError);
        EXPECT_THROW(t.WriteMemo(0, "text"), plat::IoError);
        plat::FileClose(t.FMemoHandle);
        t.FMemoHandle = 0;
        EXPECT_TRUE(DiffOffsets(before, ReadFileBytes(dir.File("m.dbt"))).empty());
    }
}

// ---- extended layout ---------------------------------------------------------

std::string ExtendedBlock(const std::string& data, std::uint32_t link) {
    std::string b = data;
    b.resize(508, '\0');
    return b + Le32(link);
}

TEST(MemoWrite, ExtendedLayoutNewMemoOfThousandBytes) {
    const std::string before = MemoBuilder(10).EndAfterBlock(10).Bytes();
    MemoTable m(before, true);
    const std::string text = Text(1000);
    EXPECT_EQ(m.T().WriteMemo(0, text), 11u);
    const std::string after = m.Dbt();
    EXPECT_EQ(after.substr(0, 4), Le32(13));
    EXPECT_EQ(after.size(), 13 * kBlock);
    EXPECT_EQ(after.substr(11 * kBlock, kBlock), text.substr(0, 508) + Le32(12));
    EXPECT_EQ(after.substr(12 * kBlock, kBlock),
              text.substr(508) + '\x1A' + std::string(15, '\0') + Le32(0));
    EXPECT_TRUE(OnlyChanged(before, after, {kCounter, Blocks(11, 2 * kBlock)}));
    EXPECT_EQ(m.T().ReadMemo(11), text);
    m.CloseAndCheckTable();
}

TEST(MemoWrite, ExtendedLayoutChainsTakeOnlyFreshBlocks) {
    struct Case {
        const char* what;
        std::string dbt;
        std::uint32_t block;
        std::size_t textBytes;
        std::uint32_t first;  // the chain's first block; the rest follow it
        std::uint32_t last;   // its last block; the counter names the next
    };
    const MemoBuilder ten = MemoBuilder(10).EndAfterBlock(10);
    const Case cases[] = {
        {"508 bytes take a second block for the terminator", ten.Bytes(), 0, 508, 11, 12},
        {"a shorter text does not reuse the old chain",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 3).ExtendedBlock(3, "end", 0).Bytes(), 2, 100, 11, 11},
        {"nor does a longer one",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 3).ExtendedBlock(3, "end", 0).Bytes(), 2, 1200, 11, 13},
        {"a block linking to itself", MemoBuilder(ten).ExtendedBlock(2, Text(508), 2).Bytes(), 2, 1200, 11, 13},
        // Counter 1 under live blocks 1-2, and a stray chain in blocks 3-4
        // that links back to block 1: nothing of it may be overwritten.
        {"a stray chain past the counter linking back to block 1",
         MemoBuilder(1).ExtendedBlock(1, Text(508), 2).ExtendedBlock(2, "live", 0).ExtendedBlock(3, Text(508), 4)
             .ExtendedBlock(4, Text(508), 1).Bytes(),
         0, 1200, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoTable m(c.dbt, true);
        const std::string text = Text(c.textBytes, 'n');
        EXPECT_EQ(m.T().WriteMemo(c.block, text), c.first);
        const std::string after = m.Dbt();
        EXPECT_EQ(after.substr(0, 4), Le32(c.last + 1));
        std::string expected;
        std::string rest = text + '\x1A';
        for (std::uint32_t b = c.first; b <= c.last; ++b) {
            expected += ExtendedBlock(rest.substr(0, 508), b < c.last ? b + 1 : 0);
            rest = rest.size() > 508 ? rest.substr(508) : std::string();
        }
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(after.substr(c.first * kBlock), expected);
        EXPECT_EQ(after.substr(0, c.dbt.size()).substr(4), c.dbt.substr(4)) << "no block in use changes";
        EXPECT_EQ(m.T().ReadMemo(c.first), text);
        m.CloseAndCheckTable();
    }
}

}  // namespace

namespace {

// Two records of a damaged table name the same block: correcting the memo
// of one leaves the other's text as it was, and only the corrected record's
// reference changes.
TEST(MemoWrite, RecordsSharingABlockKeepEachOthersText) {
    TempDir dir;
    TableBuilder b;
    b.Field("NOTE", 'M', 10).Record({"         1"}).Record({"        +1"});
    b.Write(dir.File("t.dbf"));
    MemoBuilder(1).Standard(1, "shared text").Write(dir.File("t.dbt"));
    const std::string dbfBefore = ReadFileBytes(dir.File("t.dbf"));
    const std::string dbtBefore = ReadFileBytes(dir.File("t.dbt"));
    {
        TDBF_Data t(dir.File("t"), "rw", dbf::kRetryOnce, true, true);
        t.AsText = true;
        t.First(true);
        t.SetValue(0, plat::Variant("new"));
        t.WriteRecord(true, false);
        t.Next(true);
        EXPECT_EQ(t.GetValue(0).Text(), "shared text");
        t.First(true);
        EXPECT_EQ(t.GetValue(0).Text(), "new");
        t.Close();
    }
    const std::string dbfAfter = ReadFileBytes(dir.File("t.dbf"));
    const std::size_t note1 = b.ComputedHeaderLen() + 1;
    std::string expected = dbfBefore;
    expected.replace(note1, 10, "         2");
    expected.replace(1, 3, readsupport::TodayStamp());
    EXPECT_EQ(dbfAfter, expected);
    std::string dbtExpected = Le32(3) + dbtBefore.substr(4);
    dbtExpected.resize(2 * kBlock, '\0');
    EXPECT_EQ(ReadFileBytes(dir.File("t.dbt")), dbtExpected + "new\x1A\x1A");
}

}  // namespace
