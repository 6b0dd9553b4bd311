// The record checker: the content rules per field type, and the scan of a
// table that collects every record with a faulty field into ErrorList.
// Texts are Windows 1251.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"

// One field of a faulty record: its text as the checker saw it and the
// 1-based position of the first byte that broke the rule (0 = passed).
struct rcell {
    std::string Value;
    std::uint32_t ErrPos = 0;
};
using ars = std::vector<rcell>;

// One faulty record.
struct rars {
    ars Cells;                     // every field, in catalogue order
    std::uint32_t RecNum = 0;      // 1-based record number
    std::bitset<256> ErrFields;    // indexes of the faulty fields; never empty
};
using dars = std::vector<rars>;

extern dars ErrorList;
extern dbf::TDBF_Data* CheckTable;

// The rules. Each returns 0 when the text passes, else the 1-based position
// of the first byte at fault.
std::uint32_t CheckText(const std::string& text);
std::uint32_t CheckDate(const std::string& text);
std::uint32_t CheckLogical(const std::string& text);
std::uint32_t CheckNumeric(const std::string& text, std::uint8_t dec);

// Tests one table (baseName: path without ".dbf").
void TestTable(const std::string& baseName, bool interactive);
