// Helpers of the robustness tests: running the record checker in both modes
// and a typed scan over a table, with the bounds every run must keep.
#pragma once

#include <cstdint>
#include <string>

namespace robust {

// Records with at least one byte in a .dbf of this size; 0 for a record
// length of 0 or a file that ends within its header.
inline std::uint64_t RecordsWithBytes(std::uint64_t size, std::uint16_t headerLen, std::uint16_t recLen) {
    if (recLen == 0 || size <= headerLen) return 0;
    return (size - headerLen + recLen - 1) / recLen;
}

// The most records a scan may visit: twice the records the file holds, and
// the step onto the end-of-file marker.
inline std::uint64_t ScanBound(std::uint64_t size, std::uint16_t headerLen, std::uint16_t recLen) {
    return 2 * RecordsWithBytes(size, headerLen, recLen) + 2;
}

// The longest memo text a .dbt of this size can give: its bytes, in the
// extended layout 508 data bytes of each block.
inline std::uint64_t MemoBound(std::uint64_t dbtSize, bool extended) {
    return extended ? (dbtSize + 511) / 512 * 508 : dbtSize;
}

// What one run of the checker and a typed scan over a table did.
struct RunResult {
    bool mismatch = false;
    std::uint32_t sizeCount = 0;
    std::uint64_t batchErrors = 0;
    std::uint64_t shownAfterYes = 0;  // records the interactive scan showed
    std::uint64_t typedSteps = 0;     // records the typed scan visited
    std::uint64_t longestMemo = 0;    // longest text of ReadMemo over a few blocks
    bool notATable = false;           // the header cannot be a table's: not scanned, not repaired
};

// Runs, on the table base (path without ".dbf"):
//   CheckRecordCount; TestTable in batch mode; TestTable in interactive mode
//   on a copy (base + "-yes") with the operator answering Yes; a scan that
//   reads every field of every record as a typed value (AsText false),
//   where a date conversion error of a standard D field is the only error
//   allowed; ReadMemo of blocks around the counter and past 32-bit offsets.
// Adds a gtest failure for every error other than that one and for every
// byte that changes in either file, except the header's date and count of
// the copy the operator had repaired. The batch run writes to a result file
// beside the table.
RunResult RunEverything(const std::string& base);

// Copies base.dbf and base.dbt (when it exists) to to.dbf and to.dbt.
void CopyTable(const std::string& base, const std::string& to);

}  // namespace robust
