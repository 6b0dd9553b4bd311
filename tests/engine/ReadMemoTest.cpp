// Memo texts from the .dbt in both layouts, with damaged memo files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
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

namespace {

// The pieces ReadMemoPieces hands over, joined; stopAfter pieces at most.
std::string JoinedPieces(TDBF_Data& t, std::uint32_t block, std::size_t stopAfter = SIZE_MAX,
                         std::size_t* pieces = nullptr) {
    std::string out;
    std::size_t count = 0;
    t.ReadMemoPieces(block, [&](std::span<const std::uint8_t> bytes) {
        EXPECT_FALSE(bytes.empty());
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return ++count < stopAfter;
    });
    if (pieces) *pieces = count;
    return out;
}

// The same with the pieces uncut: the caller stops at the first 0x1A.
std::string JoinedUncutPieces(TDBF_Data& t, std::uint32_t block) {
    std::string out;
    t.ReadMemoPieces(
        block,
        [&](std::span<const std::uint8_t> bytes) {
            EXPECT_FALSE(bytes.empty());
            const auto end = std::find(bytes.begin(), bytes.end(), kMemoTerminator);
            out.append(bytes.begin(), end);
            return end == bytes.end();
        },
        TDBF_Data::MemoEnd::AtCaller);
    return out;
}

// A memo file image of random blocks: 0x1A bytes now and then, links that
// run anywhere (beyond the counter, back to themselves), a short last block.
std::string RandomMemoImage(std::uint32_t seed, std::uint32_t counter, std::size_t blocks) {
    std::uint32_t s = seed * 2654435761u + 1;
    auto next = [&] { return s = s * 1664525u + 1013904223u, s >> 8; };
    std::string image = MemoBuilder(counter).Bytes();
    image.resize(blocks * kMemoBlockSize + next() % kMemoBlockSize);
    for (std::size_t i = kMemoCounterSize; i < image.size(); ++i) {
        const std::uint32_t r = next();
        image[i] = static_cast<char>(r % 1500 == 0 ? kMemoTerminator : r % 7 == 0 ? 0 : 'a' + r % 26);
    }
    for (std::size_t b = 1; b < blocks; ++b) {
        const std::uint32_t link = next() % (counter + 3);
        std::memcpy(&image[b * kMemoBlockSize + kMemoLinkOffset], &link, sizeof link);  // little-endian host
    }
    return image;
}

}  // namespace

// The pieces are ReadMemo's text, in both layouts, with and without
// read-ahead, for every block of damaged memo files (terminators anywhere,
// looping and dangling chains, counters beyond the file, short last blocks).
TEST(ReadMemo, PiecesJoinToReadMemosText) {
    TempDir dir;
    TableBuilder().Field("NOTE", 'M', 10).Write(dir.File("s.dbf"));
    TableBuilder().Version(0xFF).Write(dir.File("x.dbf"));
    struct Image {
        std::uint32_t counter;
        std::string bytes;
    };
    std::vector<Image> images;
    images.push_back({6, MemoBuilder(6).Standard(1, std::string(1500, 'q')).Standard(5, "five").Bytes()});
    images.push_back({3, MemoBuilder(3).ExtendedBlock(1, std::string(508, 'a'), 2)
                             .ExtendedBlock(2, std::string(508, 'b'), 1).ExtendedBlock(3, "s", 3).Bytes()});
    images.push_back({0, MemoBuilder(0).Standard(1, "first").Bytes()});
    images.push_back({0, std::string("\x07\x00", 2)});  // shorter than the counter
    for (std::uint32_t seed = 0; seed < 12; ++seed) {
        const std::uint32_t counter = seed % 3 == 0 ? 40 : 20;  // 40: beyond the file's 30 blocks
        images.push_back({counter, RandomMemoImage(seed, counter, 30)});
    }
    std::size_t compared = 0;
    for (const char* base : {"s", "x"}) {
        for (const Image& image : images) {
            WriteFileBytes(dir.File(std::string(base) + ".dbt"), image.bytes);
            for (const std::uint32_t readAhead : {0u, 512u, 1u << 20}) {
                TDBF_Data t(dir.File(base), "r", 0, true, true);
                ASSERT_GT(t.FMemoHandle, 0);
                t.ReadAheadSize = readAhead;
                // In a scattered order, so that the window holds other bytes.
                for (std::uint32_t k = 0; k <= image.counter + 2; ++k) {
                    const std::uint32_t block = (k * 7) % (image.counter + 3);
                    const std::string want = t.ReadMemo(block);
                    ASSERT_EQ(JoinedPieces(t, block), want) << base << " block " << block << " read-ahead " << readAhead;
                    ASSERT_EQ(JoinedUncutPieces(t, block), want) << base << " block " << block << " read-ahead " << readAhead;
                    ++compared;
                }
                EXPECT_EQ(JoinedPieces(t, 0xFFFFFFFFu), t.ReadMemo(0xFFFFFFFFu));
                t.Close();
            }
            EXPECT_EQ(ReadFileBytes(dir.File(std::string(base) + ".dbt")), image.bytes);
        }
    }
    EXPECT_GT(compared, 1000u);
}

