// Test tables for the scan benchmark: a standard-layout .dbf (and, for the
// memo variant, a .dbt) of a given size, written byte by byte, with a mix of
// fields as business tables hold them: character fields with Cyrillic text in
// code page 866, numbers with and without decimals, a date and a logical.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

enum class BenchVariant {
    Clean,             // every record passes
    OnePercentFaulty,  // about 1 record in 100 holds one or two faulty fields
    AllFaulty,         // every record holds one or two faulty fields
    Memo,              // clean, with a memo of 100-2000 bytes in every tenth record
};

// What Write produced.
struct BenchTableInfo {
    std::uint32_t records = 0;
    std::uint32_t faultyRecords = 0;  // records the checker must report
    std::uint32_t firstFaulty = 0;    // record number of the first of them, 0 = none
    std::uint32_t memos = 0;
    std::uint64_t memoTextBytes = 0;  // memo texts without their end markers
    std::uint64_t dbfBytes = 0;
    std::uint64_t dbtBytes = 0;  // 0: no memo file
};

class BenchTable {
public:
    BenchTable(BenchVariant variant, std::uint64_t seed) : variant_(variant), rng_(seed | 1) {}

    // Writes base + ".dbf" with as many whole records as fit in dbfBytes
    // (header and end marker included), and base + ".dbt" for the memo
    // variant. The files are flushed to the disk before it returns, so that
    // no write-back runs during the measurements. Throws std::runtime_error
    // when a file cannot be written.
    BenchTableInfo Write(const std::string& base, std::uint64_t dbfBytes);

private:
    std::uint64_t Next();
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }

    void FillRecord(std::uint8_t* rec, std::uint32_t recNo);
    void InjectFault(std::uint8_t* rec);
    std::string MemoText(std::uint32_t length);

    void CyrillicWord(std::uint8_t* out, unsigned len, bool capital);
    void FillWords(std::uint8_t* field, unsigned width, unsigned minFill);
    void FillNumber(std::uint8_t* field, unsigned width, unsigned dec, bool allowBlank);

    BenchVariant variant_;
    std::uint64_t rng_;
};

}  // namespace bench
