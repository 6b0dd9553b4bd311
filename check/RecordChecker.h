// The record checker: the content rules per field type, and the scan of a
// table that collects every record with a faulty field into ErrorList.
// Texts are Windows 1251.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "check/CellList.h"
#include "check/ContentRules.h"
#include "dbf/TDBF_Data.h"

class CheckerUi;

// One faulty record.
struct rars {
    CellList Cells;                // every field, in catalogue order
    std::uint32_t RecNum = 0;      // 1-based record number
    // Indexes of the faulty fields (those with a position); never empty.
    std::bitset<256> ErrFields() const { return Cells.Faulty(); }
};
// A deque: growing it never moves the entries already held.
using dars = std::deque<rars>;

// The most bytes of a memo text that an entry keeps: a longer text is kept
// as its first kKeptMemoText bytes (its faulty byte may lie beyond them), and
// the rest of it is never read into memory.
inline constexpr std::size_t kKeptMemoText = std::size_t{1} << 20;

extern dars ErrorList;
extern std::unique_ptr<dbf::TDBF_Data> CheckTable;

// What kept a table from a full check, besides the error list. Every kind
// but None makes the batch verdict "Error".
enum class Unchecked : std::uint8_t {
    None,
    NotATable,       // the header cannot be a table's: nothing scanned or written
    MemoUnreadable,  // memo references read without a readable memo file
    RecordsUnread,   // records the scan could not read (the file was cut)
};
struct TestResult {
    Unchecked unchecked = Unchecked::None;
    std::string text;  // Windows 1251, what the note and the window say
    // Batch mode only: the header's record count disagrees with the file's
    // size, and nothing was scanned (the verdict stays with ErrorList).
    bool countMismatch = false;
};

// Tests one table (baseName: path without ".dbf"). What kept it from a full
// check comes back in the result; the caller reports it.
TestResult TestTable(const std::string& baseName, bool interactive);

// The scan of TestTable over an open table: from record 1 until Eof,
// appending one ErrorList entry per faulty record (ErrorList is not emptied
// first). ui, when given, gets the progress status of every record. With
// firstFaultOnly the scan ends after the first faulty record's entry. With
// stopAtUnread it ends at the first record a read could not fill (the
// table's FFirstUnread), which it does not check.
void ScanTable(dbf::TDBF_Data& table, CheckerUi* ui, bool firstFaultOnly, bool stopAtUnread = false);
