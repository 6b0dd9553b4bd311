// CellList: the cells of an ErrorList entry packed into one block. What goes
// in comes out: every text byte for byte (0x00 and high bytes included), every
// position, also past 16 bits, through copies, corrections and the builder.
#include <gtest/gtest.h>

#include <bitset>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check/CellList.h"

namespace {

void ExpectCells(const CellList& list, const ars& want) {
    ASSERT_EQ(list.size(), want.size());
    EXPECT_EQ(list.empty(), want.empty());
    for (std::size_t j = 0; j < want.size(); ++j) {
        EXPECT_EQ(list.Value(j), want[j].Value) << "cell " << j;
        EXPECT_EQ(list.ErrPos(j), want[j].ErrPos) << "cell " << j;
        const rcell c = list[j];
        EXPECT_EQ(c.Value, want[j].Value);
        EXPECT_EQ(c.ErrPos, want[j].ErrPos);
    }
    std::size_t j = 0;
    for (const rcell& c : list) {
        ASSERT_LT(j, want.size());
        EXPECT_EQ(c.Value, want[j].Value);
        EXPECT_EQ(c.ErrPos, want[j].ErrPos);
        ++j;
    }
    EXPECT_EQ(j, want.size());
    EXPECT_THROW(list.at(want.size()), std::out_of_range);
}

ars Cells(const std::vector<std::pair<std::string, std::uint32_t>>& cells) {
    ars out;
    for (const auto& [text, pos] : cells) out.push_back({text, pos});
    return out;
}

TEST(CellList, KeepsTextsAndPositions) {
    const std::vector<ars> cases = {
        {},
        Cells({{"", 0}}),
        Cells({{"Bo\x7F" "b      ", 3}, {"  -12.50", 0}, {"", 0}, {"?", 1}, {std::string("a\0b", 3), 0}}),
        Cells({{"x", 0}, {"y", 0}, {"z", 7}}),                               // the fault in the last cell
        Cells({{std::string(70000, 'm'), 65536}, {"n", 0}, {"\xFF\x80", 2}}),  // past 16 bits
        Cells({{"a", 4294967295u}, {"b", 65535}}),
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        ExpectCells(CellList(cases[k]), cases[k]);
    }
    std::vector<std::pair<std::string, std::uint32_t>> many;
    for (unsigned i = 0; i < 255; ++i) many.emplace_back(std::string(i % 40, static_cast<char>(i)), i % 3 ? 0 : i + 1);
    ExpectCells(CellList(Cells(many)), Cells(many));
}

TEST(CellList, SetValueReplacesOneTextOnly) {
    ars want = Cells({{"first", 2}, {"second", 0}, {"third", 5}});
    CellList list(want);
    list.SetValue(1, "2nd");
    want[1].Value = "2nd";
    ExpectCells(list, want);
    // A text that needs the wide numbers, and back.
    list.SetValue(0, std::string(66000, 'w'));
    want[0].Value = std::string(66000, 'w');
    ExpectCells(list, want);
    list.SetValue(0, "");
    want[0].Value = "";
    ExpectCells(list, want);
}

TEST(CellList, CopiesAreIndependent) {
    const ars want = Cells({{"one", 1}, {"two", 0}});
    CellList a(want);
    CellList b = a;
    b.SetValue(0, "changed");
    ExpectCells(a, want);
    CellList c;
    c = b;
    a = c;
    c.SetValue(1, "again");
    EXPECT_EQ(a.Value(0), "changed");
    EXPECT_EQ(a.Value(1), "two");
    CellList moved = std::move(c);
    EXPECT_EQ(moved.Value(1), "again");
}

TEST(CellList, BuilderStartsEveryListAfresh) {
    CellList::Builder b;
    b.Start();
    b.Add("abc", 2);
    std::memcpy(b.AddSpace(4, 0), "wxyz", 4);
    const CellList first = b.Finish();
    b.Start();
    b.Add("", 0);
    const CellList second = b.Finish();
    ExpectCells(first, Cells({{"abc", 2}, {"wxyz", 0}}));
    ExpectCells(second, Cells({{"", 0}}));
}

}  // namespace

// Kept records: cells 0 and 2 are made from the record's bytes (4 bytes each,
// at offsets 0 and 8, every byte + 1); cell 1 is a text given when the record
// is added. Many records span many chunks; copies, corrections and the loss of
// the other lists sharing a chunk leave each list as built at once.
class OffsetTexts : public CellList::TextSource {
public:
    bool HasStoredText(std::size_t j) const override { return j != 1; }
    void AddStoredText(const std::uint8_t* record, std::size_t j, std::uint32_t errPos,
                       CellList::Builder& cells) const override {
        char* out = cells.AddSpace(4, errPos);
        for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<char>(record[j * 4 + k] + 1);
    }
};

