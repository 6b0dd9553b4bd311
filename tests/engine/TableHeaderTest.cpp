// Which file starts can be a table's header: the headers that programs of the
// dBase family write, damaged tables that still describe records, and files
// that cannot be tables, each with what is wrong with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "dbf/TableHeader.h"
#include "support/TableBuilder.h"

using dbf::CheckTableHeader;
using dbf::HeaderFault;
using testsupport::Le16;
using testsupport::ReadFileBytes;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

dbf::HeaderVerdict Judge(const std::string& bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return CheckTableHeader({p, std::min(bytes.size(), dbf::kHeaderCheckBytes)}, bytes.size());
}

TableBuilder People() {
    TableBuilder t;
    t.Field("NAME", 'C', 20).Field("AGE", 'N', 3).Field("BORN", 'D', 8).Field("OK", 'L', 1).Field("NOTE", 'M', 10);
    t.Record({"Anna", " 31", "19930115", "T", "         1"});
    return t;
}

std::string WithByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// A dBase 7 header: 68 bytes, 48-byte descriptors (name 32, type, length).
std::string Dbase7(std::uint8_t version) {
    std::string h(68, '\0');
    h[0] = static_cast<char>(version);
    h[4] = 1;
    std::string d(48, '\0');
    d.replace(0, 4, "NAME");
    d[32] = 'C';
    d[33] = 20;
    const std::string header = h + d + "\x0D";
    std::string bytes = header + " " + std::string(20, 'a') + "\x1A";
    bytes.replace(8, 2, Le16(static_cast<std::uint16_t>(header.size())));
    bytes.replace(10, 2, Le16(21));
    return bytes;
}

// A dBase II header: count and record length at other offsets, 16-byte
// descriptors from offset 8, 521 bytes; a name of two letters leaves bytes
// 10-11 (the record length of later versions) at 0.
std::string Dbase2() {
    std::string h(521, '\0');
    h[0] = 0x02;
    h[1] = 1;
    h[6] = 3;
    h.replace(8, 2, "ID");
    h[8 + 11] = 'C';
    h[8 + 12] = 2;
    h[8 + 16] = 0x0D;
    return h + " ab\x1A";
}

TEST(TableHeader, TablesOfEveryWriterAndDamagedTablesAreTables) {
    const std::string people = People().Bytes();
    const std::size_t terminator = 32 + 5 * 32;
    TableBuilder manyFields;
    for (int i = 0; i < 255; ++i) manyFields.Field("F" + std::to_string(i), 'C', 2);
    manyFields.Record({});
    TableBuilder extended;
    extended.Version(0xFF).Field("N", 'I', 4, 0, 2).Field("M", 'M', 10, 0, 4).Field("T", 'C', 3);
    extended.Record({"\x01\x00", std::string("\x01\x00\x00\x00", 4), "abc"});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"dBase III with memo", People().Version(0x83).Bytes()},
        {"FoxPro 2", People().Version(0xF5).Bytes()},
        {"Clipper: a 0x00 after the terminator", People().HeaderPadding(1).Bytes()},
        {"Visual FoxPro: 263 bytes after the terminator", People().Version(0x30).HeaderPadding(263).Bytes()},
        {"no records, no end marker", TableBuilder().Field("A", 'C', 4).NoEofMarker().Bytes()},
        {"no fields: the terminator at 32, records of the status byte", TableBuilder().Record({}).Bytes()},
        {"255 fields", manyFields.Bytes()},
        {"the extended layout by storage sizes", extended.Bytes()},
        {"the terminator's byte damaged", WithByte(people, terminator, '\x0A')},
        {"no terminator, the header ends with the descriptors", People().NoTerminator().Bytes()},
        {"the last field reaching one byte beyond the record", People().RecLen(People().ComputedRecLen() - 1).Bytes()},
        {"a count beyond the file", People().RecCount(4000000000u).Bytes()},
        {"the records cut", people.substr(0, people.size() - 7)},
        {"dBase 7", Dbase7(0x04)},
        {"dBase 7 with memo", Dbase7(0x8C)},
        {"dBase II", Dbase2()},
    };
    for (const auto& c : cases) {
        const dbf::HeaderVerdict v = Judge(c.bytes);
        EXPECT_EQ(v.fault, HeaderFault::None) << c.what;
    }
}

