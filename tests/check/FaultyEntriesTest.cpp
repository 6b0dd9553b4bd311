// The entries of faulty records: the text rule run on the flagged bytes of a
// C field only, and the entries kept straight from the records read in runs.
// Each scan is held against the plain one (ReferenceScan.h): every field's
// GetValue text through the rules, every entry from GetValue texts, and the
// table object left as that scan leaves it.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "check/RecordChecker.h"
#include "check/scan/RecordScreen.h"
#include "check/scan/StoredRecordCheck.h"
#include "dbf/TDBF_Data.h"
#include "check/ReferenceScan.h"
#include "support/TableBuilder.h"

using dbf::TDBF_Data;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

using checkertest::ExpectSameEntry;
using checkertest::ExpectSameScan;
using checkertest::FastScan;
using checkertest::ReferenceScan;
using checkertest::ScanResult;

// Both scans under code pages 0, 1 and 2 and both forms of the record
// screen; no byte of the files changes.
void ExpectPlainEntries(const std::string& base) {
    const std::string dbf = ReadFileBytes(base + ".dbf");
    for (std::uint8_t cp : {0, 1, 2}) {
        SCOPED_TRACE("code page " + std::to_string(cp));
        const ScanResult want = ReferenceScan(base, cp);
        ExpectSameScan(want, FastScan(base, cp));
        RecordScreen::AllowWide(false);
        ExpectSameScan(want, FastScan(base, cp));
        RecordScreen::AllowWide(true);
    }
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), dbf);
}

}  // namespace

// Every byte value at every position of C fields of 1 to 33 bytes, the last
// one ending with the record buffer (its load moved back), beside a second
// byte that the quick test flags too: a 0x00 that ends the text before or
// after it, a failing byte, bytes that pass under one code page and fail
// under another.
TEST(FaultyEntries, TextRuleOnTheFlaggedBytesOnly) {
    const std::vector<std::uint8_t> lens = {1, 15, 16, 17, 33, 2};
    const std::string others = std::string("\0\x01\xB0\xF2\x80\x7F\xFF\xA8", 8) + "a";
    TableBuilder t;
    for (std::size_t i = 0; i < lens.size(); ++i) t.Field("C" + std::to_string(i), 'C', lens[i]);
    t.Field("N", 'N', 4, 1);
    std::string good;
    for (std::uint8_t len : lens)
        for (unsigned k = 0; k < len; ++k) good += static_cast<char>("ab\xE0\xA0 "[k % 5]);
    good += " 1.5";
    unsigned r = 0;
    for (std::size_t at = 0; at < good.size() - 4; ++at) {
        for (unsigned b = 0; b < 256; ++b, ++r) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(b);
            bytes[(at * 7 + r) % (good.size() - 4)] = others[r % others.size()];
            if (r % 11 == 0) bytes[good.size() - 2] = ',';  // a faulty number beside it
            t.RawRecord(bytes);
        }
    }
    TempDir dir;
    const std::string base = dir.File("text");
    t.Write(base + ".dbf");
    ExpectPlainEntries(base);

    // The check on a buffer of exactly the record buffer's size, as the scan
    // checks the records after the runs: no load reaches past its end.
    const ScanResult want = ReferenceScan(base, 1);
    TDBF_Data table(base, "r", 0, true, true);
    ASSERT_GT(table.FHandle, 0);
    table.AsText = true;
    table.CodePage = 1;
    StoredRecordCheck check(table.GetFields(), table.FBuffer.size(), table.CodePage);
    std::size_t next = 0;
    for (table.First(true); !table.Eof(); table.Next(true)) {
        const std::vector<std::uint8_t> record(table.FBuffer.begin(), table.FBuffer.end());
        std::vector<std::uint32_t> errPos(lens.size() + 1, 0);
        std::bitset<256> faulty, memo;
        const bool any = check.Check(record.data(), errPos.data(), faulty, memo);
        const bool expected = next < want.list.size() && want.list[next].RecNum == table.RecNo();
        ASSERT_EQ(any, expected) << "record " << table.RecNo();
        if (!expected) continue;
        for (std::size_t i = 0; i < errPos.size(); ++i)
            EXPECT_EQ(faulty.test(i) ? errPos[i] : 0, want.list[next].Cells.ErrPos(i)) << "record " << table.RecNo();
        ++next;
    }
    EXPECT_EQ(next, want.list.size());
}