// Records enough for many chunks, so that later ones come from slabs, with
// the slabs' pages backed at once, by a thread of their own or as written;
// the lists outlive the arena.
TEST(CellList, KeptRecordsGiveTheirTextsAsBuiltAtOnce) {
    using Backing = ChunkPages::Backing;
    for (const Backing backing : {Backing::OneCall, Backing::Ahead, Backing::AsWritten}) {
        SCOPED_TRACE(backing == Backing::Ahead       ? "pages backed ahead"
                     : backing == Backing::OneCall ? "pages backed at once"
                                                   : "pages backed as written");
        std::vector<CellList> lists;
        std::vector<ars> want;
        {
            CellList::Arena arena(std::make_shared<OffsetTexts>(), 3, 0, 12, backing);
            for (std::uint32_t r = 0; r < 5000; ++r) {
                std::uint8_t record[12];
                for (std::size_t k = 0; k < 12; ++k) record[k] = static_cast<std::uint8_t>(r * 7 + k * 31);
                const std::uint32_t pos[3] = {r % 3 == 0 ? 0u : 1u + r % 4, 0, r % 2 == 0 ? 70000u + r : 0u};
                // every second record has a long given text: the chunks hold few of those
                // and some a text bigger than a chunk (built at once)
                const std::string given = r % 1000 == 0 ? std::string(70000, 'y')
                                          : r % 2       ? std::string(1, '\0') + std::to_string(r)
                                                        : std::string(9000 + r, 'x');
                std::bitset<256> faulty;
                for (std::size_t j = 0; j < 3; ++j) faulty[j] = pos[j] != 0;
                lists.push_back(arena.Add(record, faulty, pos, {given}));
                ars cells(3);
                for (std::size_t j : {0u, 2u}) {
                    cells[j].Value.resize(4);
                    for (std::size_t k = 0; k < 4; ++k) cells[j].Value[k] = static_cast<char>(record[j * 4 + k] + 1);
                }
                cells[1].Value = given;
                for (std::size_t j = 0; j < 3; ++j) cells[j].ErrPos = pos[j];
                want.push_back(cells);
            }
        }
        const std::bitset<256> faulty5 = lists[5].Faulty();  // before any text is built
        EXPECT_EQ(faulty5, std::bitset<256>().set(0));
        EXPECT_EQ(lists[3].Faulty(), std::bitset<256>());
        EXPECT_EQ(lists[4].Faulty(), std::bitset<256>().set(0).set(2));
        const CellList copy = lists[10];
        const ars before = want[10];
        lists[10].SetValue(1, "fixed");
        want[10][1].Value = "fixed";
        ExpectCells(copy, before);
        // Every other list gone first: the chunks they shared stay for the rest.
        std::vector<CellList> rest;
        std::vector<ars> restWant;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            if (i % 2 == 0) continue;
            rest.push_back(std::move(lists[i]));
            restWant.push_back(want[i]);
        }
        lists.clear();
        for (std::size_t i = 0; i < rest.size(); ++i) ExpectCells(rest[i], restWant[i]);
        ExpectCells(copy, before);
    }
}

