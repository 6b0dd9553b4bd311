// CellList: the cells of an ErrorList entry packed into one block. What goes
// in comes out: every text byte for byte (0x00 and high bytes included), every
// position, also past 16 bits, through copies, corrections and the builder.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/CellList.h"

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