// Entries kept from the records read in runs, and from the record buffer
// where the stored texts are not all inside the record after the status
// byte: a status byte that reads as the end marker, fields without a rule,
// a record length that leaves the last field partly beyond the record, a
// memo field. Enough records for many chunks of kept records.
TEST(FaultyEntries, EntriesKeepWhatTheScanRead) {
    TempDir dir;
    auto write = [&](const std::string& name, std::uint16_t recLen, bool memo) {
        TableBuilder t;
        if (memo) t.Version(0x83);
        t.Field("NAME", 'C', 30).Field("SUM", 'N', 9, 2).Field("X", 'X', 5).Field("DAY", 'D', 8);
        if (memo) t.Field("NOTE", 'M', 10);
        t.Field("TAIL", 'C', 7);
        for (unsigned r = 1; r <= 3000; ++r) {
            std::string bytes = std::string("name ") + std::to_string(r);
            bytes.resize(30, r % 3 == 0 ? '\x01' : ' ');
            bytes += r % 2 ? "   12,50 " : "    12.50";
            bytes += std::string("x\0\xFFyz", 5) + std::string(r % 5 == 0 ? "2024023 " : "20240229");
            if (memo) bytes += "          ";
            bytes += std::string("tail", 4) + char(r % 7 == 0 ? 0 : 'q') + "\x02q";
            t.RawRecord(bytes, r % 97 == 0 ? '\x1A' : r % 13 == 0 ? '*' : ' ');
        }
        if (recLen != 0) t.RecLen(recLen);
        t.Write(dir.File(name + ".dbf"));
        if (memo) testsupport::MemoBuilder(1).Write(dir.File(name + ".dbt"));
    };
    write("runs", 0, false);
    {
        SCOPED_TRACE("records in runs");
        ExpectPlainEntries(dir.File("runs"));
    }
    write("cut", 1 + 30 + 9 + 5 + 8 + 3, false);
    {
        SCOPED_TRACE("last field beyond the record");
        ExpectPlainEntries(dir.File("cut"));
    }
    write("memo", 0, true);
    {
        SCOPED_TRACE("memo field");
        ExpectPlainEntries(dir.File("memo"));
    }
}

// The review shows the records as the scan read them, also after the file
// has changed under the entries (another program, or the review's own
// corrections of other records).
TEST(FaultyEntries, EntriesStayAsReadWhenTheFileChanges) {
    TempDir dir;
    TableBuilder t;
    t.Field("NAME", 'C', 20).Field("SUM", 'N', 6, 1);
    for (unsigned r = 1; r <= 2000; ++r) t.Record({"bad\x01" + std::to_string(r), "  1.5"});
    const std::string base = dir.File("t");
    t.Write(base + ".dbf");
    const ScanResult want = ReferenceScan(base, 1);
    ASSERT_EQ(want.list.size(), 2000u);

    TDBF_Data table(base, "r", 0, true, true);
    ASSERT_GT(table.FHandle, 0);
    table.AsText = true;
    table.CodePage = 1;
    ErrorList.clear();
    ScanTable(table, nullptr, false);
    table.Close();
    std::string bytes = ReadFileBytes(base + ".dbf");
    for (std::size_t i = bytes.size() / 2; i < bytes.size() - 1; ++i) bytes[i] = 'Z';
    testsupport::WriteFileBytes(base + ".dbf", bytes);
    ASSERT_EQ(ErrorList.size(), want.list.size());
    for (std::size_t k = 0; k < ErrorList.size(); ++k) ExpectSameEntry(want.list[k], ErrorList[k]);
    ErrorList.clear();
}
