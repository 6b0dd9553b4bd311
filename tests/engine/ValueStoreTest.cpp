// Storing field values in the standard layout: SetValue with the text forms
// of every field type, the errors that leave a field as it was, memo
// references of any field width, BlankRecord, and damaged catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/NumberText.h"
#include "dbf/TDBF_Data.h"
#include "engine/ReadSupport.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "support/TableBuilder.h"

using dbf::TDBF_Data;
using plat::Variant;
using readsupport::HeldFileBytes;
using testsupport::DiffOffsets;
using testsupport::MemoBuilder;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Block n of a memo file starts at byte n * 512, so block 12 is looked for at byte 6144 and block
// 21 at byte 10752.
constexpr std::uint64_t kBlock = 512;

// The caller keeps from + n inside the buffer, because the bytes are taken straight from its
// memory without a check. The explicit length lets zero bytes through, which the extended blank
// record is full of.
std::string Bytes(const dbf::ar_buf& b, std::size_t from, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data()) + from, n);
}

// Changes only a to z, whatever the locale. The tests need it because one field is built as "name"
// while FCurField reports "NAME".
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The buffer equals before except in field f, which holds expected.
::testing::AssertionResult FieldStored(const TDBF_Data& t, const dbf::ar_buf& before, std::uint8_t index,
                                       const std::string& expected) {
    // Offset counts from the start of the buffer, so it already includes the status byte in front
    // of the first field.
    const dbf::TDBF_FieldRec f = t.FFields.Items[index];
    // The sizes must agree before the loop below, which indexes both buffers up to before.size().
    if (t.FBuffer.size() != before.size()) return ::testing::AssertionFailure() << "buffer size changed";
    const std::string got = Bytes(t.FBuffer, f.Offset, f.Len);
    if (got != expected)
        return ::testing::AssertionFailure() << "field holds '" << got << "', expected '" << expected << "'";
    // Walks the whole buffer, status byte and spare last byte included, so a store that spills
    // over either edge of its field is caught.
    for (std::size_t i = 0; i < before.size(); ++i)
        if ((i < f.Offset || i >= f.Offset + f.Len) && t.FBuffer[i] != before[i])
            return ::testing::AssertionFailure() << "buffer byte " << i << " changed outside the field";
    return ::testing::AssertionSuccess();
}

// One record of every standard type.
class ValueTable {
public:
    ValueTable() {
        TableBuilder b;
        b.Field("name", 'C', 5).Field("SUM", 'N', 8, 2).Field("CNT", 'N', 5).Field("PRICE", 'N', 5, 2);
        b.Field("DAY", 'D', 8).Field("OK", 'L', 1).Field("TAIL", 'C', 3);
        // The old contents differ from what nearly all the cases store, so a field that was not
        // written or not padded shows up. The "?" in OK, for instance, must become T or F.
        b.Record({"XXXXX", "  999.99", "  999", "99.99", "19991231", "?", "end"});
        b.Write(dir_.File("t.dbf"));
        // The reference copy is taken while no table object has the file open; later reads go
        // through the table's own handle.
        dbf_ = ReadFileBytes(dir_.File("t.dbf"));
        table_ = std::make_unique<TDBF_Data>(dir_.File("t"), "rw", 0, true, true);
        // Brings the one record into FBuffer, the buffer that SetValue changes and the tests
        // inspect.
        table_->First(true);
    }
    TDBF_Data& T() { return *table_; }
    const std::string& DbfBefore() const { return dbf_; }
    // The file as it is now, read through the table's handle.
    std::string Dbf() const { return HeldFileBytes(table_->FHandle); }

private:
    // Members are destroyed in reverse order, so table_ goes first and dir_, whose folder holds
    // the open files, goes last.
    TempDir dir_;
    std::string dbf_;
    std::unique_ptr<TDBF_Data> table_;
};

// The values are used as field indexes, so their order must follow the Field calls in the
// ValueTable constructor.
enum Field : std::uint8_t { kName, kSum, kCnt, kPrice, kDay, kOk, kTail };