TEST(ReadMemo, PiecesStopWhenAsked) {
    TempDir dir;
    TableBuilder().Field("NOTE", 'M', 10).Write(dir.File("s.dbf"));
    MemoBuilder(10).Standard(1, std::string(5000, 'w')).Write(dir.File("s.dbt"));
    for (const std::uint32_t readAhead : {0u, 1024u}) {
        TDBF_Data t(dir.File("s"), "r", 0, true, true);
        t.ReadAheadSize = readAhead;
        std::size_t all = 0, one = 0;
        EXPECT_EQ(JoinedPieces(t, 1, SIZE_MAX, &all), std::string(5000, 'w'));
        EXPECT_GT(all, 1u);
        const std::string first = JoinedPieces(t, 1, 1, &one);
        EXPECT_EQ(one, 1u);
        EXPECT_LT(first.size(), 5000u);
        t.Close();
    }
    // Without a memo file the reference's number is the text, in one piece.
    TableBuilder().Field("NOTE", 'M', 10).Write(dir.File("n.dbf"));
    TDBF_Data n(dir.File("n"), "r", 0, true, true);
    EXPECT_EQ(JoinedPieces(n, 42), "42");
    n.Close();
}

// A memo text longer than MemoTextLimit is cut there, and nothing of the file
// beyond is read (a read fault placed there is never met): a memo reference
// to gigabytes without a 0x1A costs no more than the limit. With and
// without read-ahead.
TEST(ReadMemoLimit, ALongTextIsCutAndTheRestIsNotRead) {
    TempDir dir;
    WriteMemoTable(dir.File("s.dbf"), {"         1"});
    constexpr std::size_t kRun = 8u << 20;  // 8 MiB without a terminator
    {
        std::string dbt = MemoBuilder(1).Bytes();
        dbt.resize(512, '\0');
        dbt += "ab" + std::string(kRun, 'x');
        WriteFileBytes(dir.File("s.dbt"), dbt);
    }
    const std::string before = ReadFileBytes(dir.File("s.dbt"));
    for (std::size_t limit : {std::size_t{1000}, std::size_t{1} << 20}) {
        for (std::uint32_t ahead : {0u, static_cast<std::uint32_t>(kDefaultReadAhead)}) {
            SCOPED_TRACE(std::to_string(limit) + " " + std::to_string(ahead));
            plat::InjectFileFault(dir.File("s.dbt"), plat::FaultKind::Read, 512 + limit + 2 * kDefaultReadAhead, EIO);
            TDBF_Data t(dir.File("s"), "r", kRetryOnce, true, true);
            t.ReadAheadSize = ahead;
            t.MemoTextLimit = limit;
            std::string text;
            EXPECT_NO_THROW(text = t.ReadMemo(1));
            EXPECT_EQ(text, "ab" + std::string(limit - 2, 'x'));
            t.MemoTextLimit = 0;
            EXPECT_THROW(t.ReadMemo(1), plat::IoError) << "without a limit the whole run is read";
            plat::ClearFileFaults();
            t.Close();
        }
    }
    EXPECT_EQ(ReadFileBytes(dir.File("s.dbt")), before);
}