// Lists made on one thread and let go or copied on another while the arena
// still fills their chunk: the chunk stays for the lists kept and the arena,
// and each kept list gives its texts as built.
TEST(CellList, KeptListsLetGoOnAnotherThreadWhileTheirChunkFills) {
    constexpr std::uint32_t kRecords = 20000;
    std::mutex mutex;
    std::condition_variable more;
    std::deque<std::pair<std::uint32_t, CellList>> handed;
    bool end = false;
    std::vector<std::pair<std::uint32_t, CellList>> kept;
    auto recordOf = [](std::uint32_t r, std::uint8_t* record) {
        for (std::size_t k = 0; k < 12; ++k) record[k] = static_cast<std::uint8_t>(r * 13 + k * 7);
    };
    std::thread other([&] {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            more.wait(lock, [&] { return end || !handed.empty(); });
            if (handed.empty()) return;
            std::pair<std::uint32_t, CellList> item = std::move(handed.front());
            handed.pop_front();
            lock.unlock();
            // Every third list kept as a copy, the rest let go here.
            if (item.first % 3 == 0) kept.emplace_back(item.first, CellList(item.second));
        }
    });
    {
        CellList::Arena arena(std::make_shared<OffsetTexts>(), 3, 0, 12, ChunkPages::Backing::AsWritten);
        for (std::uint32_t r = 0; r < kRecords; ++r) {
            std::uint8_t record[12];
            recordOf(r, record);
            const std::uint32_t pos[3] = {1 + r % 4, 0, 0};
            CellList list = arena.Add(record, std::bitset<256>().set(0), pos, {std::to_string(r)});
            std::lock_guard<std::mutex> lock(mutex);
            handed.emplace_back(r, std::move(list));
            more.notify_one();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        end = true;
    }
    more.notify_one();
    other.join();
    ASSERT_EQ(kept.size(), (kRecords + 2) / 3);
    for (const auto& [r, list] : kept) {
        std::uint8_t record[12];
        recordOf(r, record);
        ars want(3);
        for (std::size_t j : {0u, 2u}) {
            want[j].Value.resize(4);
            for (std::size_t k = 0; k < 4; ++k) want[j].Value[k] = static_cast<char>(record[j * 4 + k] + 1);
        }
        want[1].Value = std::to_string(r);
        want[0].ErrPos = 1 + r % 4;
        ExpectCells(list, want);
    }
}

// Only the bytes from storedBegin are kept: a record pointer whose bytes
// before it differ gives the same texts, and they come back at their
// offsets when the texts are built.
class TailTexts : public CellList::TextSource {
public:
    bool HasStoredText(std::size_t) const override { return true; }
    void AddStoredText(const std::uint8_t* record, std::size_t j, std::uint32_t errPos,
                       CellList::Builder& cells) const override {
        cells.Add(std::string_view(reinterpret_cast<const char*>(record) + 5 + 3 * j, 3), errPos);
    }
};

TEST(CellList, KeptRecordsHoldTheirBytesFromStoredBegin) {
    CellList::Arena arena(std::make_shared<TailTexts>(), 2, 5, 11);
    const std::uint8_t a[11] = {'x', 'x', 'x', 'x', 'x', 'a', 'b', 'c', 'd', 'e', 'f'};
    const std::uint8_t b[11] = {'y', 'y', 'y', 'y', 'y', 'a', 'b', 'c', 'd', 'e', 'f'};
    const std::uint32_t pos[2] = {0, 300};
    const std::bitset<256> faulty = std::bitset<256>().set(1);
    const CellList first = arena.Add(a, faulty, pos, {});
    const CellList second = arena.Add(b, faulty, pos, {});
    ExpectCells(first, Cells({{"abc", 0}, {"def", 300}}));
    ExpectCells(second, Cells({{"abc", 0}, {"def", 300}}));
}

// One byte a cell, in a record of 255 cells: faulty cells on both sides of
// every 64-cell word of the set, a faulty cell without a position (not
// kept as faulty) and positions left over from an earlier record in cells
// that are not faulty (ignored).
class ByteTexts : public CellList::TextSource {
public:
    bool HasStoredText(std::size_t) const override { return true; }
    void AddStoredText(const std::uint8_t* record, std::size_t j, std::uint32_t errPos,
                       CellList::Builder& cells) const override {
        cells.Add(std::string_view(reinterpret_cast<const char*>(record) + j, 1), errPos);
    }
};

TEST(CellList, KeptRecordsOfManyCells) {
    constexpr std::size_t kCells = 255;
    CellList::Arena arena(std::make_shared<ByteTexts>(), kCells, 0, kCells);
    std::uint8_t record[kCells];
    std::uint32_t pos[kCells];
    for (std::size_t j = 0; j < kCells; ++j) {
        record[j] = static_cast<std::uint8_t>('A' + j % 26);
        pos[j] = static_cast<std::uint32_t>(1000 + j);  // a position in every cell
    }
    std::bitset<256> faulty;
    for (std::size_t j : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 191u, 192u, 200u, 254u}) faulty.set(j);
    pos[65] = 0;
    ars want(kCells);
    for (std::size_t j = 0; j < kCells; ++j) {
        want[j].Value = std::string(1, static_cast<char>(record[j]));
        want[j].ErrPos = faulty.test(j) ? pos[j] : 0;
    }
    const CellList list = arena.Add(record, faulty, pos, {});
    std::bitset<256> kept = faulty;
    kept.reset(65);
    EXPECT_EQ(list.Faulty(), kept);
    ExpectCells(list, want);
}
