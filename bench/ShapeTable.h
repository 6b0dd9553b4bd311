// Clean test tables of several record shapes for the scan benchmark: wide
// text records, mixed business records, memo tables, number-only, date and
// logical only, narrow records and the extended binary layout. Every record
// passes the content rules, so the batch test reads the whole table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ShapeInfo {
    std::uint32_t records = 0;
    std::uint64_t dbfBytes = 0;
    std::uint64_t dbtBytes = 0;  // 0: no memo file
};

// The names of the shapes, in the order the benchmark runs them.
const std::vector<std::string>& ShapeNames();

// Writes base + ".dbf" (and ".dbt" for the memo shape) of about dbfBytes;
// record texts in code page 866. Throws std::runtime_error for an unknown
// shape or a file that cannot be written.
ShapeInfo WriteShape(const std::string& shape, const std::string& base, std::uint64_t dbfBytes,
                     std::uint64_t seed);

// Writes count tables of records records each (a small mixed shape) as
// dir/T<number>.dbf, without memo files; returns their base names.
std::vector<std::string> WriteTinyTables(const std::string& dir, unsigned count, unsigned records,
                                         std::uint64_t seed);

}  // namespace bench
