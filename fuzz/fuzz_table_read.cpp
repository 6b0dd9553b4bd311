// Fuzz target: the reading side and the record checker on an arbitrary table
// with an arbitrary memo file (input layout in TableInput.h).
//
// flags byte:
//   bit 0    TestTable in interactive mode (else batch mode)
//   bit 1    interactive: the operator answers Yes to the count repair
//   bits 2-3 code-page mode of the typed scan (0, 1, 2; 3 counts as 1)
//
// For every input:
//   1. TestTable in text mode. It must raise nothing, visit no more than
//      2F + 2 records (F: the records with a byte in the file), and the error
//      list must be consistent: ascending record numbers within the count,
//      one cell per field, ErrPos non-zero exactly for the faulty fields and
//      equal to the field's rule run on the stored text.
//   2. A typed scan: every field of every record with AsText false, within
//      the same bound, each loaded record compared with the file's bytes at
//      its place. The only error a read may raise is the date conversion
//      error of a standard D field. A memo text is made of memo-file bytes:
//      no longer than the file, in the extended layout no more than 508
//      bytes for each block the file has.
//   3. Neither step changes a byte of either file, except the count repair
//      the operator accepted, which may rewrite only header bytes 1-7.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "FuzzWorkDir.h"
#include "TableInput.h"
#include "app/batch/BatchRun.h"
#include "check/CheckerUi.h"
#include "check/RecordChecker.h"
#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

