#include "check/ReferenceScan.h"

#include <gtest/gtest.h>

#include <bitset>
#include <vector>

#include "check/ContentRules.h"
#include "dbf/TDBF_Data.h"

using dbf::TDBF_Data;

namespace checkertest {

namespace {

std::uint32_t RuleFor(char type, const std::string& text, std::uint8_t dec) {
    switch (type) {
    case 'C':
    case 'M': return CheckText(text);
    case 'D': return CheckDate(text);
    case 'L': return CheckLogical(text);
    case 'N': return CheckNumeric(text, dec);
    default: return 0;
    }
}

void NoteTable(const TDBF_Data& t, ScanResult& r) {
    r.recNo = t.FRecNo;
    r.pos = t.FPos;
    r.curField = t.FCurField;
    r.curIndex = t.FCurIndex;
    r.buffer.assign(t.FBuffer.begin(), t.FBuffer.end());
}

}  // namespace

// The plain scan: the rule on the GetValue text of every field with a
// rule, the entry of a faulty record from the GetValue texts of all fields.
ScanResult ReferenceScan(const std::string& base, std::uint8_t codePage) {
    ScanResult r;
    TDBF_Data t(base, "r", 0, true, true);
    EXPECT_GT(t.FHandle, 0);
    t.AsText = true;
    t.CodePage = codePage;
    t.ReadAheadSize = 0;
    const std::uint8_t n = t.FieldCount();
    const dbf::TDBF_Fields fields = t.GetFields();
    t.First(true);
    while (!t.Eof()) {
        std::bitset<256> faulty;
        std::vector<std::uint32_t> pos(n, 0);
        for (std::uint8_t i = 0; i < n; ++i) {
            const dbf::TDBF_FieldRec f = dbf::FieldInfo(fields, i);
            if (f.FieldType != 'C' && f.FieldType != 'M' && f.FieldType != 'D' && f.FieldType != 'L' &&
                f.FieldType != 'N')
                continue;
            pos[i] = RuleFor(f.FieldType, TextOf(t.GetValue(i)), f.Dec);
            if (pos[i] != 0) faulty.set(i);
        }
        if (faulty.any()) {
            ars cells(n);
            for (std::uint8_t j = 0; j < n; ++j) {
                cells[j].Value = TextOf(t.GetValue(j));
                cells[j].ErrPos = faulty.test(j) ? pos[j] : 0;
            }
            rars e;
            e.RecNum = t.RecNo();
            e.Cells = CellList(cells);
            r.list.push_back(std::move(e));
        }
        t.Next(true);
    }
    NoteTable(t, r);
    t.Close();
    return r;
}

ScanResult FastScan(const std::string& base, std::uint8_t codePage, std::uint32_t readAhead, bool firstFaultOnly) {
    ScanResult r;
    TDBF_Data t(base, "r", 0, true, true);
    EXPECT_GT(t.FHandle, 0);
    t.AsText = true;
    t.CodePage = codePage;
    t.ReadAheadSize = readAhead;
    ErrorList.clear();
    ScanTable(t, nullptr, firstFaultOnly);
    r.list = std::move(ErrorList);
    ErrorList.clear();
    NoteTable(t, r);
    t.Close();
    return r;
}

void ExpectSameEntry(const rars& want, const rars& got) {
    EXPECT_EQ(got.RecNum, want.RecNum);
    EXPECT_EQ(got.ErrFields(), want.ErrFields()) << "record " << want.RecNum;
    ASSERT_EQ(got.Cells.size(), want.Cells.size()) << "record " << want.RecNum;
    for (std::size_t j = 0; j < want.Cells.size(); ++j) {
        EXPECT_EQ(got.Cells.Value(j), want.Cells.Value(j)) << "record " << want.RecNum << " cell " << j;
        EXPECT_EQ(got.Cells.ErrPos(j), want.Cells.ErrPos(j)) << "record " << want.RecNum << " cell " << j;
    }
}

void ExpectSameScan(const ScanResult& want, const ScanResult& got, bool sameTableState) {
    ASSERT_EQ(got.list.size(), want.list.size());
    for (std::size_t k = 0; k < want.list.size(); ++k) ExpectSameEntry(want.list[k], got.list[k]);
    if (!sameTableState) return;
    EXPECT_EQ(got.recNo, want.recNo);
    EXPECT_EQ(got.pos, want.pos);
    EXPECT_EQ(got.curField, want.curField);
    EXPECT_EQ(got.curIndex, want.curIndex);
    EXPECT_EQ(got.buffer, want.buffer);
}

}  // namespace checkertest
