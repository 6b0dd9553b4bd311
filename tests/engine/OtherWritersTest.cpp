// A corrected memo as the tables' other programs see it: after a correction
// their next memo goes after ours, and our text reads back in their reader.
// A dBase III writer keeps the next free block in the memo file's counter;
// others keep the highest block in use. Both are written here by hand, byte
// for byte, and Debian's Python dbf module (python3-dbf) is run as one more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/DbfFormat.h"
#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "support/PythonDbf.h"
#include "support/TableBuilder.h"

using dbf::TDBF_Data;
using testsupport::Le32;
using testsupport::ReadFileBytes;
using testsupport::RunPythonDbf;
using testsupport::TableBuilder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint8_t kDb3WithMemo = 0x83;
constexpr std::uint8_t kExtendedVersion = 0xFF;

std::uint32_t U32(const std::string& bytes, std::size_t at) {
    return dbf::LoadU32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
}
std::size_t U16(const std::string& bytes, std::size_t at) {
    return dbf::LoadU16(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
}

// Another program's memo writer, by the reading of the counter it follows:
// the next free block (dBase III), or the highest block in use.
struct OtherWriter {
    bool nextFree;
    bool extended;

    // The memo file of a table without memos.
    std::string EmptyMemoFile() const { return Le32(nextFree ? 1 : 0) + std::string(kBlock - 4, '\0'); }

    // Puts text where this writer's reading of the counter says the free
    // blocks begin and moves the counter on; returns the first block.
    std::uint32_t AppendMemo(std::string& dbt, const std::string& text) const {
        const std::uint32_t counter = U32(dbt, 0);
        const std::uint32_t at = nextFree ? std::max<std::uint32_t>(counter, 1) : counter + 1;
        std::string bytes;
        if (extended) {
            // Chains of 508 data bytes and a link, the text ended by 0x1A.
            std::string rest = text + '\x1A';
            for (std::uint32_t b = at; !rest.empty(); ++b) {
                std::string data = rest.substr(0, 508);
                rest.erase(0, data.size());
                data.resize(508, '\0');
                bytes += data + Le32(rest.empty() ? 0 : b + 1);
            }
        } else {
            bytes = text + "\x1A\x1A";  // as dBase III ends a memo, without fill
        }
        const std::uint32_t blocks = static_cast<std::uint32_t>((bytes.size() + kBlock - 1) / kBlock);
        if (dbt.size() < std::size_t(at) * kBlock + bytes.size()) dbt.resize(std::size_t(at) * kBlock + bytes.size(), '\0');
        dbt.replace(std::size_t(at) * kBlock, bytes.size(), bytes);
        dbt.replace(0, 4, Le32(nextFree ? at + blocks : at + blocks - 1));
        return at;
    }

    // A memo reference as a record holds it.
    std::string Reference(std::uint32_t block) const {
        if (extended) return Le32(block);
        std::string n = std::to_string(block);
        return std::string(10 - n.size(), ' ') + n;
    }

    // Appends a record (fields after the status byte) to the .dbf bytes: the
    // record over the end marker, a new marker, the count one higher.
    static void AppendRecord(std::string& dbf, const std::string& fields) {
        const std::uint32_t count = U32(dbf, dbf::kHdrRecCount);
        const std::size_t headerLen = U16(dbf, dbf::kHdrHeaderLen);
        const std::size_t recLen = U16(dbf, dbf::kHdrRecLen);
        ASSERT_EQ(fields.size() + 1, recLen);
        dbf.resize(headerLen + count * recLen);
        dbf += ' ' + fields + '\x1A';
        dbf.replace(4, 4, Le32(count + 1));
    }
};

// Corrects the memo of record 2 (field 1) as the window's write-back does:
// the record read, the text stored, the record written, the table closed.
void CorrectMemo(const std::string& base, std::uint32_t recNo, const std::string& text) {
    TDBF_Data t(base, "rw", dbf::kRetryOnce, true, true);
    ASSERT_GT(t.FHandle, 0);
    ASSERT_GT(t.FMemoHandle, 0);
    t.AsText = true;
    t.GoTo(recNo);
    t.ReadRecord(true, false);
    t.SetValue(1, plat::Variant(text));
    t.WriteRecord(true, false);
    t.Close();
}

std::vector<std::string> MemosOf(const std::string& base) {
    TDBF_Data t(base, "r", dbf::kRetryOnce, true, true);
    t.AsText = true;
    std::vector<std::string> memos;
    for (t.First(true); !t.Eof(); t.Next(true)) memos.push_back(t.GetValue(1).Text());
    t.Close();
    return memos;
}

// Two records with memos by the other writer; record 2's memo is corrected
// through the engine; then the other writer appends a record with a memo of
// its own. Every text reads back, and neither writer touched a byte of the
// other's texts.
TEST(OtherWriters, TheirNextMemoGoesAfterACorrectedOne) {
    struct Case {
        const char* what;
        OtherWriter writer;
        std::uint32_t corrected;  // where the corrected text goes
        std::uint32_t counter;    // the counter after it: the block after it
    };
    // The first two memos take block 1 and blocks 2-3, so the counter is 4
    // (next free) or 3 (highest in use). The corrected text starts after the
    // file's last block and after the block the counter names, whether that
    // one is in use or free.
    const Case cases[] = {
        {"dBase III: counter = next free block", {true, false}, 5, 7},
        {"counter = highest block in use", {false, false}, 4, 6},
        {"extended layout, counter = next free block", {true, true}, 5, 7},
        {"extended layout, counter = highest block in use", {false, true}, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OtherWriter& w = c.writer;
        TempDir dir;
        const std::string base = dir.File("t");
        std::string dbt = w.EmptyMemoFile();
        const std::string first = "first memo";
        const std::string second(600, 'b');
        const std::uint32_t b1 = w.AppendMemo(dbt, first);
        const std::uint32_t b2 = w.AppendMemo(dbt, second + "\x01");
        TableBuilder t;
        t.Version(w.extended ? kExtendedVersion : kDb3WithMemo);
        t.Field("NAME", 'C', 4).Field("NOTE", 'M', 10, 0, w.extended ? 4 : 0);
        auto name = [&](const char* n) { return w.extended ? std::string(n) + '\0' : std::string(n) + ' '; };
        t.RawRecord(name("Ann") + w.Reference(b1)).RawRecord(name("Bob") + w.Reference(b2));
        t.Write(base + ".dbf");
        WriteFileBytes(base + ".dbt", dbt);
        const std::string dbfBefore = ReadFileBytes(base + ".dbf");
        const std::string dbtBefore = dbt;

        const std::string corrected(700, 'c');
        CorrectMemo(base, 2, corrected);

        // The .dbf: record 2's reference and the header date changed.
        std::string dbfExpected = dbfBefore;
        dbfExpected.replace(1, 3, readsupport::TodayStamp());
        const std::size_t ref2 = t.ComputedHeaderLen() + t.ComputedRecLen() + 1 + 4;
        dbfExpected.replace(ref2, w.Reference(0).size(), w.Reference(c.corrected));
        const std::string dbfCorrected = ReadFileBytes(base + ".dbf");
        EXPECT_EQ(dbfCorrected, dbfExpected);
        // The .dbt: the counter, and the corrected text after the old end.
        const std::string dbtCorrected = ReadFileBytes(base + ".dbt");
        EXPECT_EQ(U32(dbtCorrected, 0), c.counter);
        ASSERT_GE(dbtCorrected.size(), std::size_t(c.corrected) * kBlock);
        EXPECT_EQ(dbtCorrected.substr(4, dbtBefore.size() - 4), dbtBefore.substr(4)) << "the old texts stay";
        EXPECT_EQ(dbtCorrected.substr(dbtBefore.size(), c.corrected * kBlock - dbtBefore.size()),
                  std::string(c.corrected * kBlock - dbtBefore.size(), '\0'));
        // The counter names the block after the text on either reading: a
        // writer of either kind puts its next memo behind it.
        EXPECT_LE(dbtCorrected.size(), std::size_t(c.counter) * kBlock);

        // The other writer appends record 3 with its memo.
        std::string dbt3 = dbtCorrected;
        const std::uint32_t b3 = w.AppendMemo(dbt3, "third memo");
        EXPECT_EQ(b3, w.nextFree ? c.counter : c.counter + 1);
        WriteFileBytes(base + ".dbt", dbt3);
        std::string dbf3 = dbfCorrected;
        OtherWriter::AppendRecord(dbf3, name("Cid") + w.Reference(b3));
        WriteFileBytes(base + ".dbf", dbf3);
        EXPECT_EQ(dbt3.substr(4, dbtCorrected.size() - 4), dbtCorrected.substr(4)) << "the corrected text stays";

        EXPECT_EQ(MemosOf(base), (std::vector<std::string>{first, corrected, "third memo"}));
    }
}

// ---- Debian's Python dbf module as the other program --------------------------

// A db3 table made by Python dbf: record 2's memo corrected through the
// engine, then a record appended by Python dbf. Python reads every memo as
// written, the corrected one included, and the bytes of our text stay.
TEST(OtherWriters, PythonDbfAppendsAfterACorrectedMemo) {
    TempDir dir;
    const std::string base = dir.File("t");
    const std::string make = R"(import dbf
t = dbf.Table('t.dbf', 'name C(4); note M', dbf_type='db3', codepage='cp866')
t.open(dbf.READ_WRITE)
t.append(('Ann', 'first memo'))
t.append(('Bob', 'bad\x01 memo'))
t.close()
)";
    std::string out;
    if (!RunPythonDbf(dir.Path(), make, out)) GTEST_SKIP() << "no /usr/bin/python3 with python3-dbf";
    const std::string dbfMade = ReadFileBytes(base + ".dbf");
    const std::string dbtMade = ReadFileBytes(base + ".dbt");
    ASSERT_EQ(U32(dbtMade, 0), 3u) << "Python dbf keeps the next free block";
    ASSERT_LE(dbtMade.size(), 4 * kBlock);

    CorrectMemo(base, 2, "corrected memo");
    // The .dbt: the old blocks as they were, the text in block 4 and the
    // counter after it; nothing else.
    const std::string dbtCorrected = ReadFileBytes(base + ".dbt");
    std::string dbtExpected = Le32(5) + dbtMade.substr(4);
    dbtExpected.resize(4 * kBlock, '\0');
    EXPECT_EQ(dbtCorrected, dbtExpected + "corrected memo\x1A\x1A");
    // The .dbf: the header date and record 2's memo reference, which names
    // block 4 however it is spelled.
    const std::string dbfCorrected = ReadFileBytes(base + ".dbf");
    const std::size_t ref2 = U16(dbfMade, dbf::kHdrHeaderLen) + U16(dbfMade, dbf::kHdrRecLen) + 1 + 4;
    constexpr std::size_t kRefLen = 10;
    ASSERT_EQ(dbfCorrected.size(), dbfMade.size());
    std::string dbfExpected = dbfMade;
    dbfExpected.replace(1, 3, readsupport::TodayStamp());
    dbfExpected.replace(ref2, kRefLen, dbfCorrected.substr(ref2, kRefLen));
    EXPECT_EQ(dbfCorrected, dbfExpected);
    EXPECT_EQ(std::stoi(dbfCorrected.substr(ref2, kRefLen)), 4);

    const std::string append = R"(import dbf
t = dbf.Table('t.dbf')
t.open(dbf.READ_WRITE)
t.append(('Cid', 'third memo'))
t.close()
t.open(dbf.READ_ONLY)
for r in t:
    print(r.name.strip() + '=' + repr(r.note))
t.close()
)";
    ASSERT_TRUE(RunPythonDbf(dir.Path(), append, out));
    EXPECT_EQ(out, "Ann='first memo'\nBob='corrected memo'\nCid='third memo'\n");
    const std::string dbtAppended = ReadFileBytes(base + ".dbt");
    EXPECT_EQ(dbtAppended.substr(4, dbtCorrected.size() - 4), dbtCorrected.substr(4)) << "our text stays";
    EXPECT_EQ(MemosOf(base), (std::vector<std::string>{"first memo", "corrected memo", "third memo"}));
}

}  // namespace
