// The field catalogue: names, offsets and storage sizes in both layouts, and
// catalogues read from damaged descriptor areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf/TDBF_Data.h"
#include "dbf/TDBF_Fields.h"
#include "support/TableBuilder.h"

using namespace dbf;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Swapping in exactly as many characters as are taken out keeps the string at 32 bytes, so the
// fixed positions written next stay valid. A shorter name leaves zero bytes behind it; one of
// eleven characters fills bytes 0-10 and leaves no NUL.
std::string Descriptor(const std::string& name11, char type, std::uint8_t len, std::uint8_t dec = 0) {
    std::string d(32, '\0');
    d.replace(0, std::min<std::size_t>(name11.size(), 11), name11.substr(0, 11));
    d[11] = type;
    d[16] = static_cast<char>(len);
    d[17] = static_cast<char>(dec);
    return d;
}

// ASSERT_TRUE returns from the enclosing function, so this helper must return void. A refused
// descriptor ends only the helper; the calling test goes on and fails in its own checks.
void Add(TDBF_Fields& f, const std::string& desc, bool extended) {
    ASSERT_TRUE(AddField(f, reinterpret_cast<const std::uint8_t*>(desc.data()), extended));
}

struct Expect {
    std::uint16_t offset;
    std::uint8_t size;
};

// Count and the length of Items are held separately, so both are compared with the wanted list.
// They must be asserted before the loop, which would otherwise index past the end of Items.
void ExpectLayout(const TDBF_Fields& f, const std::vector<Expect>& want) {
    ASSERT_EQ(f.Count, want.size());
    ASSERT_EQ(f.Items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(f.Items[i].Offset, want[i].offset) << "field " << i;
        EXPECT_EQ(f.Items[i].Size, want[i].size) << "field " << i;
    }
}

}  // namespace

TEST(Catalogue, NamesStopAtFirstNulAndKeepTenCharacters) {
    TDBF_Fields f;
    Add(f, Descriptor("ABCDEFGHIJK", 'C', 1), false);          // no 0x00 in bytes 0-10
    // The explicit length 7 is needed: built from the bare literal, the string would end at the
    // NUL and the bytes EFG behind it would never reach the descriptor.
    Add(f, Descriptor(std::string("ABC\0EFG", 7), 'C', 1), false);  // 0x00 at byte 3
    Add(f, Descriptor("", 'C', 1), false);
    Add(f, Descriptor("lower", 'C', 1), false);
    EXPECT_EQ(FieldNameOf(f, 0), "ABCDEFGHIJ");
    EXPECT_EQ(FieldNameOf(f, 1), "ABC");
    EXPECT_EQ(FieldNameOf(f, 2), "");
    EXPECT_EQ(FieldNameOf(f, 3), "lower");  // the catalogue keeps the case
    EXPECT_EQ(FieldNameOf(f, 4), "");
}

TEST(Catalogue, DescriptorBytesAndStandardOffsets) {
    TDBF_Fields f;
    std::string d = Descriptor("A", 'N', 10, 2);
    d[12] = '\x7F';  // bytes 12-15 are never used for the offset
    Add(f, d, false);
    Add(f, Descriptor("B", 'D', 8), false);
    Add(f, Descriptor("C", 'L', 1), false);
    // Offsets start at 1, after the record's deletion mark, and in the standard layout grow by
    // Len: 1 + 10 = 11, then 11 + 8 = 19. Size stays 0 here because Len already gives the width.
    ExpectLayout(f, {{1, 0}, {11, 0}, {19, 0}});
    const TDBF_FieldRec a = FieldInfo(f, 0);
    EXPECT_EQ(a.FieldType, 'N');
    EXPECT_EQ(a.Len, 10);
    EXPECT_EQ(a.Dec, 2);
}

TEST(Catalogue, ExtendedOffsetsFollowStorageSizes) {
    TDBF_Fields f;
    Add(f, Descriptor("C", 'C', 10), true);
    Add(f, Descriptor("I", 'I', 4), true);
    Add(f, Descriptor("N", 'N', 12, 2), true);
    Add(f, Descriptor("L", 'L', 1), true);
    ExpectLayout(f, {{1, 10}, {11, 2}, {13, 8}, {21, 1}});
}

