#include "RobustnessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/batch/BatchRun.h"
#include "check/RecordChecker.h"
#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/TextFile.h"
#include "ScriptedUi.h"
#include "support/TableBuilder.h"

namespace robust {

namespace {

using testsupport::PathExists;
using testsupport::ReadFileBytes;

constexpr std::size_t kRepairFirst = dbf::kHdrYear;
// End of the range, excluded: the record count takes four bytes.
constexpr std::size_t kRepairEnd = dbf::kHdrRecCount + 4;

std::string Dbf(const std::string& base) { return plat::PathWithExtension(base, ".dbf"); }
std::string Dbt(const std::string& base) { return plat::PathWithExtension(base, ".dbt"); }
// A missing file reads as empty, so a table without a memo file compares equal before and after.
std::string ReadIfThere(const std::string& path) { return PathExists(path) ? ReadFileBytes(path) : std::string(); }

// Sets the checker's globals for one call and restores them.
struct CheckerGlobals {
    explicit CheckerGlobals(CheckerUi* ui) {
        CheckerSeam = ui;
        ErrorList.clear();
        CheckTable = nullptr;
    }
    ~CheckerGlobals() {
        CheckTable.reset();
        CheckerSeam = nullptr;
        ErrorList.clear();
    }
};

void ExpectOnlyRepairBytesChanged(const std::string& before, const std::string& after, const std::string& what) {
    ASSERT_GE(after.size(), before.size()) << what;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const char old = i < before.size() ? before[i] : '\0';
        // Two kinds of header bytes may differ: the date and count, and bytes added to a file that
        // was shorter than the header. A table cut to 20 bytes may thus grow, with bytes 20 to 31
        // free in value.
        const bool header = i < dbf::kHeaderSize && (i >= before.size() || (i >= kRepairFirst && i < kRepairEnd));
        if (after[i] != old && !header) {
            ADD_FAILURE() << what << ": byte " << i << " changed";
            return;
        }
    }
}

// dbt: the memo file's bytes, read before the table holds it (exclusively,
// which on Windows keeps out every other reader).
void TypedScan(const std::string& base, const std::string& dbt, RunResult& r) {
    const std::uint64_t dbfSize = std::filesystem::file_size(Dbf(base));
    dbf::TDBF_Data t(base, "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0) << base;
    t.AsText = false;
    const dbf::TDBF_Fields fields = t.GetFields();
    const std::uint64_t bound = ScanBound(dbfSize, t.FHeaderLen(), t.FRecLen());
    t.First(true);
    while (!t.Eof()) {
        // A scan without an end would hang the test; here step bound + 1 records a failure and
        // leaves the loop.
        if (++r.typedSteps > bound) {
            ADD_FAILURE() << base << ": the scan goes on past " << bound << " records";
            break;
        }
        // An 8-bit index is enough for at most 255 fields: i can reach 255 and stop, without
        // wrapping to 0.
        for (std::uint8_t i = 0; i < t.FieldCount(); ++i) {
            try {
                t.GetValue(i);
            } catch (const plat::DateConversionError&) {
                EXPECT_TRUE(!t.FExtended && fields.Items[i].FieldType == 'D')
                    << base << ": a date error from field " << int(i) << " of type " << fields.Items[i].FieldType;
            }
        }
        t.Next(true);
    }
    if (t.FMemoHandle > 0) {
        const std::uint32_t counter =
            dbt.size() >= 4 ? dbf::LoadU32(reinterpret_cast<const std::uint8_t*>(dbt.data())) : 0;
        const std::uint64_t bound = MemoBound(dbt.size(), t.FExtended);
        // A counter of 0 makes counter - 1 wrap to 0xFFFFFFFF, which is well defined for unsigned
        // numbers. Block 0x00800001 times 512 is 2^32 + 512, so an offset cut to 32 bits would
        // land on block 1 and return its text.
        for (std::uint32_t block : {0u, 1u, 2u, counter - 1, counter, counter + 1, 0x00800001u, 0xFFFFFFFFu}) {
            const std::uint64_t n = t.ReadMemo(block).size();
            r.longestMemo = std::max(r.longestMemo, n);
            EXPECT_LE(n, bound) << base << ": memo at block " << block;
        }
    }
    t.Close();
}

}  // namespace

void CopyTable(const std::string& base, const std::string& to) {
    namespace fs = std::filesystem;
    auto copy = [](const std::string& from, const std::string& path) {
        fs::copy_file(from, path, fs::copy_options::overwrite_existing);
        // A copy of a read-only file is read-only; the count check needs write access.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    };
    copy(Dbf(base), to + ".dbf");
    if (PathExists(Dbt(base))) copy(Dbt(base), to + ".dbt");
}

RunResult RunEverything(const std::string& base) {
    RunResult r;
    const std::string dbf = ReadFileBytes(Dbf(base));
    const std::string dbt = ReadIfThere(Dbt(base));
    const std::string yesBase = base + "-yes";
    CopyTable(base, yesBase);

    try {
        r.mismatch = dbf::CheckRecordCount(base, false);
        r.sizeCount = dbf::CountInfo.SizeCount;
        EXPECT_LE(r.sizeCount, dbf.size()) << base;

        {
            plat::TextWriter result;
            result.Create(base + "-result.txt");
            CheckerGlobals g(nullptr);
            const TestResult batch = TestTableInBatch(base, result);
            r.batchErrors = ErrorList.size();
            r.notATable = batch.unchecked == Unchecked::NotATable;
            if (r.mismatch || r.notATable) {
                EXPECT_TRUE(ErrorList.empty()) << base << ": no scan after a count mismatch or of a file that is no table";
            }
            result.Close();
        }
        EXPECT_EQ(ReadFileBytes(Dbf(base)), dbf) << base << ": the batch check changed the table";
        EXPECT_EQ(ReadIfThere(Dbt(base)), dbt) << base;

        {
            ScriptedUi ui(true);
            CheckerGlobals g(&ui);
            const TestResult yes = TestTable(yesBase, true);
            r.shownAfterYes = ui.recordsShown;
            EXPECT_EQ(yes.unchecked == Unchecked::NotATable, r.notATable) << base;
            if (r.notATable) {
                // Neither scanned nor repaired: no byte written.
                EXPECT_FALSE(CheckTable) << base;
                EXPECT_EQ(ReadFileBytes(Dbf(yesBase)), dbf) << base << ": a file that is no table was written";
            } else if (CheckTable) {
                EXPECT_LE(r.shownAfterYes, ScanBound(std::filesystem::file_size(Dbf(yesBase)),
                                                     CheckTable->FHeaderLen(), CheckTable->FRecLen()))
                    << base;
            } else {
                ADD_FAILURE() << base << ": the interactive test leaves its table to the window";
            }
        }
        ExpectOnlyRepairBytesChanged(dbf, ReadFileBytes(Dbf(yesBase)), base + ": the repair");
        EXPECT_EQ(ReadIfThere(Dbt(yesBase)), dbt) << base;

        TypedScan(base, dbt, r);
        EXPECT_EQ(ReadFileBytes(Dbf(base)), dbf) << base << ": the typed scan changed the table";
    } catch (const std::exception& e) {
        ADD_FAILURE() << base << ": " << e.what();
    }
    return r;
}

}  // namespace robust