TEST(ValueStore, TextFormsOfEveryFieldType) {
    struct Case {
        std::uint8_t field;
        Variant value;
        std::string expected;
    };
    // Text that is too long keeps its left part: "123.45" has six characters and becomes "123.4"
    // in the five of PRICE. CNT drops the fraction toward zero, so -42.9 gives -42, and -0.001
    // rounds to 0.00 without its minus sign. In a date, blanks count as zeros, so "2007 3 5"
    // becomes 20070305; only the first eight characters matter, and a time of day such as 0.75 is
    // dropped.
    const Case cases[] = {
        {kName, "abcdefg", "abcde"},
        {kName, "ab", "ab   "},
        {kName, Variant(), "     "},
        {kName, "\xC0\xE1\xF0\xA8", "\x80\xA1\xE0\xF0 "},  // Windows 1251 letters stored as DOS 866
        {kName, Variant::FromInt(42), "42   "},
        {kName, Variant::FromBool(true), "T    "},
        {kSum, "3.14159", "    3.14"},
        {kSum, "-0.5", "   -0.50"},
        {kSum, "-0.001", "    0.00"},
        {kSum, "2.9996", "    3.00"},
        {kSum, "9.9999", "   10.00"},
        {kSum, "", "    0.00"},
        {kSum, "abc", "    0.00"},
        {kSum, "3,5", "    3.50"},
        {kSum, Variant(), "    0.00"},
        {kSum, Variant::FromDouble(-12.5), "  -12.50"},
        {kCnt, "42.9", "   42"},
        {kCnt, "-42.9", "  -42"},
        {kCnt, Variant::FromInt(42), "   42"},
        {kPrice, "123.45", "123.4"},
        {kDay, "20070315", "20070315"},
        {kDay, "        ", "        "},
        {kDay, "", "        "},
        {kDay, Variant(), "        "},
        {kDay, "2007 3 5", "20070305"},
        {kDay, "20240229", "20240229"},
        {kDay, "   10101", "00010101"},
        {kDay, "99991231", "99991231"},
        {kDay, "20070315 and more", "20070315"},
        {kDay, Variant::FromDateTime(plat::EncodeDate(2007, 3, 15) + 0.75), "20070315"},
        {kOk, "y", "T"},
        {kOk, "1", "T"},
        {kOk, "N", "F"},
        {kOk, "?", "F"},
        {kOk, "", "F"},
        {kOk, Variant::FromBool(true), "T"},
    };
    ValueTable v;
    TDBF_Data& t = v.T();
    for (const Case& c : cases) {
        // The index is cast to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "field " << int(c.field) << " value '" << c.value.ToText() << "'");
        // Reloads the record from the file, so each case starts from the original contents and not
        // from the previous store. This works because SetValue changes only the buffer.
        t.ReadRecord(true, false);
        const dbf::ar_buf before = t.FBuffer;
        t.SetValue(c.field, c.value);
        EXPECT_TRUE(FieldStored(t, before, c.field, c.expected));
        // A successful store also makes its field the current one, under its upper-case name and
        // its index.
        EXPECT_EQ(t.FCurField, Upper(t.FFields.Items[c.field].Name));
        EXPECT_EQ(t.FCurIndex, c.field);
    }
    EXPECT_EQ(v.Dbf(), v.DbfBefore()) << "SetValue does not write the table";
}

