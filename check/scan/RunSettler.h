// The screen's suspects of a run settled on a worker's thread, beside the
// scan: the record checks on their stored bytes and, in the standard layout,
// their memo texts read from the memo file as the scan reads them
// (TDBF_Data::ReadMemoPieces through a window of the worker's own). A
// suspect that passes every check is settled; every other one (a fault, a
// memo text that ends at the end of the file or cannot be read) stays for
// the scan, which finds it as before.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "check/scan/StoredRecordCheck.h"
#include "dbf/ReadAheadWindow.h"
#include "dbf/TDBF_Data.h"
#include "dbf/TDBF_Fields.h"

class RunSettler {
public:
    // The memo window: its bytes and the run's stay in the worker's
    // second-level cache while they are screened.
    static constexpr std::size_t kWindowBytes = 256u << 10;

    // check: a copy for this settler alone (Check keeps scratch state);
    // records in place, recLen bytes each; memo: the table's memo source
    // (handle 0: memo fields are not settled); end: as the scan reads them.
    RunSettler(const StoredRecordCheck& check, const dbf::TDBF_Fields& fields, std::size_t recLen,
                   dbf::TDBF_Data::StandardMemoFile memo, dbf::TDBF_Data::MemoEnd end);

    // Appends to out the suspects of the count records at bytes that it does
    // not settle; returns the end offset in the memo file of the bytes the
    // settled memo texts were read from (0 for none): the scan takes them as
    // settled while the memo file is no shorter.
    std::uint64_t Settle(const std::uint8_t* bytes, std::size_t count, const std::vector<std::uint32_t>& suspects,
                         std::vector<std::uint32_t>& out);

private:
    // Whether memo field i of record passes, its bytes read as far as the
    // verdict needs; end grows to the end of the bytes read.
    bool MemoPasses(const std::uint8_t* record, std::size_t i, std::uint64_t& end);

    std::unique_ptr<StoredRecordCheck> check_;
    std::size_t recLen_;
    struct Place {
        std::size_t offset = 0, len = 0;
        bool inRecord = false;
    };
    std::vector<Place> places_;  // per field
    std::vector<std::size_t> memoIndexes_;  // the memo fields
    dbf::TDBF_Data::StandardMemoFile memo_;
    bool terminatorAtCaller_ = false;
    dbf::ReadAheadWindow window_;
    std::vector<std::uint32_t> errPos_;
    std::bitset<256> faulty_, memoFields_;
};
