// The plain scan that the record checker's scan replaces, written out for
// the tests that hold the two against each other: every checked field's
// GetValue text through its rule, every entry from the GetValue texts of all
// fields. Beside each list, the table object as the scan leaves it.
#pragma once

#include <cstdint>
#include <string>

#include "check/RecordChecker.h"
#include "dbf/ReadAheadWindow.h"
#include "platform/Variant.h"

namespace checkertest {

inline const std::uint32_t kDefaultReadAhead = static_cast<std::uint32_t>(dbf::kDefaultReadAhead);

inline std::string TextOf(const plat::Variant& v) { return v.IsText() ? v.Text() : std::string(); }

struct ScanResult {
    dars list;
    std::uint32_t recNo = 0;
    std::uint64_t pos = 0;
    std::string curField;
    std::uint8_t curIndex = 0;
    std::string buffer;
};

// The plain scan of the table at base (no read-ahead).
ScanResult ReferenceScan(const std::string& base, std::uint8_t codePage);
// ScanTable on the table at base.
ScanResult FastScan(const std::string& base, std::uint8_t codePage, std::uint32_t readAhead = kDefaultReadAhead,
                    bool firstFaultOnly = false);

// The same record number, faulty fields, texts and positions.
void ExpectSameEntry(const rars& want, const rars& got);
// The same entries, and unless told otherwise the same table state.
void ExpectSameScan(const ScanResult& want, const ScanResult& got, bool sameTableState = true);

}  // namespace checkertest