TEST(Catalogue, StorageSizeByTypeAndLength) {
    struct Case {
        char type;
        std::uint8_t len, dec, size;
    };
    const Case cases[] = {
        {'B', 10, 0, 4}, {'M', 10, 0, 4}, {'D', 8, 0, 4}, {'T', 8, 0, 4}, {'d', 8, 0, 8},
        {'L', 1, 0, 1},  {'P', 5, 0, 6},  {'C', 33, 0, 33}, {'G', 7, 0, 7},
        {'I', 0, 0, 1},  {'I', 2, 0, 1},  {'I', 3, 0, 2},  {'I', 4, 0, 2},  {'I', 5, 0, 3},
        {'I', 7, 0, 3},  {'I', 8, 0, 4},  {'I', 9, 0, 4},  {'I', 10, 0, 5}, {'I', 12, 0, 5},
        {'I', 13, 0, 6}, {'I', 14, 0, 6}, {'I', 15, 0, 7}, {'I', 16, 0, 7}, {'I', 17, 0, 8},
        {'I', 255, 0, 8}, {'F', 0, 0, 4}, {'F', 7, 0, 4}, {'F', 8, 0, 6},  {'F', 11, 0, 6},
        {'F', 12, 0, 8}, {'F', 15, 0, 8}, {'F', 16, 0, 10}, {'F', 200, 0, 10},
        {'N', 12, 2, 8}, {'N', 12, 0, 5}, {'N', 5, 1, 4}, {'N', 20, 0, 8},
    };
    for (const Case& c : cases) {
        TDBF_Fields f;
        // A three-byte field in front puts the tested one at 1 + 3 = 4, whatever its own size, so
        // an offset that wrongly took in the new field's size would show.
        Add(f, Descriptor("X", 'C', 3), true);
        Add(f, Descriptor("Y", c.type, c.len, c.dec), true);
        EXPECT_EQ(f.Items[1].Size, c.size) << c.type << int(c.len) << "." << int(c.dec);
        EXPECT_EQ(f.Items[1].Offset, 4) << c.type << int(c.len);
    }
}

// A P field of Len 255 occupies 256 bytes, one more than the 8-bit Size
// holds: Size says 255, the next field still starts after all 256 bytes.
TEST(Catalogue, WidestPFieldKeepsTheNextOffsetRight) {
    TDBF_Fields f;
    Add(f, Descriptor("P", 'P', 255), true);
    Add(f, Descriptor("C", 'C', 2), true);
    // The second offset is 1 + 256 = 257. Adding the reported Size would give 256, so Offset and
    // Size cannot be used to work out where the next field begins after such a P field.
    ExpectLayout(f, {{1, 255}, {257, 2}});
}

TEST(Catalogue, OutOfRangeIndexGivesZeroEntry) {
    TDBF_Fields f;
    Add(f, Descriptor("A", 'C', 4), false);
    // Index 1 is the first one past the single entry. The lookup answers with an empty record
    // instead of failing, so a caller has to compare with Count to tell a missing field from a
    // blank one.
    const TDBF_FieldRec e = FieldInfo(f, 1);
    EXPECT_EQ(e.Name, "");
    EXPECT_EQ(e.FieldType, 0);
    EXPECT_EQ(e.Offset, 0);
    EXPECT_EQ(e.Len, 0);
    EXPECT_EQ(FieldInfo(f, 255).Len, 0);
    EXPECT_EQ(FieldInfo(f, 0).Len, 4);
    ClearFields(f);
    EXPECT_EQ(f.Count, 0);
    EXPECT_TRUE(f.Items.empty());
    EXPECT_EQ(FieldNameOf(f, 0), "");
}

TEST(Catalogue, HoldsAtMost255Entries) {
    TDBF_Fields f;
    const std::string d = Descriptor("F", 'C', 1);
    for (int i = 0; i < 255; ++i) Add(f, d, false);
    // The 256th descriptor is refused through the return value, and the checks below show that
    // neither Count nor Items moved. With one-byte fields starting at 1, entry 254 lies at offset
    // 255.
    EXPECT_FALSE(AddField(f, reinterpret_cast<const std::uint8_t*>(d.data()), false));
    EXPECT_EQ(f.Count, 255);
    EXPECT_EQ(f.Items.size(), 255u);
    EXPECT_EQ(f.Items[254].Offset, 255);
}

// ---- catalogues read by OpenTable ------------------------------------------------

