// The input of the table fuzz targets: one byte string that holds a table,
// its memo file and a sequence of operations, so that the fuzzer mutates all
// of them together.
//
//   offset  content
//   0       flags byte (its meaning is the target's)
//   1       the .dbf bytes, up to the first kDbtMarker or kOpsMarker
//   ...     kDbtMarker, then the .dbt bytes up to the first kOpsMarker
//           (no marker: the table has no memo file)
//   ...     kOpsMarker, then the operation bytes (write target only)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TableInput {
public:
    static constexpr const char* kDbtMarker = "=DBT=";
    static constexpr const char* kOpsMarker = "=OPS=";

    TableInput(const std::uint8_t* data, std::size_t size);

    std::uint8_t flags = 0;
    std::string dbf;
    bool hasDbt = false;
    std::string dbt;
    std::string ops;

    // The input bytes for the given parts (the inverse of the constructor).
    static std::string Pack(std::uint8_t flags, const std::string& dbf, const std::string* dbt,
                            const std::string& ops = std::string());
};