TEST(TableHeader, FilesThatCannotBeTablesAndWhatIsWrong) {
    const std::string people = People().Bytes();
    std::mt19937 random(23);
    std::string noise(5000, '\0');
    for (char& b : noise) b = static_cast<char>(random() & 0xFF);
    TableBuilder wide;
    wide.Field("A", 'C', 200).Field("N", 'N', 10, 2).Field("D", 'D', 8).RecLen(5).RawRecord("abcd");
    const struct {
        const char* what;
        std::string bytes;
        HeaderFault fault;
        std::uint64_t value, limit;
    } cases[] = {
        {"an empty file", "", HeaderFault::ShorterThanHeader, 0, 0},
        {"31 bytes of a header", people.substr(0, 31), HeaderFault::ShorterThanHeader, 31, 0},
        {"20,000 zero bytes", std::string(20000, '\0'), HeaderFault::HeaderLengthTooSmall, 0, 0},
        {"a header length of 32", People().HeaderLen(32).Bytes(), HeaderFault::HeaderLengthTooSmall, 32, 0},
        {"a record length of 0", People().RecLen(0).Bytes(), HeaderFault::RecordLengthZero, 0, 0},
        {"the header cut at 100 bytes", people.substr(0, 100), HeaderFault::HeaderBeyondFile, 193, 100},
        {"5,000 random bytes", noise, HeaderFault::HeaderBeyondFile, 23500, 5000},
        {"a header length that holds no descriptor", People().HeaderLen(40).Bytes(), HeaderFault::NoFieldDescriptor, 0, 0},
        {"descriptors beyond the header length", People().HeaderLen(100).Bytes(), HeaderFault::DescriptorsBeyondHeader, 100, 0},
        {"a field starting beyond the record", wide.Bytes(), HeaderFault::FieldBeyondRecord, 2, 5},
        {"an extended field starting beyond the record",
         TableBuilder().Version(0xFF).Field("I", 'I', 10, 0, 5).Field("C", 'C', 2).RecLen(6).RawRecord("12345ab").Bytes(),
         HeaderFault::FieldBeyondRecord, 2, 6},
    };
    for (const auto& c : cases) {
        const dbf::HeaderVerdict v = Judge(c.bytes);
        EXPECT_EQ(v.fault, c.fault) << c.what;
        EXPECT_EQ(v.value, c.value) << c.what;
        EXPECT_EQ(v.limit, c.limit) << c.what;
    }
}

// The repair of the count never writes a file that is not a table, though
// its header's count is out of step with its size.
TEST(TableHeader, TheCountOfAFileThatIsNoTableIsNeverRepaired) {
    TempDir dir;
    const std::string base = dir.File("t");
    const std::string cut = People().RecCount(9).Bytes().substr(0, 100);
    testsupport::WriteFileBytes(base + ".dbf", cut);
    EXPECT_TRUE(dbf::CheckRecordCount(base, true));
    EXPECT_EQ(dbf::CountInfo.Header.fault, HeaderFault::HeaderBeyondFile);
    EXPECT_EQ(ReadFileBytes(base + ".dbf"), cut);
    // The same header with its records is a table, and is repaired.
    testsupport::WriteFileBytes(base + ".dbf", People().RecCount(9).Bytes());
    EXPECT_TRUE(dbf::CheckRecordCount(base, true));
    EXPECT_TRUE(dbf::CountInfo.Header);
    EXPECT_EQ(ReadFileBytes(base + ".dbf").substr(4, 4), testsupport::Le32(1));
}

}  // namespace