TEST(ValueStore, ValuesThatCannotBeStoredLeaveTheFieldAsItWas) {
    struct Case {
        std::uint8_t field;
        const char* text;
        bool dateError;  // else the invalid-operation error
    };
    // The dates fail for a day or month that does not exist (2023 is no leap year), for year 0,
    // for too few characters, or for a character that is neither digit nor blank; a tab does not
    // count as a blank. The numbers lie outside the signed 64-bit range: 9223372036854775808 is
    // one above its top.
    const Case cases[] = {
        {kDay, "20070230", true},   {kDay, "20230229", true}, {kDay, "19001301", true},
        {kDay, "00000101", true},   {kDay, "2007031x", true}, {kDay, "200703", true},
        {kDay, "abcdefgh", true},   {kDay, "2007-3-5", true}, {kDay, "\t2007031", true},
        {kSum, "1e19", false},      {kSum, "-1e19", false},   {kCnt, "9223372036854775808", false},
        {kCnt, "-9.3e18", false},
    };
    ValueTable v;
    TDBF_Data& t = v.T();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        t.ReadRecord(true, false);
        // This store makes NAME the current field, so the checks below can tell whether the failed
        // store moved FCurField or FCurIndex.
        t.SetValue(kName, Variant("ok"));  // an earlier store of the series
        // Taken after the good store, so the "ok" in NAME must also survive the failure.
        const dbf::ar_buf before = t.FBuffer;
        try {
            t.SetValue(c.field, Variant(c.text));
            // Reached only when SetValue returns normally. Otherwise the handler that runs shows
            // the kind of error, and each handler compares it with dateError.
            ADD_FAILURE() << "no error";
        } catch (const plat::DateConversionError& e) {
            EXPECT_TRUE(c.dateError);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << "the message names the text";
        } catch (const plat::InvalidOpError&) {
            EXPECT_FALSE(c.dateError);
        }
        EXPECT_EQ(t.FBuffer, before);
        EXPECT_EQ(t.FCurField, "NAME");
        EXPECT_EQ(t.FCurIndex, kName);
    }
}

TEST(ValueStore, StoresReachTheFileOnlyThroughWriteRecordAndOnlyInTheirFields) {
    ValueTable v;
    TDBF_Data& t = v.T();
    const dbf::TDBF_Fields fields = t.GetFields();
    t.SetValue(kSum, Variant("1.5"));
    t.SetValue(kOk, Variant("T"));
    // An index without a field is ignored and raises nothing. Both 200 and FieldCount(), the first
    // index past the end, are tried, and neither may leave a trace in the written record.
    t.SetValue(200, Variant("no such field"));
    t.SetValue(t.FieldCount(), Variant("no such field"));
    EXPECT_EQ(v.Dbf(), v.DbfBefore());
    t.WriteRecord(true, false);
    const std::string after = v.Dbf();
    // The first record starts right after the header, so a field's place in the file is the header
    // length plus its Offset.
    const std::size_t rec = t.FHeaderLen();
    // Each changed byte must lie in SUM or OK. A changed header byte or status byte fails here
    // too.
    for (std::size_t d : DiffOffsets(v.DbfBefore(), after)) {
        const bool inSum = d >= rec + fields.Items[kSum].Offset && d < rec + fields.Items[kSum].Offset + 8;
        const bool inOk = d == rec + fields.Items[kOk].Offset;
        EXPECT_TRUE(inSum || inOk) << "byte " << d;
    }
    EXPECT_EQ(after.substr(rec + fields.Items[kSum].Offset, 8), "    1.50");
    EXPECT_EQ(after.substr(rec + fields.Items[kOk].Offset, 1), "T");
}

// The table file does not exist, which shows that the conversion needs no open table.
TEST(ValueStore, ValueToTextOfAnEmptyValueFillsTheWholeWidthWord) {
    TempDir dir;
    TDBF_Data t(dir.File("missing"), "r", 0, true, true);
    // The width is 522, whose low byte alone is 10. For a C field the whole word counts, so 522
    // blanks come back.
    EXPECT_EQ(t.ValueToText(Variant(), 'C', 10 + 256 * 2), std::string(522, ' '));
    // For an N field the same kind of word is split: the low byte 8 is the width and the high byte
    // 2 the number of decimals, which gives "    0.00".
    EXPECT_EQ(t.ValueToText(Variant(), 'N', 8 + 256 * 2), "    0.00");
}

// ---- memo fields ---------------------------------------------------------------

