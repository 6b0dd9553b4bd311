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

TEST(MemoWrite, StandardLayoutPlacesTextsInPlaceOrAfterTheCounter) {
    struct Case {
        const char* what;
        std::uint32_t block;
        std::size_t textBytes;
        std::uint32_t result;  // where the text is written, the result
        std::uint32_t counter;
    };
    const Case cases[] = {
        {"new short memo", 0, 100, 11, 11},
        {"new long memo", 0, 1000, 11, 12},
        {"700 bytes at block 4, new text still fits", 4, 900, 4, 10},
        {"700 bytes at block 4, new text too long", 4, 1100, 11, 13},
        {"200 bytes at block 9, new text of 511 bytes", 9, 511, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = StandardTen();
        MemoTable m(before, false);
        const std::string text = Text(c.textBytes, 'k');
        EXPECT_EQ(m.T().WriteMemo(c.block, text), c.result);
        const std::string after = m.Dbt();
        EXPECT_EQ(after.substr(0, 4), Le32(c.counter));
        EXPECT_EQ(after.substr(c.result * kBlock, text.size() + 1), text + '\x1A');
        EXPECT_EQ(after.size(), std::max<std::size_t>(before.size(), c.result * kBlock + text.size() + 1));
        EXPECT_TRUE(OnlyChanged(before, after, {kCounter, Blocks(c.result, text.size() + 1)}));
        EXPECT_EQ(m.T().ReadMemo(c.result), text);
        m.CloseAndCheckTable();
    }
}

TEST(MemoWrite, StandardLayoutEdgeCases) {
    struct Case {
        const char* what;
        std::string dbt;
        std::uint32_t block;
        std::size_t textBytes;
        std::uint32_t result;
        std::uint32_t counter;
    };
    const std::string oneBlock = MemoBuilder(10).Standard(3, Text(100)).EndAfterBlock(10).Bytes();
    // Blocks 1 to 3 full of text without any 0x1A up to the end of the file.
    const std::string noTerminator = MemoBuilder(3).Raw(1, Text(3 * kBlock)).Bytes();
    const Case cases[] = {
        {"counter 0: the first text goes to block 1", MemoBuilder(0).Bytes(), 0, 20, 1, 1},
        {"counter 0 and a field naming block 5", MemoBuilder(0).Bytes(), 5, 20, 1, 1},
        {"file shorter than the counter", std::string("\x05\x00", 2), 0, 20, 1, 1},
        {"empty file", std::string(), 7, 600, 1, 2},
        {"510 bytes fit the one block of the old text", oneBlock, 3, 510, 3, 10},
        {"511 bytes do not fit", oneBlock, 3, 511, 11, 11},
        {"field beyond the counter", oneBlock, 12, 10, 11, 11},
        {"old text to the end of the file counts one block more", noTerminator, 1, 1500, 1, 4},
        {"and a text of four full blocks is appended", noTerminator, 1, 2047, 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoTable m(c.dbt, false);
        const std::string text = Text(c.textBytes, 'K');
        EXPECT_EQ(m.T().WriteMemo(c.block, text), c.result);
        const std::string after = m.Dbt();
        EXPECT_EQ(after.substr(0, 4), Le32(c.counter));
        EXPECT_EQ(after.substr(c.result * kBlock, text.size() + 1), text + '\x1A');
        std::vector<Span> written{kCounter, Blocks(c.result, text.size() + 1)};
        const std::uint64_t start = c.result * kBlock;
        if (c.dbt.size() < start) {
            // A file shorter than block 1: the gap before the text reads as zeros.
            const std::uint64_t from = std::max<std::uint64_t>(c.dbt.size(), kCounter.end);
            EXPECT_EQ(after.substr(from, start - from), std::string(start - from, '\0'));
            written.push_back({from, start});
        }
        EXPECT_TRUE(OnlyChanged(c.dbt, after, written));
        EXPECT_EQ(m.T().ReadMemo(c.result), text);
        m.CloseAndCheckTable();
    }
}

TEST(MemoWrite, InPlaceRewriteLeavesTheOldBytesAfterTheTerminator) {
    const std::string before = StandardTen();
    MemoTable m(before, false);
    EXPECT_EQ(m.T().WriteMemo(4, "short"), 4u);
    const std::string after = m.Dbt();
    EXPECT_EQ(after.substr(4 * kBlock, 6), "short\x1A");
    EXPECT_EQ(after.substr(4 * kBlock + 6), before.substr(4 * kBlock + 6)) << "no fill after the terminator";
    EXPECT_EQ(after.substr(0, 4 * kBlock), before.substr(0, 4 * kBlock)) << "counter unchanged";
    EXPECT_EQ(m.T().ReadMemo(4), "short");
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
    EXPECT_EQ(after.substr(0, 4), Le32(12));
    EXPECT_EQ(after.size(), 13 * kBlock);
    EXPECT_EQ(after.substr(11 * kBlock, kBlock), text.substr(0, 508) + Le32(12));
    EXPECT_EQ(after.substr(12 * kBlock, kBlock),
              text.substr(508) + '\x1A' + std::string(15, '\0') + Le32(0));
    EXPECT_TRUE(OnlyChanged(before, after, {kCounter, Blocks(11, 2 * kBlock)}));
    EXPECT_EQ(m.T().ReadMemo(11), text);
    m.CloseAndCheckTable();
}

TEST(MemoWrite, ExtendedLayoutChains) {
    struct Case {
        const char* what;
        std::string dbt;
        std::uint32_t block;
        std::size_t textBytes;
        std::uint32_t counter;
        std::vector<std::uint32_t> chain;  // the blocks written, in order
        std::uint32_t lastLink;            // link left in the last block
    };
    const MemoBuilder ten = MemoBuilder(10).EndAfterBlock(10);
    const Case cases[] = {
        {"508 bytes take a second block for the terminator", ten.Bytes(), 0, 508, 12, {11, 12}, 0},
        {"a shorter text changes only the first block of the old chain",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 3).ExtendedBlock(3, Text(508), 5)
             .ExtendedBlock(5, "end", 0).Bytes(),
         2, 100, 10, {2}, 3},
        {"a longer text reuses the old chain, then takes new blocks",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 3).ExtendedBlock(3, "end", 0).Bytes(), 2, 1200, 11,
         {2, 3, 11}, 0},
        {"a link beyond the counter is not followed",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 99).Bytes(), 2, 600, 11, {2, 11}, 0},
        {"a block linking to itself", MemoBuilder(ten).ExtendedBlock(2, Text(508), 2).Bytes(), 2, 1200, 12,
         {2, 11, 12}, 0},
        {"a chain leading back to its first block",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 3).ExtendedBlock(3, Text(508), 2).Bytes(), 2, 1600, 12,
         {2, 3, 11, 12}, 0},
        {"a cycle whose last block keeps its old link",
         MemoBuilder(ten).ExtendedBlock(2, Text(508), 3).ExtendedBlock(3, Text(508), 2).Bytes(), 2, 600, 10,
         {2, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoTable m(c.dbt, true);
        const std::string text = Text(c.textBytes, 'n');
        EXPECT_EQ(m.T().WriteMemo(c.block, text), c.chain.front());
        const std::string after = m.Dbt();
        EXPECT_EQ(after.substr(0, 4), Le32(c.counter));
        std::vector<Span> written{kCounter};
        std::string rest = text + '\x1A';
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
            const bool last = i + 1 == c.chain.size();
            const std::uint32_t link = last ? c.lastLink : c.chain[i + 1];
            EXPECT_EQ(after.substr(c.chain[i] * kBlock, kBlock), ExtendedBlock(rest.substr(0, 508), link))
                << "block " << c.chain[i];
            rest = rest.size() > 508 ? rest.substr(508) : std::string();
            written.push_back(Blocks(c.chain[i], kBlock));
        }
        EXPECT_TRUE(rest.empty());
        EXPECT_TRUE(OnlyChanged(c.dbt, after, written));
        EXPECT_EQ(m.T().ReadMemo(c.chain.front()), text);
        m.CloseAndCheckTable();
    }
}

}  // namespace
