// CheckRecordCount: the header's record count against the count implied by
// the .dbf file size, with the optional repair of the header.
#include <cstdint>
#include <memory>
#include <string>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "dbf/TableHeader.h"
#include "platform/Errors.h"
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

// Pause between two size queries of a table another program holds.
constexpr std::uint32_t kSizeRetryPauseMs = 20;

// The .dbf's size, waiting while another program holds it as the scan's
// open waits; any other failure is raised at once.
std::uint64_t TableSize(const std::string& path) {
    HeldFileWait wait;
    for (;;) {
        try {
            return plat::FileSizeShared(path);
        } catch (const plat::FileInUseError&) {
            wait.Pause(path, kSizeRetryPauseMs);
        }
    }
}

// The count check's steps up to the closing of the count table; the table
// is left open in CountTable.
bool MeasureRecordCount(const TablePaths& paths, bool& measured) {
    CountInfo.BaseName = paths.base;
    CountInfo.Header = {};
    const std::uint64_t size = TableSize(paths.dbf);

    // Only the header counts here: a memo file held elsewhere does not stop it.
    CountTable = std::make_unique<TDBF_Data>(paths, "r", kRetryOnce, true, true, MemoOpen::Optional);
    measured = CountTable->FHandle > 0;
    // A header that cannot be a table's is judged on the file this open holds.
    CountInfo.Header = measured ? CheckTableHeader(CountTable->FHandle) : HeaderVerdict{};
    const std::uint16_t headerLen = CountTable->FHeaderLen();
    const std::uint16_t recLen = CountTable->FRecLen();
    CountInfo.SizeCount = RecordsInSize(size, headerLen, recLen);
    CountInfo.NumFields = CountTable->FieldCount();
    CountInfo.RecLen = recLen;
    CountInfo.HeaderLen = headerLen;
    CountInfo.Mismatch = LoadU32(CountTable->FHeader + kHdrRecCount) != CountInfo.SizeCount;
    return CountInfo.Mismatch;
}

}  // namespace

namespace {

CountRepair CheckAndRepair(const TablePaths& paths, bool repair) {
    CountTableRelease release;
    bool measured = false;
    MeasureRecordCount(paths, measured);
    CountTable->Close();
    if (!repair) return CountRepair::NotWritten;

    const std::uint16_t headerLen = CountInfo.HeaderLen, recLen = CountInfo.RecLen;
    CountTable->OpenTable(paths, "rw", kRetryOnce, true, true, MemoOpen::Optional);
    // The count is written only when it was derived from this table's
    // own header: the first open succeeded, the record length is not 0,
    // and header and record length are still those measured.
    // A file that is not a table is never written.
    const bool derived = measured && CountInfo.Header && recLen > 0 && CountTable->FHandle > 0 &&
                         CountTable->FHeaderLen() == headerLen && CountTable->FRecLen() == recLen;
    if (!derived) {
        const bool readOnly = CountTable->FHandle <= 0 && CountTable->FTableFailure == plat::OpenFailure::ReadOnly;
        CountTable->CloseWithoutWriting();
        return readOnly ? CountRepair::ReadOnly : CountRepair::NotWritten;
    }
    CountTable->SetFRecCount(CountInfo.SizeCount);
    CountTable->WriteHeader(true, true);
    return CountRepair::Written;
}

}  // namespace

bool CheckRecordCount(const std::string& baseName, bool repair) {
    CheckAndRepair(PathsOf(baseName), repair);
    return CountInfo.Mismatch;
}

CountRepair RepairRecordCount(const std::string& baseName) { return RepairRecordCount(PathsOf(baseName)); }

CountRepair RepairRecordCount(const TablePaths& paths) { return CheckAndRepair(paths, true); }

bool CheckRecordCount(const std::string& baseName, std::unique_ptr<TDBF_Data>& opened) {
    return CheckRecordCount(PathsOf(baseName), opened);
}

bool CheckRecordCount(const TablePaths& paths, std::unique_ptr<TDBF_Data>& opened) {
    opened.reset();
    CountTableRelease release;
    bool measured = false;
    const bool mismatch = MeasureRecordCount(paths, measured);
    // The scan's own open would wait for a .dbt that exists but is held
    // elsewhere; this open went on without it, so it cannot stand in.
    if (!mismatch && measured && CountInfo.Header && CountTable->MemoAsRequired()) {
        opened = std::move(CountTable);
        return mismatch;
    }
    CountTable->Close();
    return mismatch;
}

}  // namespace dbf