struct MemoCase {
    const char* what;
    std::uint8_t field;
    std::string fieldText;  // the field's bytes before the store
    std::string value;
    std::string expected;      // the field's bytes after
    std::uint32_t memoBlock;   // where the text must be, 0: memo file unchanged
    std::string memoBytes;     // the bytes stored there (after code-page conversion)
};

// Counter 20, block 12 holds "old text"; fields of width 10, 2 and 12.
class MemoValueTable {
public:
    // The counter is the number in the first four bytes of the memo file, and the next new memo
    // goes to the block after it. Without a memo file the counter is not used.
    explicit MemoValueTable(std::uint32_t counter, bool withMemo = true) {
        TableBuilder b;
        b.Field("NOTE", 'M', 10).Field("NM", 'M', 2).Field("WM", 'M', 12).Field("TAIL", 'C', 3);
        b.Record({"", "", "", "end"});
        b.Write(dir_.File("t.dbf"));
        if (withMemo) MemoBuilder(counter).Standard(12, "old text").EndAfterBlock(counter).Write(dir_.File("t.dbt"));
        dbt_ = withMemo ? ReadFileBytes(dir_.File("t.dbt")) : std::string();
        table_ = std::make_unique<TDBF_Data>(dir_.File("t"), "rw", 0, true, true);
        table_->First(true);
    }
    TDBF_Data& T() { return *table_; }
    const std::string& DbtBefore() const { return dbt_; }
    // Reads through the table's memo handle, so it is meant for tables built with a memo file.
    std::string Dbt() const { return HeldFileBytes(table_->FMemoHandle); }
    bool HasDbt() const { return testsupport::PathExists(dir_.File("t.dbt")); }
    // Plants a reference directly in the buffer, without SetValue and without touching the .dbf.
    // The text must have exactly the field's width; if not, the assertion leaves this helper
    // before the copy, but the calling test runs on.
    void PutField(std::uint8_t index, const std::string& text) {
        const dbf::TDBF_FieldRec f = table_->FFields.Items[index];
        ASSERT_EQ(text.size(), f.Len);
        std::copy(text.begin(), text.end(), table_->FBuffer.begin() + f.Offset);
    }

private:
    TempDir dir_;
    std::string dbt_;
    std::unique_ptr<TDBF_Data> table_;
};

// These are field indexes as well and follow the Field calls in MemoValueTable.
enum MemoField : std::uint8_t { kNote, kNarrow, kWide };

std::string ten10() { return std::string(10, ' '); }

TEST(ValueStore, MemoReferencesOfEveryFieldWidth) {
    const std::string ten(10, ' ');
    const MemoCase cases[] = {
        {"a field naming block 12 gets a fresh block", kNote, "        12", "new text", "        21", 21, "new text\x1A\x1A"},
        {"number at the left end", kNote, "12        ", "new", "        21", 21, "new\x1A\x1A"},
        {"no number: a new memo", kNote, "abc       ", "a new one", "        21", 21, "a new one\x1A\x1A"},
        {"blank field: a new memo", kNote, ten, "x", "        21", 21, "x\x1A\x1A"},
        {"code page of the memo text", kNote, "        12", "\xC0\xE1", "        21", 21, "\x80\xA1\x1A\x1A"},
        {"empty text", kNote, "        12", "", ten, 0, ""},
        {"blank text", kNote, "        12", " \t ", ten, 0, ""},
        {"wide field, right-aligned", kWide, std::string(12, ' '), "wide", "          21", 21, "wide\x1A\x1A"},
        {"wide field holding 12", kWide, "          12", "wide", "          21", 21, "wide\x1A\x1A"},
        {"narrow field", kNarrow, "  ", "narrow", "21", 21, "narrow\x1A\x1A"},
        {"narrow field holding 12", kNarrow, "12", "narrow", "21", 21, "narrow\x1A\x1A"},
        {"narrow field, blank text", kNarrow, "12", "", "  ", 0, ""},
    };
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoValueTable m(20);
        m.PutField(c.field, c.fieldText);
        const dbf::ar_buf before = m.T().FBuffer;
        m.T().SetValue(c.field, Variant(c.value));
        EXPECT_TRUE(FieldStored(m.T(), before, c.field, c.expected));
        const std::string after = m.Dbt();
        if (c.memoBlock == 0) {
            EXPECT_TRUE(DiffOffsets(m.DbtBefore(), after).empty()) << "memo file unchanged";
            continue;
        }
        EXPECT_EQ(after.substr(c.memoBlock * kBlock, c.memoBytes.size()), c.memoBytes);
        const std::uint64_t from = c.memoBlock * kBlock, to = from + c.memoBytes.size();
        for (std::size_t d : DiffOffsets(m.DbtBefore(), after))
            EXPECT_TRUE(d < 4 || (d >= from && d < to)) << "memo byte " << d;
    }
}

