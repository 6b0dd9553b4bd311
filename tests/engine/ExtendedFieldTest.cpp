// Field values of tables in the extended binary layout: the bytes in the
// record, the text a read gives, and the bytes a store of a text writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbf/ByteOrder.h"
#include "dbf/ExtendedCodec.h"
#include "dbf/TDBF_Data.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "support/TableBuilder.h"

using namespace dbf;
using testsupport::FieldSpec;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

// Version byte given to TableBuilder for the tables below; without it the builder would not be
// asked for the extended layout.
constexpr std::uint8_t kExtendedVersion = 0xFF;

// "41 42 00" -> the bytes 0x41 0x42 0x00.
std::string H(const std::string& hex) {
    // Bytes collect in a std::string, so a 00 in the middle is kept and counts towards size().
    // Empty input gives an empty string.
    std::string out;
    std::size_t i = 0;
    while (true) {
        while (i < hex.size() && hex[i] == ' ') ++i;
        if (i >= hex.size()) return out;
        // Takes two characters at a time as one base-16 number. The digits must come in pairs: a
        // lone digit before the next blank would become a byte of its own, and a character that is
        // no hex digit makes std::stoi throw.
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
}

// Hex form used on both sides of a comparison, so that a failure prints readable bytes. It ends
// with a blank after the last byte, which is why expected strings written out by hand need one
// too: "FE FF ".
std::string Show(const std::string& b) {
    std::string s;
    // Room for two digits, the blank and the terminating zero.
    char buf[4];
    // Going through unsigned char matters: a negative char would be sign-extended and print as
    // FFFFFFxx, cut off by the buffer.
    for (unsigned char x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// A table of the given fields with one record of zero bytes, opened for
// reading only: values are read from and stored into its record buffer,
// never written to the file.
class ExtTable {
public:
    // Writes the file, keeps a copy of its bytes for the destructor and only then opens it. The
    // builder gets the name with its extension, TDBF_Data the base name "t".
    explicit ExtTable(const std::vector<FieldSpec>& fields) {
        TableBuilder b;
        b.Version(kExtendedVersion);
        for (const auto& f : fields) b.Field(f.name, f.type, f.len, f.dec, f.size);
        b.Record({});
        b.Write(dir_.File("t.dbf"));
        image_ = testsupport::ReadFileBytes(dir_.File("t.dbf"));
        table_ = std::make_unique<TDBF_Data>(dir_.File("t"), "r", 0, true, true);
        table_->AsText = true;
        // Positions on the single record, so that Put, Get and Text have its buffer to work on.
        table_->First(true);
    }
    ~ExtTable() {
        // The table is destroyed first, so that whatever closing it might write is already in the
        // file when it is compared with the copy.
        table_.reset();
        EXPECT_EQ(testsupport::ReadFileBytes(dir_.File("t.dbf")), image_) << "the table file changed";
    }

    TDBF_Data& T() { return *table_; }
    TDBF_FieldRec F(std::uint8_t i) { return FieldInfo(table_->GetFields(), i); }
    // Sets the raw bytes of a field without any conversion. The size must match exactly. A
    // mismatch fails the test but returns only from Put, so the caller goes on with the old bytes.
    void Put(std::uint8_t i, const std::string& bytes) {
        const auto f = F(i);
        ASSERT_EQ(bytes.size(), f.Size);
        // Offset counts from the start of FBuffer, where one byte stands before the first field,
        // so the first field is at offset 1. There is no bounds check: the field must lie inside
        // the buffer.
        std::copy(bytes.begin(), bytes.end(), table_->FBuffer.begin() + f.Offset);
    }
    std::string Get(std::uint8_t i) {
        const auto f = F(i);
        return std::string(table_->FBuffer.begin() + f.Offset, table_->FBuffer.begin() + f.Offset + f.Size);
    }
    // Needs AsText to be on, as the constructor leaves it. With it off, a number or date field
    // gives a typed value and the IsText check fails.
    std::string Text(std::uint8_t i) {
        const Variant v = table_->GetValue(i);
        EXPECT_TRUE(v.IsText());
        return v.Text();
    }
    // Changes the record buffer only; Get then shows the bytes that the store produced.
    void Store(std::uint8_t i, const Variant& v) { table_->SetFieldValue(v, F(i)); }

private:
    // Declared before table_ and therefore destroyed after it, so the directory outlives the open
    // table even without the explicit reset.
    TempDir dir_;
    std::string image_;
    std::unique_ptr<TDBF_Data> table_;
};

struct ReadCase {
    char type;
    std::uint8_t len, dec, size;
    const char* bytes;  // in the record
    const char* text;   // read in text mode
    const char* fresh;  // stored from that text into a field of zero bytes; "-": not checked
};

// Valid values first, then damaged ones. Every text stored over its own bytes
// leaves them as they are.
const ReadCase kReadCases[] = {
    {'I', 4, 0, 2, "FF FF", "65535", "FF FF"},
    {'I', 9, 0, 4, "FF FF FF FF", "4294967295", "FF FF FF FF"},
    {'I', 17, 0, 8, "FF FF FF FF FF FF FF FF", "-1", "FF FF FF FF FF FF FF FF"},
    {'N', 5, 0, 3, "39 30 00", "12345", "39 30 00"},
    {'F', 7, 0, 4, "00 00 C0 3F", "1.5", "00 00 C0 3F"},
    {'F', 8, 0, 6, "82 00 00 00 00 A0", "-2.5", "82 00 00 00 00 A0"},
    {'F', 12, 0, 8, "9A 99 99 99 99 99 B9 3F", "0.1", "9A 99 99 99 99 99 B9 3F"},
    {'F', 16, 0, 10, "00 00 00 00 00 00 00 80 FF 3F", "1", "00 00 00 00 00 00 00 80 FF 3F"},
    {'N', 5, 2, 4, "00 00 C0 3F", "1.50", "00 00 C0 3F"},
    {'N', 12, 2, 8, "00 00 00 00 00 00 29 40", "12.50", "00 00 00 00 00 00 29 40"},
    {'N', 12, 2, 8, "00 00 00 00 00 00 29 C0", "-12.50", "00 00 00 00 00 00 29 C0"},
    {'D', 8, 0, 4, "08 24 0B 00", "20000101", "08 24 0B 00"},
    {'D', 8, 0, 4, "01 00 00 00", "00010101", "01 00 00 00"},
    {'D', 8, 0, 4, "DB B9 37 00", "99991231", "DB B9 37 00"},
    {'T', 4, 0, 4, "00 2E 93 02", "12:00:00", "00 2E 93 02"},
    {'T', 4, 0, 4, "FF 5B 26 05", "23:59:59.999", "FF 5B 26 05"},
    {'d', 8, 0, 8, "00 00 00 00 D0 D5 E1 40", "20000101 12:00:00", "00 00 00 00 D0 D5 E1 40"},
    {'d', 8, 0, 8, "00 00 00 00 00 00 F4 BF", "18991229 06:00:00", "00 00 00 00 00 00 F4 BF"},
    {'L', 1, 0, 1, "01", "T", "01"},
    {'L', 1, 0, 1, "02", "T", "01"},
    {'L', 1, 0, 1, "00", "F", "00"},
    {'C', 8, 0, 8, "41 42 00 00 00 00 00 00", "AB", "41 42 00 00 00 00 00 00"},
    {'C', 4, 0, 4, "41 42 43 44", "ABCD", "41 42 43 44"},
    // DOS 866 letters read as Windows 1251 and are stored back as 866
    {'C', 6, 0, 6, "8F E0 A8 A2 A5 E2", "\xCF\xF0\xE8\xE2\xE5\xF2", "8F E0 A8 A2 A5 E2"},
    {'P', 5, 0, 6, "02 43 40 00 00 00", "AB", "02 43 40 00 00 00"},
    {'P', 5, 0, 6, "00 00 00 00 00 00", "", "00 00 00 00 00 00"},
    {'M', 10, 0, 4, "00 00 00 00", "", "00 00 00 00"},
    {'B', 10, 0, 4, "00 00 00 00", "", "00 00 00 00"},
    // not interpreted: reads empty, a store writes nothing
    {'G', 3, 0, 3, "01 02 03", "", "00 00 00"},
    // blanks around a text are trimmed; other control bytes stay visible
    {'C', 8, 0, 8, "20 20 41 42 20 0D 0A 00", "AB", "41 42 00 00 00 00 00 00"},
    {'C', 8, 0, 8, "01 41 42 02 00 00 00 00", "\x01" "AB\x02", "01 41 42 02 00 00 00 00"},
    {'C', 4, 0, 4, "41 00 42 43", "A", "41 00 00 00"},
    // damaged values: readable, and for D and N a text that fails their rule
    {'D', 8, 0, 4, "00 00 00 00", "#0", "00 00 00 00"},
    {'D', 8, 0, 4, "FB FF FF FF", "#-5", "-"},
    {'D', 8, 0, 4, "FF FF FF 7F", "#2147483647", "-"},
    {'T', 4, 0, 4, "FF FF FF FF", "#-1", "-"},
    {'T', 4, 0, 4, "00 5C 26 05", "#86400000", "-"},
    {'d', 8, 0, 8, "00 00 00 00 00 00 F8 7F", "#nan", "-"},
    {'d', 8, 0, 8, "00 00 00 00 00 00 F0 7F", "#inf", "-"},
    {'d', 8, 0, 8, "9C 75 00 88 3C E4 37 7E", "#1e+300", "-"},
    {'F', 7, 0, 4, "00 00 C0 7F", "#nan", "00 00 00 00"},
    {'F', 7, 0, 4, "00 00 80 FF", "#-inf", "00 00 00 00"},
    {'F', 8, 0, 6, "00 12 34 56 78 9A", "0", "00 00 00 00 00 00"},
    {'F', 16, 0, 10, "00 00 00 00 00 00 00 40 FF 3F", "#nan", "00 00 00 00 00 00 00 00 00 00"},
    {'F', 16, 0, 10, "00 00 00 00 00 00 00 80 00 70", "#inf", "00 00 00 00 00 00 00 00 00 00"},
    {'N', 12, 2, 8, "00 00 00 00 00 00 F8 7F", "#nan", "00 00 00 00 00 00 00 00"},
    // more digits than the decimals show: the shown value is what a new store gets
    {'N', 12, 2, 8, "6E 86 1B F0 F9 21 09 40", "3.14", "1F 85 EB 51 B8 1E 09 40"},
    {'N', 16, 2, 10, "FF FF FF FF FF FF FF FF FF 3F", "2.00", "00 00 00 00 00 00 00 80 00 40"},
    // a count above Len reads the characters there are
    {'P', 2, 0, 3, "03 42 41", "AB", "02 43 40"},
};

}  // namespace

// Each row runs in a table of its own and is stored twice, because the two stores follow different
// rules. For N(12,2) holding 3.14159 the text is "3.14": stored over those bytes it must keep
// 3.14159, stored into zero bytes it must give the double nearest to 3.14.
TEST(ExtendedField, BytesTextsAndStoredBytes) {
    for (const auto& c : kReadCases) {
        // The int casts are needed because a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << c.type << "(" << int(c.len) << "," << int(c.dec) << ") " << c.bytes);
        ExtTable t({{"F", c.type, c.len, c.dec, c.size}});
        // Stops the row if the table reports another field size than the one its byte strings are
        // written for.
        ASSERT_EQ(t.F(0).Size, c.size);
        t.Put(0, H(c.bytes));
        EXPECT_EQ(t.Text(0), c.text);

        // The text is the one the field already shows, so the store must count as no change. This
        // also holds for texts that cannot be parsed, such as "#nan".
        t.Store(0, Variant(c.text));
        EXPECT_EQ(Show(t.Get(0)), Show(H(c.bytes))) << "stored over its own bytes";

        // These are the damaged dates and times whose text cannot be read back. Stored into other
        // bytes it gives the current date or time, so there is no fixed result to compare. "#0"
        // for a D field can be checked, since zero bytes already show that text.
        if (std::string(c.fresh) == "-") continue;
        // Removes the old value, so the second store has to build its bytes from the text alone.
        t.Put(0, std::string(c.size, '\0'));
        t.Store(0, Variant(c.text));
        EXPECT_EQ(Show(t.Get(0)), Show(H(c.fresh))) << "stored into zero bytes";
    }
}

namespace {

// One store of a text over known bytes. Most rows start from nonzero bytes, so a store that leaves
// a tail uncleared shows up: "AB" over eight 5A bytes must end in six zeros.
struct StoreCase {
    char type;
    std::uint8_t len, dec, size;
    const char* before;
    const char* text;
    const char* after;
};

// Texts as an operator types them.
const StoreCase kStoreCases[] = {
    {'I', 4, 0, 2, "12 34", "-1", "FF FF"},
    {'I', 4, 0, 2, "12 34", "abc", "00 00"},
    {'I', 4, 0, 2, "12 34", " 7 ", "07 00"},
    {'I', 4, 0, 2, "12 34", "", "00 00"},
    {'I', 9, 0, 4, "12 34 56 78", "4294967296", "00 00 00 00"},
    {'I', 17, 0, 8, "00 00 00 00 00 00 00 00", "-1", "FF FF FF FF FF FF FF FF"},
    {'F', 7, 0, 4, "12 34 56 78", "1.5", "00 00 C0 3F"},
    {'F', 7, 0, 4, "12 34 56 78", "1,5", "00 00 C0 3F"},
    {'F', 7, 0, 4, "12 34 56 78", "x", "00 00 00 00"},
    {'F', 8, 0, 6, "12 34 56 78 9A BC", "1", "81 00 00 00 00 00"},
    {'F', 8, 0, 6, "12 34 56 78 9A BC", "-2.5e0", "82 00 00 00 00 A0"},
    {'N', 12, 2, 8, "12 34 56 78 9A BC DE F0", " 12.5", "00 00 00 00 00 00 29 40"},
    {'d', 8, 0, 8, "12 34 56 78 9A BC DE F0", "20000101 12:00:00", "00 00 00 00 D0 D5 E1 40"},
    {'d', 8, 0, 8, "12 34 56 78 9A BC DE F0", "01.01.2000 12:00", "00 00 00 00 D0 D5 E1 40"},
    {'D', 8, 0, 4, "12 34 56 78", "20000101", "08 24 0B 00"},
    {'D', 8, 0, 4, "12 34 56 78", "1.1.2000", "08 24 0B 00"},
    {'D', 8, 0, 4, "12 34 56 78", "20000101 23:59:59", "08 24 0B 00"},
    {'T', 4, 0, 4, "12 34 56 78", "12:00:00", "00 2E 93 02"},
    {'T', 4, 0, 4, "12 34 56 78", "20000101 12:00", "00 2E 93 02"},
    {'L', 1, 0, 1, "00", "y", "01"},
    {'L', 1, 0, 1, "00", "1", "01"},
    {'L', 1, 0, 1, "02", "N", "00"},
    {'L', 1, 0, 1, "02", "?", "00"},
    {'L', 1, 0, 1, "02", "", "00"},
    {'C', 8, 0, 8, "5A 5A 5A 5A 5A 5A 5A 5A", "AB", "41 42 00 00 00 00 00 00"},
    {'C', 8, 0, 8, "5A 5A 5A 5A 5A 5A 5A 5A", "ABCDEFGHIJ", "41 42 43 44 45 46 47 48"},
    {'C', 8, 0, 8, "5A 5A 5A 5A 5A 5A 5A 5A", " \tAB \r\n", "41 42 00 00 00 00 00 00"},
    {'C', 8, 0, 8, "5A 5A 5A 5A 5A 5A 5A 5A", "", "00 00 00 00 00 00 00 00"},
    {'C', 4, 0, 4, "5A 5A 5A 5A", "\xA8\xB8", "F0 F1 00 00"},
    {'P', 5, 0, 6, "5A 5A 5A 5A 5A 5A", "AB", "02 43 40 00 00 00"},
    {'P', 5, 0, 6, "5A 5A 5A 5A 5A 5A", "ABCDEFG", "05 44 47 46 41 40"},
    {'P', 5, 0, 6, "03 42 41 40 00 00", "", "00 00 00 00 00 00"},
    // a memo field of a table without memo file keeps no text: a blank one stores 0
    {'M', 10, 0, 4, "05 00 00 00", "  ", "00 00 00 00"},
    {'G', 3, 0, 3, "01 02 03", "abc", "01 02 03"},
};

}  // namespace

// Unlike the test above, the texts are mostly not what the field shows, so the store has to parse
// them. Unreadable numbers become 0, and integers keep their low bytes: 4294967296 is 2^32 and
// leaves 0 in four bytes. Texts that are too long are cut to the field.
TEST(ExtendedField, StoresOfTypedTexts) {
    for (const auto& c : kStoreCases) {
        SCOPED_TRACE(testing::Message() << c.type << "(" << int(c.len) << "," << int(c.dec) << ") \"" << c.text << "\"");
        ExtTable t({{"F", c.type, c.len, c.dec, c.size}});
        t.Put(0, H(c.before));
        t.Store(0, Variant(c.text));
        EXPECT_EQ(Show(t.Get(0)), Show(H(c.after)));
    }
}

TEST(ExtendedField, UnreadableDatesAndTimesStoreTheCurrentOnes) {
    ExtTable t({{"D", 'D', 8, 0, 4}, {"T", 'T', 4, 0, 4}, {"DT", 'd', 8, 0, 8}});
    // "garbage" has to come first. The record starts as zero bytes, and a D field of zeros shows
    // "#0", so storing "#0" there would count as unchanged and keep day number 0. After the first
    // round the field holds a real date and "#0" is a different, unreadable text.
    for (const char* text : {"garbage", "20000230", "#0", "25:00"}) {
        SCOPED_TRACE(text);
        // The clock is read before the stores to give a lower bound for what they write.
        const std::uint32_t msBefore = plat::TimeOfDayMs();
        const double nowBefore = plat::Now();
        for (std::uint8_t i = 0; i < 3; ++i) t.Store(i, Variant(text));
        const double nowAfter = plat::Now();
        const plat::Ymd today = plat::Today();

        const auto d = t.Get(0), tm = t.Get(1), dt = t.Get(2);
        const auto* p = reinterpret_cast<const std::uint8_t*>(d.data());
        // The D field holds a day number as a little-endian 32-bit integer, so it is compared with
        // the day number of today, not with a text.
        EXPECT_EQ(static_cast<std::int32_t>(LoadU32(p)), plat::DayNumber(today.year, today.month, today.day));
        const std::int64_t ms = LoadU32(reinterpret_cast<const std::uint8_t*>(tm.data()));
        EXPECT_GE(ms, msBefore);
        // The upper bound is a fixed five seconds, which leaves room for a slow run.
        EXPECT_LE(ms, msBefore + 5000);
        // The eight bytes are the double itself, so its bits are reinterpreted and not converted.
        // It must lie between the two clock readings.
        const double v = std::bit_cast<double>(LoadU64(reinterpret_cast<const std::uint8_t*>(dt.data())));
        EXPECT_GE(v, nowBefore);
        EXPECT_LE(v, nowAfter);
    }
}

// A number too large for its field is an error, unlike an unreadable one, which stores 0. The
// limit depends on the size: 1e39 exceeds a 4-byte float and 1.8e38 the 6-byte format. For ten
// bytes 1e400 is rejected as well: it is beyond a double, although the 80-bit format itself could
// hold it.
TEST(ExtendedField, FloatOverflowRaisesAndKeepsTheBytes) {
    struct Case {
        std::uint8_t len, dec, size;
        const char* text;
    } cases[] = {
        {7, 0, 4, "1e39"}, {7, 2, 4, "-1e39"}, {8, 0, 6, "1.8e38"}, {12, 0, 8, "1e400"}, {16, 0, 10, "-1e400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A case with decimals is declared as N, one without as F, so both types are covered.
        ExtTable t({{"F", c.dec ? 'N' : 'F', c.len, c.dec, c.size}});
        // A nonzero filler shows a partial write as well as a field that was cleared before the
        // error was raised.
        const std::string before(c.size, '\x5A');
        t.Put(0, before);
        EXPECT_THROW(t.Store(0, Variant(c.text)), plat::OverflowError);
        EXPECT_EQ(t.Get(0), before);
    }
}

TEST(ExtendedField, TypedValuesWithoutTextMode) {
    ExtTable t({{"I", 'I', 4, 0, 2},
                {"F", 'F', 7, 0, 4},
                {"D", 'D', 8, 0, 4},
                {"T", 'T', 4, 0, 4},
                {"DT", 'd', 8, 0, 8},
                {"L", 'L', 1, 0, 1},
                {"C", 'C', 4, 0, 4}});
    // From here GetValue returns each value in its own kind, damaged ones included, instead of a
    // "#" text.
    t.T().AsText = false;
    t.Put(0, H("FF FF"));
    t.Put(1, H("00 00 C0 7F"));  // NaN
    t.Put(2, H("00 00 00 00"));  // day number 0
    t.Put(3, H("FF FF FF FF"));  // -1 ms
    t.Put(4, H("00 00 00 00 D0 D5 E1 40"));
    // A byte other than 0 and 1 still reads as true.
    t.Put(5, H("02"));
    t.Put(6, H("8F 20 00 00"));
    // Dates and times are compared as day counts from 30 December 1899, which has day number
    // 693594. Day number 0 therefore gives -693594, and the -1 ms of the T field becomes
    // -1/86400000 of a day.
    struct Want {
        plat::VarKind kind;
        double number;
    } want[] = {
        {plat::VarKind::Int, 65535},
        {plat::VarKind::Double, NAN},
        {plat::VarKind::DateTime, -693594},
        {plat::VarKind::DateTime, -1.0 / 86400000},
        {plat::VarKind::DateTime, 36526.5},
        {plat::VarKind::Bool, 1},
    };
    for (std::uint8_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(int(i));
        const Variant v = t.T().GetValue(i);
        // The kind is settled first because it decides which accessor is used below.
        ASSERT_EQ(v.Kind(), want[i].kind);
        if (v.Kind() == plat::VarKind::Int)
            EXPECT_EQ(v.Int(), 65535);
        else if (v.Kind() == plat::VarKind::Bool)
            EXPECT_TRUE(v.Bool());
        else if (std::isnan(want[i].number))
            EXPECT_TRUE(std::isnan(v.Double()));
        else
            EXPECT_EQ(v.Double(), want[i].number);
    }
    // The C field gives text in this mode too, so it is checked apart from the numeric loop.
    const Variant c = t.T().GetValue(6);
    ASSERT_TRUE(c.IsText());
    EXPECT_EQ(c.Text(), "\xCF");  // 866 letter as 1251, trimmed

    // typed values are stored without a detour through their text
    t.Store(0, Variant::FromInt(-2));
    t.Store(1, Variant::FromDouble(1.5));
    // D and T get the same value and each keeps its part: D the whole day, 36526 + 693594 =
    // 730120, and T the half day, 43200000 ms.
    t.Store(2, Variant::FromDateTime(36526.5));
    t.Store(3, Variant::FromDateTime(36526.5));
    // In a negative date-time the fraction still counts forward from midnight: -1.25 is 06:00 on
    // the day before 30 December 1899. The double is stored as it is.
    t.Store(4, Variant::FromDateTime(-1.25));
    t.Store(5, Variant::FromBool(true));
    // -2 is 0xFFFE in two bytes, low byte first.
    EXPECT_EQ(Show(t.Get(0)), "FE FF ");
    EXPECT_EQ(Show(t.Get(1)), "00 00 C0 3F ");
    EXPECT_EQ(Show(t.Get(2)), "08 24 0B 00 ");
    EXPECT_EQ(Show(t.Get(3)), "00 2E 93 02 ");
    EXPECT_EQ(Show(t.Get(4)), "00 00 00 00 00 00 F4 BF ");
    EXPECT_EQ(Show(t.Get(5)), "01 ");
    t.Store(5, Variant::FromBool(false));
    EXPECT_EQ(Show(t.Get(5)), "00 ");
}

// Offsets come from the field list, not from the record length, so they may point past the buffer.
// A character field is cut to the bytes present, while a field lying wholly outside reads empty
// and ignores stores.
TEST(ExtendedField, FieldsBeyondTheRecordBuffer) {
    // The header's record length (6) is shorter than the catalogue's fields:
    // the buffer holds 7 bytes, the C field's first 6 of 8, nothing of the others.
    TempDir dir;
    TableBuilder()
        .Version(kExtendedVersion)
        .Field("C", 'C', 8, 0, 8)
        .Field("I", 'I', 4, 0, 2)
        .Field("D", 'D', 8, 0, 4)
        .RecLen(6)
        .RawRecord("ABCDE")
        .Write(dir.File("t.dbf"));
    const std::string image = testsupport::ReadFileBytes(dir.File("t.dbf"));
    {
        TDBF_Data t(dir.File("t"), "r", 0, true, true);
        t.AsText = true;
        t.First(true);
        ASSERT_EQ(t.FBuffer.size(), 7u);
        t.FBuffer[6] = 'F';  // the spare byte after the record
        // Copy of the whole buffer, to prove that the stores change nothing but the C field.
        const ar_buf loaded = t.FBuffer;
        EXPECT_EQ(t.GetValue(0).Text(), "ABCDEF");
        EXPECT_EQ(t.GetValue(1).Text(), "");
        EXPECT_EQ(t.GetValue(2).Text(), "");

        t.SetFieldValue(Variant("XYZ"), FieldInfo(t.GetFields(), 0));
        t.SetFieldValue(Variant("7"), FieldInfo(t.GetFields(), 1));
        t.SetFieldValue(Variant("20000101"), FieldInfo(t.GetFields(), 2));
        // A store must not enlarge the buffer to make room for a field.
        ASSERT_EQ(t.FBuffer.size(), 7u);
        ar_buf want = loaded;
        // The C field starts at byte 1 and has six bytes here: three letters and three zeros,
        // which also replace the spare byte.
        std::copy_n("XYZ\0\0\0", 6, want.begin() + 1);
        EXPECT_EQ(t.FBuffer, want);

        // a field of one byte more than the buffer is not stored in part
        TDBF_FieldRec wide = FieldInfo(t.GetFields(), 1);
        // With two bytes at offset 6 the field needs bytes 6 and 7, and the buffer ends at 6.
        wide.Offset = 6;
        // 258 is 02 01 in the record, so a store of only the first byte would turn byte 6 from 00
        // to 02 and be noticed.
        t.SetFieldValue(Variant("258"), wide);
        EXPECT_EQ(t.FBuffer, want);
        EXPECT_EQ(t.GetFieldValue(wide).Text(), "");
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("t.dbf")), image);
}

// value -> bytes -> text -> store into other bytes -> the same bytes, for many
// valid values of every type.
TEST(ExtendedField, GeneratedValuesComeBackByteForByte) {
    // The order matters: b[i] in the loop below is built for fields[i], and its length must be the
    // size given here.
    const std::vector<FieldSpec> fields = {
        {"I1", 'I', 2, 0, 1},   {"I3", 'I', 6, 0, 3},    {"I8", 'I', 18, 0, 8},   {"N0", 'N', 9, 0, 4},
        {"F4", 'F', 6, 0, 4},   {"F6", 'F', 10, 0, 6},   {"F8", 'F', 14, 0, 8},   {"F10", 'F', 18, 0, 10},
        {"N4", 'N', 7, 2, 4},   {"N6", 'N', 10, 3, 6},   {"N8", 'N', 14, 4, 8},   {"N10", 'N', 20, 1, 10},
        {"D", 'D', 8, 0, 4},    {"T", 'T', 4, 0, 4},     {"DT", 'd', 8, 0, 8},    {"L", 'L', 1, 0, 1},
        {"C", 'C', 12, 0, 12},  {"P", 'P', 9, 0, 10},
    };
    ExtTable t(fields);
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 rng(5);
    const auto bytesOf = [](std::uint64_t v, std::size_t n) {
        std::string s(n, '\0');
        // Low byte first. The modulo keeps the shift below 64, which would otherwise be undefined
        // for more than eight bytes.
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(v >> (8 * (i % 8)));
        return s;
    };
    const auto floatBytes = [&](double x, std::size_t n) {
        std::vector<std::uint8_t> b(n);
        // Only the length of b tells EncodeFloat which of the float formats to produce.
        EncodeFloat(b, x);
        return std::string(b.begin(), b.end());
    };
    // a decimal number with dec decimals and at most digits significant digits
    const auto decimal = [&](int dec, int digits) {
        std::uint64_t limit = 1;
        for (int i = 0; i < digits; ++i) limit *= 10;
        const double k = static_cast<double>(rng() % limit) * (rng() & 1 ? -1 : 1);
        double v;
        // The number is written as text and parsed again, so v is exactly what a store of the
        // shown text computes. With dec 2 and k = -12345 this is the value of "-123.45". The raw
        // quotient might differ in its last bit and would then not come back byte for byte.
        ReadNumber(FixedText(k / std::pow(10.0, dec), static_cast<std::uint8_t>(dec)), v);
        return v;
    };
    // text characters: ASCII without blanks at the ends, and the DOS 866 letters
    const auto text = [&](std::size_t maxLen) {
        // Built once, on the first call. Blanks, control bytes and the 866 characters outside
        // these ranges are left out.
        static const std::string letters = [] {
            std::string s;
            for (int c = 0x21; c < 0x7F; ++c) s += static_cast<char>(c);
            for (int c = 0x80; c <= 0xAF; ++c) s += static_cast<char>(c);
            for (int c = 0xE0; c <= 0xF1; ++c) s += static_cast<char>(c);
            return s;
        }();
        // The length runs from 0 to maxLen, so empty texts occur too.
        std::string s(rng() % (maxLen + 1), ' ');
        for (auto& ch : s) ch = letters[rng() % letters.size()];
        if (s.size() > 2) s[1] = ' ';  // blanks inside are kept
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> b(fields.size());
        b[0] = bytesOf(rng(), 1);
        b[1] = bytesOf(rng(), 3);
        b[2] = bytesOf(rng(), 8);
        // An N field without decimals holds an integer, so any four bytes are valid. With
        // decimals, as in b[8] to b[11], it holds a float.
        b[3] = bytesOf(rng(), 4);
        // 53 random bits at a binary exponent that every format holds
        const double f = std::ldexp(static_cast<double>(rng() >> 11 | 1), -52 - 120 + static_cast<int>(rng() % 220)) *
                         (rng() & 1 ? -1 : 1);
        // f stays below 2^100, since its 53 bits are scaled by at most 2^47, so the narrowest
        // formats do not overflow. The low bit set to 1 keeps it from being zero.
        b[4] = floatBytes(static_cast<float>(f), 4);
        b[5] = floatBytes(f, 6);
        b[6] = floatBytes(f, 8);
        b[7] = floatBytes(f, 10);
        // The digit limits follow what each format can tell apart: 6 digits for four bytes, 11 for
        // six and 15 for eight. The ten-byte field also gets 15, because the number passes through
        // a double.
        b[8] = floatBytes(decimal(2, 6), 4);
        b[9] = floatBytes(decimal(3, 11), 6);
        b[10] = floatBytes(decimal(4, 15), 8);
        b[11] = floatBytes(decimal(1, 15), 10);
        // Starts at 1, because day number 0 reads as "#0" and is not a valid date.
        const std::int64_t day = 1 + static_cast<std::int64_t>(rng() % kLastDayNumber);
        const std::int64_t ms = static_cast<std::int64_t>(rng() % kMsPerDay);
        b[12] = bytesOf(static_cast<std::uint64_t>(day), 4);
        b[13] = bytesOf(static_cast<std::uint64_t>(ms), 4);
        b[14] = floatBytes(JoinDateTime(day, rng() & 1 ? ms : ms / 1000 * 1000), 8);
        // Half of the values are cut to whole seconds, 43200123 ms to 43200000, so times with and
        // without milliseconds both occur.
        b[15] = std::string(1, static_cast<char>(rng() & 1));
        // Only 0 and 1 are used: another true byte such as 02 shows "T" and would come back as 01.
        std::string c = text(12);
        b[16] = c + std::string(12 - c.size(), '\0');
        std::string p = text(9);
        std::string pb(10, '\0');
        pb[0] = static_cast<char>(p.size());
        // Each character is XORed with the count in byte 0. "AB" has count 2, so 41 42 becomes 43
        // 40, and the bytes after the text stay zero.
        for (std::size_t i = 0; i < p.size(); ++i) pb[1 + i] = static_cast<char>(p[i] ^ p.size());
        b[17] = pb;

        for (std::uint8_t i = 0; i < fields.size(); ++i) {
            t.Put(i, b[i]);
            const std::string shown = t.Text(i);
            // Clearing the field first makes the store rebuild the value from the text; over the
            // original bytes it would count as unchanged and prove nothing.
            t.Put(i, std::string(b[i].size(), '\0'));
            t.Store(i, Variant(shown));
            // Stops at the first mismatch and names the field and the text, enough to turn it into
            // a row of the tables above.
            ASSERT_EQ(Show(t.Get(i)), Show(b[i])) << fields[i].name << " \"" << shown << "\"";
        }
    }
}
