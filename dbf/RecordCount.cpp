// CheckRecordCount: the header's record count against the count implied by
// the .dbf file size, with the optional repair of the header.
#include <cstdint>
#include <memory>
#include <string>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "platform/File.h"

namespace dbf {

TCountInfo CountInfo;
std::unique_ptr<TDBF_Data> CountTable;

namespace {

// Whole records between the header and the end of the file; an end-of-file
// marker or a partial last record does not count. A record length of 0 (a
// damaged header, or the zero header of a table that could not be opened)
// gives 0.
std::uint32_t RecordsInSize(std::uint64_t size, std::uint16_t headerLen, std::uint16_t recLen) {
    if (recLen == 0 || size < headerLen) return 0;
    const std::uint64_t n = (size - headerLen) / recLen;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// Destroys CountTable however the check ends.
struct CountTableRelease {
    ~CountTableRelease() { CountTable.reset(); }
};

}  // namespace

bool CheckRecordCount(const std::string& baseName, bool repair) {
    CountInfo.BaseName = baseName;
    const std::uint64_t size = plat::FileSizeShared(plat::PathWithExtension(baseName, kDbfExt));

    // Only the header counts here: a memo file held elsewhere does not stop it.
    CountTable = std::make_unique<TDBF_Data>(baseName, "r", kRetryOnce, true, true, MemoOpen::Optional);
    CountTableRelease release;
    const bool measured = CountTable->FHandle > 0;
    const std::uint16_t headerLen = CountTable->FHeaderLen();
    const std::uint16_t recLen = CountTable->FRecLen();
    CountInfo.SizeCount = RecordsInSize(size, headerLen, recLen);
    CountInfo.NumFields = CountTable->FieldCount();
    CountInfo.RecLen = recLen;
    CountInfo.HeaderLen = headerLen;
    CountInfo.Mismatch = LoadU32(CountTable->FHeader + kHdrRecCount) != CountInfo.SizeCount;
    CountTable->Close();

    if (repair) {
        CountTable->OpenTable(CountInfo.BaseName, "rw", kRetryOnce, true, true, MemoOpen::Optional);
        // The count is written only when it was derived from this table's
        // own header: the first open succeeded, the record length is not 0,
        // and header and record length are still those measured.
        const bool derived = measured && recLen > 0 && CountTable->FHandle > 0 &&
                             CountTable->FHeaderLen() == headerLen && CountTable->FRecLen() == recLen;
        if (derived) {
            CountTable->SetFRecCount(CountInfo.SizeCount);
            CountTable->WriteHeader(true, true);
        } else {
            CountTable->CloseWithoutWriting();
        }
    }
    return CountInfo.Mismatch;
}

}  // namespace dbf