TEST(CatalogueOpen, MoreThan255DescriptorsKeepTheFirst255) {
    TempDir dir;
    TableBuilder b;
    std::vector<std::string> rec;
    // Each field holds a letter derived from its index, so a value read at a wrong offset is
    // likely to differ. Field 254 holds letter 254 % 26 = 20, which is 'u'.
    for (int i = 0; i < 300; ++i) {
        b.Field("F" + std::to_string(i), 'C', 1);
        rec.push_back(std::string(1, static_cast<char>('a' + i % 26)));
    }
    b.Record(rec);
    b.Write(dir.File("wide.dbf"));

    TDBF_Data t(dir.File("wide"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    EXPECT_EQ(t.FieldCount(), 255);
    EXPECT_EQ(t.FieldName(254), "F254");
    EXPECT_EQ(t.FHeaderLen(), b.ComputedHeaderLen());  // records still start where the header says
    t.AsText = true;
    t.First(true);
    EXPECT_EQ(t.GetValue(0).Text(), "a");
    EXPECT_EQ(t.GetValue(254).Text(), std::string(1, static_cast<char>('a' + 254 % 26)));
    EXPECT_EQ(t.GetValue(255).Text(), "");  // no such field
    t.Close();
}

TEST(CatalogueOpen, DescriptorAreaEndsAtEndOfFile) {
    TempDir dir;
    TableBuilder b;
    // With no terminator or end mark the file stops right after the second descriptor. The 12
    // bytes appended next reach the type at byte 11 but not the length at byte 16, so they must
    // not become a field.
    b.Field("A", 'C', 3).Field("B", 'N', 5).NoTerminator().NoEofMarker();
    // a partial third descriptor: not appended
    testsupport::WriteFileBytes(dir.File("t.dbf"), b.Bytes() + std::string("CCCC\0\0\0\0\0\0\0C", 12));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    EXPECT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.FieldName(1), "B");
    t.Close();
}

TEST(CatalogueOpen, ShortReadStartingWithTerminatorEndsList) {
    TempDir dir;
    TableBuilder b;
    // Only one byte is left where a 32-byte descriptor would be read. It is the terminator, so the
    // table still opens, with an empty catalogue.
    testsupport::WriteFileBytes(dir.File("t.dbf"), b.Bytes().substr(0, 33));  // header + 0x0D
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    EXPECT_EQ(t.FieldCount(), 0);
    t.Close();
}

TEST(CatalogueOpen, GetFieldsIsACopyAndSurvivesClose) {
    TempDir dir;
    TableBuilder().Field("NAME", 'C', 8).Field("QTY", 'N', 4).Write(dir.File("t.dbf"));
    TDBF_Data t(dir.File("t"), "r", 0, true, true);
    TDBF_Fields copy = t.GetFields();
    t.Close();
    EXPECT_EQ(t.FieldCount(), 2);  // the catalogue stays until the next open or Clear
    t.Clear();
    EXPECT_EQ(t.FieldCount(), 0);
    ASSERT_EQ(copy.Count, 2);
    EXPECT_EQ(FieldInfo(copy, 1).Name, "QTY");
    // NAME starts at 1 and is 8 long, so QTY starts at 9. The copy still answers after Clear has
    // emptied the table's own catalogue, so it shares no entries with it.
    EXPECT_EQ(FieldInfo(copy, 1).Offset, 9);
}

TEST(CatalogueOpen, ExtendedTableUsesStorageSizes) {
    TempDir dir;
    TableBuilder().Version(0xFF).Field("C", 'C', 10).Field("I", 'I', 4, 0, 2).Field("N", 'N', 12, 2, 8)
        .Field("L", 'L', 1).Write(dir.File("x.dbf"));
    TDBF_Data t(dir.File("x"), "r", 0, true, true);
    ASSERT_GT(t.FHandle, 0);
    EXPECT_TRUE(t.FExtended);
    ExpectLayout(t.FFields, {{1, 10}, {11, 2}, {13, 8}, {21, 1}});
    t.Close();

    TableBuilder().Version(0x7E).Field("C", 'C', 10).Field("I", 'I', 4).Write(dir.File("s.dbf"));
    TDBF_Data s(dir.File("s"), "r", 0, true, true);
    EXPECT_FALSE(s.FExtended);  // 0x7E: low 7 bits not all set
    // The second offset is 11 in either layout, since C takes 10 bytes in both; the zero sizes are
    // what show that the standard layout was used.
    ExpectLayout(s.FFields, {{1, 0}, {11, 0}});
    s.Close();
}