// A field too narrow for a block number the memo file may give: nothing is
// written anywhere, so no block number is ever cut.
TEST(ValueStore, NarrowMemoFieldThatCannotHoldTheNextBlockNumber) {
    MemoValueTable m(99);
    m.PutField(kNarrow, "12");
    m.T().SetValue(kNote, Variant("x"));  // an earlier store of the series
    const dbf::ar_buf before = m.T().FBuffer;
    EXPECT_THROW(m.T().SetValue(kNarrow, Variant("narrow")), plat::OverflowError);
    EXPECT_EQ(m.T().FBuffer, before);
    EXPECT_EQ(m.T().FCurIndex, kNote);
    EXPECT_EQ(m.Dbt().substr(0, 4), testsupport::Le32(101)) << "only the earlier store wrote the memo file";
    EXPECT_EQ(m.Dbt().substr(12 * kBlock, 9), "old text\x1A");
}

// The field's reference is read by the same rule as on the reading side:
// "+12" and a number after a 0x00-0x20 byte name block 12.
TEST(ValueStore, WithoutMemoFileTheFieldKeepsItsReference) {
    struct Case {
        std::string field;
        std::string read;      // the reading side's text: the block number
        std::string expected;  // the field after storing
    } cases[] = {
        {"        12", "12", "        12"}, {"+12       ", "12", "        12"}, {"\t12       ", "12", "        12"},
        {std::string("12\0      9", 10), "12", "        12"},
        {"1 2       ", "0", ten10()},       {"-12       ", "0", ten10()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        MemoValueTable m(0, false);
        m.PutField(kNote, c.field);
        const dbf::ar_buf before = m.T().FBuffer;
        m.T().AsText = true;
        EXPECT_EQ(m.T().GetValue(kNote).Text(), c.read) << "reading side";
        m.T().SetValue(kNote, Variant("text"));
        EXPECT_TRUE(FieldStored(m.T(), before, kNote, c.expected));
    }
    MemoValueTable m(0, false);
    m.PutField(kNote, "        12");
    // WM held no reference, so it stays blank. The 12 in NOTE must not find its way into it, and
    // no .dbt file may be created.
    m.T().SetValue(kWide, Variant("text"));
    EXPECT_EQ(Bytes(m.T().FBuffer, m.T().FFields.Items[kWide].Offset, 12), std::string(12, ' '));
    EXPECT_FALSE(m.HasDbt());
}

// ---- BlankRecord and damaged catalogues ------------------------------------------

std::string TodayText() {
    // The clock is read once, so year, month and day belong to the same day.
    const plat::Ymd d = plat::Today();
    return dbf::ZeroPad(4, d.year) + dbf::ZeroPad(2, d.month) + dbf::ZeroPad(2, d.day);
}

TEST(ValueStore, BlankRecordInBothLayouts) {
    struct Case {
        bool extended;
        std::string expected;  // the whole buffer, status byte and spare byte included
    };
    // The standard layout gets today's date, F for a logical field and a right-aligned 0 without
    // decimals, even in the N field that has two. The date field of width 2 takes just the first
    // two characters of today's date. The extended layout has blanks in its C field and zero bytes
    // in the 2 + 1 + 4 + 4 + 8 bytes of the others.
    const Case cases[] = {
        {false, std::string("\x0A") + "   " + TodayText() + "F" + "    0" + "   0" + std::string(10, ' ') +
                    TodayText().substr(0, 2) + " "},
        {true, std::string("\x0A") + "    " + std::string(2 + 1 + 4 + 4 + 8, '\0') + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extended ? "extended" : "standard");
        TempDir dir;
        TableBuilder b;
        if (c.extended) {
            b.Version(0xFF).Field("C", 'C', 4, 0, 4).Field("I", 'I', 4, 0, 2).Field("L", 'L', 1, 0, 1);
            b.Field("D", 'D', 8, 0, 4).Field("M", 'M', 10, 0, 4).Field("N", 'N', 12, 2, 8);
            // The last argument of each Field call above is its size in the record: 4 + 2 + 1 + 4
            // + 4 + 8 = 23 bytes. Filling them with x exposes a byte that BlankRecord passes over.
            b.RawRecord(std::string(23, 'x'));
        } else {
            b.Field("C", 'C', 3).Field("D", 'D', 8).Field("L", 'L', 1).Field("N", 'N', 5, 2).Field("I", 'N', 4);
            b.Field("M", 'M', 10).Field("SD", 'D', 2);
            b.RawRecord(std::string(33, 'x'), '*');
        }
        b.Write(dir.File("t.dbf"));
        // Read access is enough, since BlankRecord works on the buffer alone.
        TDBF_Data t(dir.File("t"), "r", 0, true, true);
        t.First(true);
        ASSERT_EQ(t.FBuffer.size(), c.expected.size());
        t.BlankRecord();
        EXPECT_EQ(Bytes(t.FBuffer, 0, t.FBuffer.size()), c.expected);
    }
}

// Fields that reach beyond the record buffer (a record length too small for
// the catalogue): stores and blanking change only bytes inside the buffer.
TEST(ValueStore, FieldsBeyondTheBufferAreCutAtItsEnd) {
    TempDir dir;
    TableBuilder b;
    b.Field("A", 'C', 10).Field("B", 'N', 10, 2).Field("C", 'M', 10).Field("D", 'D', 8);
    // The header says 15 bytes, although the fields need 39 with the status byte. A takes bytes 1
    // to 10, B starts at 11 and would end at 20, and C and D start at 21 and 31, wholly outside.
    b.Record({"aaaaaaaaaa", "bbbbbbbbbb", "        12", "20000101"}).RecLen(15);
    b.Write(dir.File("t.dbf"));
    MemoBuilder(12).Standard(12, "old").Write(dir.File("t.dbt"));
    const std::string dbt = ReadFileBytes(dir.File("t.dbt"));
    TDBF_Data t(dir.File("t"), "rw", 0, true, true);
    t.First(true);
    // The record length of 15 plus the spare byte gives 16, so B has bytes 11 to 15 available.
    ASSERT_EQ(t.FBuffer.size(), 16u);
    const std::string head = Bytes(t.FBuffer, 0, 11);

    t.SetValue(1, Variant("12345.678"));  // "  12345.67", of which five bytes fit
    EXPECT_EQ(Bytes(t.FBuffer, 0, 16), head + "  123");
    // D and C have no byte inside the buffer, so both stores return without an error and change
    // nothing.
    t.SetValue(3, Variant("20240101"));
    t.SetValue(2, Variant(""));
    EXPECT_EQ(t.FBuffer.size(), 16u);
    EXPECT_EQ(Bytes(t.FBuffer, 0, 16), head + "  123");
    EXPECT_TRUE(DiffOffsets(dbt, HeldFileBytes(t.FMemoHandle)).empty()) << "memo file unchanged";
    t.BlankRecord();
    // The 0 of a blank B belongs at byte 20, past the end, so only the blanks before it arrive.
    EXPECT_EQ(Bytes(t.FBuffer, 0, 16), "\x0A" + std::string(15, ' ')) << "the N field's left part is blank";
}

}  // namespace