namespace {

constexpr std::uint8_t kInteractive = 0x01;
constexpr std::uint8_t kAnswerYes = 0x02;
constexpr unsigned kCodePageShift = 2;
constexpr std::int64_t kResultFileLimit = 1 << 20;

// Header bytes that a count repair rewrites: the date (1-3) and the count (4-7).
constexpr std::size_t kRepairFirst = dbf::kHdrYear;
constexpr std::size_t kRepairEnd = dbf::kHdrRecCount + 4;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_table_read: %s\n", what);
    std::abort();
}
#define CHECK(cond) \
    do {            \
        if (!(cond)) Fail(#cond); \
    } while (0)

// Answers the repair question as told and counts the records the scan shows.
class ScriptedUi : public CheckerUi {
public:
    bool yes = false;
    std::uint64_t recordsShown = 0;
    void ShowStatus(const plat::Variant& value, const std::string&) override {
        if (value.Kind() == plat::VarKind::Int) ++recordsShown;
    }
    bool AskYesNo(const std::string&) override { return yes; }
    void SetStartEnabled(bool) override {}
};

// Records with at least one byte in a file of this size, 0 for a record
// length of 0 or a file that ends within its header.
std::uint64_t RecordsWithBytes(std::uint64_t size, std::uint16_t headerLen, std::uint16_t recLen) {
    if (recLen == 0 || size <= headerLen) return 0;
    return (size - headerLen + recLen - 1) / recLen;
}

// The bound of a scan: at most twice the records the file holds, plus the
// step onto the end-of-file marker.
std::uint64_t ScanBound(std::uint64_t size, std::uint16_t headerLen, std::uint16_t recLen) {
    return 2 * RecordsWithBytes(size, headerLen, recLen) + 2;
}

std::uint32_t RuleOf(char type, const std::string& text, std::uint8_t dec) {
    switch (type) {
    case 'C':
    case 'M': return CheckText(text);
    case 'D': return CheckDate(text);
    case 'L': return CheckLogical(text);
    case 'N': return CheckNumeric(text, dec);
    default: return 0;
    }
}

void CheckErrorList(const dbf::TDBF_Fields& fields, std::uint64_t scanned) {
    std::uint32_t last = 0;
    for (const rars& e : ErrorList) {
        CHECK(e.RecNum > last);
        CHECK(e.RecNum <= scanned);
        last = e.RecNum;
        CHECK(e.Cells.size() == fields.Count);
        CHECK(e.ErrFields().any());
        for (std::size_t j = 0; j < e.Cells.size(); ++j) {
            const rcell& c = e.Cells[j];
            CHECK((c.ErrPos != 0) == e.ErrFields().test(j));
            const dbf::TDBF_FieldRec f = dbf::FieldInfo(fields, static_cast<std::uint8_t>(j));
            CHECK(c.ErrPos == RuleOf(f.FieldType, c.Value, f.Dec));
        }
    }
}

void RunChecker(const FuzzWorkDir& dir, std::uint8_t flags) {
    static ScriptedUi ui;
    static plat::TextWriter result;
    const bool interactive = flags & kInteractive;
    ui.yes = flags & kAnswerYes;
    CheckerSeam = &ui;
    // The batch notes pile up from input to input; start the file afresh now and then.
    if (result.IsOpen() && dir.SizeOf(".txt") > kResultFileLimit) result.Close();
    if (!result.IsOpen()) result.Create(dir.PathOf(".txt"));
    ErrorList.clear();
    CheckTable = nullptr;
    ui.recordsShown = 0;

    if (interactive)
        TestTable(dir.Base(), true);
    else
        TestTableInBatch(dir.Base(), result);

    // The count check ran on this table; the scan visits no more records
    // than its file can hold.
    const std::uint64_t size = static_cast<std::uint64_t>(dir.SizeOf(".dbf"));
    CHECK(dbf::CountInfo.SizeCount <= size);
    if (interactive && CheckTable) {
        CHECK(ui.recordsShown <= ScanBound(size, CheckTable->FHeaderLen(), CheckTable->FRecLen()));
        CHECK(CheckTable->FHandle <= 0);
        CheckErrorList(CheckTable->GetFields(), CheckTable->FRecCount());
        CheckTable.reset();
    } else if (!ErrorList.empty()) {
        dbf::TDBF_Data t(dir.Base(), "r", 0, false, true);
        CheckErrorList(t.GetFields(), t.FRecCount());
        t.Close();
    }
    ErrorList.clear();
}

// The record buffer holds the bytes of the file at the position (a 0x1A in
// the status byte read as the blank status); bytes past the end of the file
// are not compared.
void CheckLoaded(const dbf::TDBF_Data& t, const std::string& file) {
    const std::uint64_t pos = t.FPos;
    const std::size_t recLen = t.FRecLen();
    if (recLen == 0 || pos >= file.size() || t.FBuffer.size() < recLen) return;
    const std::size_t n = std::min<std::uint64_t>(recLen, file.size() - pos);
    const std::uint8_t status = static_cast<std::uint8_t>(file[pos]);
    CHECK(t.FBuffer[0] == (status == dbf::kEofMarker ? dbf::kBlankStatus : status));
    CHECK(std::memcmp(t.FBuffer.data() + 1, file.data() + pos + 1, n - 1) == 0);
}

void TypedScan(const FuzzWorkDir& dir, std::uint8_t flags, std::int64_t dbtSize) {
    const std::string file = dir.Read(".dbf");
    dbf::TDBF_Data t(dir.Base(), "r", 0, true, true);
    if (t.FHandle <= 0) Fail("the table did not open");
    t.AsText = false;
    std::uint8_t cp = (flags >> kCodePageShift) & 3;
    t.CodePage = cp == 3 ? 1 : cp;
    const dbf::TDBF_Fields fields = t.GetFields();
    CHECK(fields.Items.size() == fields.Count);

    // Whatever the header's count, the engine stops stepping soon after the
    // end of the file.
    const std::uint64_t size = static_cast<std::uint64_t>(dir.SizeOf(".dbf"));
    const std::uint64_t limit = ScanBound(size, t.FHeaderLen(), t.FRecLen());
    t.First(true);
    for (std::uint64_t n = 0; !t.Eof(); ++n) {
        CHECK(n < limit);
        for (std::uint8_t i = 0; i < t.FieldCount(); ++i) {
            try {
                t.GetValue(i);
            } catch (const plat::DateConversionError&) {
                CHECK(!t.FExtended && fields.Items[i].FieldType == 'D');
            }
        }
        CheckLoaded(t, file);
        if (t.FieldCount() < dbf::kNoField) {
            plat::Variant none = t.GetValue(t.FieldCount());
            CHECK(none.IsText() && none.Text().empty());
        }
        t.Next(true);
    }
    // A memo text is made of memo-file bytes; an extended chain that comes
    // back to its own blocks is read no further than the file has blocks.
    if (dbtSize >= 0 && t.FMemoHandle > 0) {
        const std::uint64_t size = static_cast<std::uint64_t>(dbtSize);
        const std::uint64_t bound =
            t.FExtended ? (size + dbf::kMemoBlockSize - 1) / dbf::kMemoBlockSize * dbf::kMemoDataBytes : size;
        const std::uint32_t counter =
            dbtSize >= 4 ? dbf::LoadU32(reinterpret_cast<const std::uint8_t*>(dir.ReadAt(".dbt", 0, 4).data())) : 0;
        for (std::uint32_t block : {0u, 1u, 2u, counter, counter + 1, 0x00800001u, 0xFFFFFFFFu})
            CHECK(t.ReadMemo(block).size() <= bound);
    }
    t.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TableInput in(data, size);
    const FuzzWorkDir& dir = FuzzWorkDir::Get();
    dir.Put(".dbf", in.dbf);
    dir.Put(".dbt", in.dbt, in.hasDbt);

    RunChecker(dir, in.flags);

    std::string dbf = dir.Read(".dbf");
    const bool repaired = (in.flags & kInteractive) && (in.flags & kAnswerYes);
    CHECK(dbf.size() >= in.dbf.size());
    // A repair may also complete a header that the file held only in part.
    for (std::size_t i = 0; i < dbf.size(); ++i) {
        const bool repairByte = repaired && i >= kRepairFirst && i < kRepairEnd;
        const bool completed = repaired && i >= in.dbf.size() && i < dbf::kHeaderSize;
        const char old = i < in.dbf.size() ? in.dbf[i] : '\0';
        if (dbf[i] != old && !repairByte && !completed) Fail("the check changed the .dbf");
    }
    if (in.hasDbt) CHECK(dir.Read(".dbt") == in.dbt);

    TypedScan(dir, in.flags, in.hasDbt ? static_cast<std::int64_t>(in.dbt.size()) : -1);
    CHECK(dir.Read(".dbf") == dbf);
    if (in.hasDbt) CHECK(dir.Read(".dbt") == in.dbt);
    return 0;
}
