// A table's code page: the decision at the open, the whole-page character
// tables, and the bytes an edited text is stored as.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbf/CodePage.h"
#include "dbf/TDBF_Data.h"
#include "dbf/TextCodec.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"
#include "platform/Text1251.h"
#include "support/TableBuilder.h"

using namespace dbf;
using testsupport::TableBuilder;
using testsupport::TempDir;

namespace {

constexpr auto k866 = TableCodePage::Dos866;
constexpr auto k1251 = TableCodePage::Win1251;

// Names and addresses as Russian tables hold them, in 1251 and in 866.
const std::vector<std::string>& Win1251Lines() {
    static const std::vector<std::string> lines = {
        plat::Win1251("Иванов Пётр Сергеевич").str(),   plat::Win1251("ул. Садовая, д. 5, кв. 17").str(),
        plat::Win1251("ООО «Ромашка»").str(),           plat::Win1251("Смирнова Ольга Викторовна").str(),
        plat::Win1251("г. Москва, проспект Мира").str(), plat::Win1251("ЗАО Тверьэнергосбыт").str(),
    };
    return lines;
}
std::string Dos(const std::string& win) { return WinToDos(win); }

// A table of NAME C(40) and SUM N(8) with one record per text; byte 29 = driver.
std::string TableOf(const std::vector<std::string>& names, std::uint8_t driver) {
    TableBuilder t;
    t.Field("NAME", 'C', 40).Field("SUM", 'N', 8, 2);
    for (const std::string& n : names) t.Record({n, "   12.50"});
    std::string bytes = t.Bytes();
    bytes[kHdrLanguageDriver] = static_cast<char>(driver);
    return bytes;
}

TableCodePage Decided(const std::string& bytes, std::uint8_t* mode = nullptr) {
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("t.dbf"), bytes);
    TDBF_Data t(dir.File("t"), "r", kRetryOnce, true, true);
    EXPECT_GT(t.FHandle, 0);
    if (mode) *mode = t.CodePage;
    const TableCodePage cp = t.FTextCodePage;
    t.Close();
    return cp;
}

std::vector<std::string> Repeat(const std::vector<std::string>& lines, int times, bool dos) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i)
        for (const std::string& l : lines) out.push_back(dos ? Dos(l) : l);
    return out;
}

}  // namespace

TEST(TableCodePage, DecidedFromTheDriverByteAndTheTextTogether) {
    std::mt19937 random(24);
    // 866 text with a few random bytes in every record.
    std::vector<std::string> damaged = Repeat(Win1251Lines(), 20, true);
    for (std::string& line : damaged)
        for (int k = 0; k < 3; ++k) line[random() % line.size()] = static_cast<char>(0x80 + random() % 0x80);
    // Records of a sparse table that damage filled with 0xFF.
    std::vector<std::string> filled(30, "Ok");
    for (int i = 0; i < 10; ++i) filled[i] = std::string(40, '\xFF');
    // Damage alone, uniform over 0x80-0xFF, in ASCII text.
    std::vector<std::string> noise(60, "Lorem ipsum dolor sit amet");
    for (std::string& line : noise)
        for (int k = 0; k < 6; ++k) line[random() % line.size()] = static_cast<char>(0x80 + random() % 0x80);

    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::uint8_t driver;
        TableCodePage want;
    } cases[] = {
        {"1251 text declared 1251", Repeat(Win1251Lines(), 3, false), kDriverWin1251, k1251},
        {"1251 text declared nothing", Repeat(Win1251Lines(), 3, false), 0, k1251},
        {"1251 text declared 866", Repeat(Win1251Lines(), 3, false), kDriverDos866, k1251},
        {"866 text declared 1251", Repeat(Win1251Lines(), 3, true), kDriverWin1251, k866},
        {"866 text declared nothing", Repeat(Win1251Lines(), 3, true), 0, k866},
        {"866 text declared 866", Repeat(Win1251Lines(), 3, true), kDriverDos866Alt, k866},
        {"hardly any text, declared nothing", {"ABC", plat::Win1251("Дом").str()}, 0, k866},
        {"hardly any text, declared 1251", {"ABC", Dos(plat::Win1251("Дом").str())}, kDriverWin1251, k1251},
        {"no records, declared 1251", {}, kDriverWin1251, k1251},
        {"866 text with random damage", damaged, 0, k866},
        {"866 text with random damage, declared 1251", damaged, kDriverWin1251, k866},
        {"records filled with 0xFF", filled, 0, k866},
        {"random bytes in ASCII text", noise, 0, k866},
    };
    for (const Case& c : cases) {
        std::uint8_t mode = 0xEE;
        EXPECT_EQ(Decided(TableOf(c.names, c.driver), &mode), c.want) << c.what;
        EXPECT_EQ(mode, CodePageModeOf(c.want)) << c.what;
    }
}

// The rule at its thresholds: evidence of dos bytes 0x80-0xAF and win
// bytes spread over kinds values of 0xC0-0xDF and 0xF0-0xFF.
TEST(TableCodePage, RuleAtItsThresholds) {
    struct Case {
        std::uint8_t driver;
        unsigned dos, win, kinds;
        TableCodePage want;
    } cases[] = {
        {0, 4, 32, 8, k1251},     {0, 5, 32, 8, k866},       {0, 4, 31, 8, k866},     {0, 0, 32, 7, k866},
        {0, 0, 0, 0, k866},       {kDriverDos866, 0, 400, 40, k1251},                  {kDriverDos866, 0, 31, 8, k866},
        {kDriverWin1251, 0, 0, 0, k1251}, {kDriverWin1251, 31, 0, 0, k1251}, {kDriverWin1251, 32, 16, 8, k866},
        {kDriverWin1251, 32, 17, 8, k1251}, {kDriverWin1251, 400, 201, 3, k1251}, {kDriverWin1251, 400, 200, 3, k866},
    };
    for (const Case& c : cases) {
        std::string bytes(c.dos, '\x80');
        for (unsigned i = 0; i < c.dos; ++i) bytes[i] = static_cast<char>(0x80 + i % 0x30);
        for (unsigned i = 0; i < c.win; ++i) {
            const unsigned k = i % c.kinds;  // 0xC0.., then 0xF0..
            bytes += static_cast<char>(k < 32 ? 0xC0 + k : 0xF0 + (k - 32));
        }
        bytes += std::string(50, 'a') + "\xE0\xE5\xB0\xB9";  // ASCII and bytes that tell nothing
        CodePageEvidence e;
        e.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(e.Dos(), c.dos);
        EXPECT_EQ(e.Win(), c.win);
        EXPECT_EQ(e.WinKinds(), c.kinds);
        EXPECT_EQ(DecideCodePage(c.driver, e), c.want)
            << "driver " << int(c.driver) << " dos " << c.dos << " win " << c.win << " kinds " << c.kinds;
    }
}

// Only the C fields of the first kCodePageSampleBytes of records count.
TEST(TableCodePage, EvidenceComesFromTheCFieldsOfTheFirstRecords) {
    std::vector<std::string> names = Repeat(Win1251Lines(), 3, false);
    // 1251 text in a field of another type is no evidence.
    TableBuilder other;
    other.Field("NAME", 'C', 10).Field("NOTE", 'X', 40);
    for (const std::string& n : names) other.Record({"Ok", n});
    EXPECT_EQ(Decided(other.Bytes()), k866);
    // 1251 text only after the sampled records.
    const std::size_t sampled = kCodePageSampleBytes / 49;  // record length: status + 40 + 8
    std::vector<std::string> late(sampled, "Ok");
    late.insert(late.end(), names.begin(), names.end());
    EXPECT_EQ(Decided(TableOf(late, 0)), k866);
    late.erase(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(names.size()));
    EXPECT_EQ(Decided(TableOf(late, 0)), k1251);
    // Records behind a header longer than the descriptors' block (read
    // apart from it) count the same.
    TableBuilder padded;
    padded.Field("NAME", 'C', 40).HeaderPadding(9000);
    for (const std::string& n : names) padded.Record({n});
    EXPECT_EQ(Decided(padded.Bytes()), k1251);
    EXPECT_EQ(Decided(padded.RecCount(0).Bytes()), k866) << "no records counted, none read";
}

// A record that cannot be read while the table opens (a bad sector) leaves
// the decision to the header: the open succeeds, the read of that record
// raises as before, and the table keeps its bytes.
TEST(TableCodePage, RecordsThatCannotBeReadLeaveTheDecisionToTheHeader) {
    for (const std::uint8_t driver : {std::uint8_t{0}, kDriverWin1251}) {
        TempDir dir;
        const std::string bytes = TableOf(Repeat(Win1251Lines(), 3, false), driver);
        testsupport::WriteFileBytes(dir.File("t.dbf"), bytes);
        const std::uint64_t record2 = TableBuilder().Field("NAME", 'C', 40).Field("SUM", 'N', 8, 2).ComputedHeaderLen() + 49;
        plat::InjectFileFault(dir.File("t.dbf"), plat::FaultKind::Read, record2, EIO);
        {
            TDBF_Data t(dir.File("t"), "r", kRetryOnce, true, true);
            ASSERT_GT(t.FHandle, 0);
            EXPECT_EQ(t.FTextCodePage, driver == kDriverWin1251 ? k1251 : k866) << int(driver);
            t.ReadAheadSize = 0;
            t.First(true);
            EXPECT_THROW(t.Next(true), plat::IoError);
            t.Close();
        }
        plat::ClearFileFaults();
        EXPECT_EQ(testsupport::ReadFileBytes(dir.File("t.dbf")), bytes);
    }
}

TEST(TableCodePage, EveryByteHasACharacterOfItsOwnAndBack) {
    for (TableCodePage cp : {k866, k1251}) {
        std::set<char16_t> seen;
        for (int b = 0; b < 256; ++b) {
            const char16_t c = CharOfByte(cp, static_cast<std::uint8_t>(b));
            EXPECT_TRUE(seen.insert(c).second) << CodePageNumber(cp) << " byte " << b;
            EXPECT_EQ(ByteOfChar(cp, c), b) << CodePageNumber(cp) << " byte " << b;
        }
    }
    struct Known {
        TableCodePage cp;
        std::uint8_t byte;
        char16_t ch;
    } known[] = {
        {k866, 0x80, u'А'}, {k866, 0xAF, u'п'}, {k866, 0xE0, u'р'}, {k866, 0xF0, u'Ё'}, {k866, 0xF1, u'ё'},
        {k866, 0xFC, u'№'}, {k866, 0xB0, u'░'}, {k866, 0xC4, u'─'}, {k866, 0xB9, u'╣'}, {k866, 0xDB, u'█'},
        {k866, 0xFF, u'\u00A0'}, {k866, 0x41, u'A'}, {k1251, 0xC0, u'А'}, {k1251, 0xFF, u'я'},
        {k1251, 0xA8, u'Ё'}, {k1251, 0xB9, u'№'}, {k1251, 0x88, u'€'}, {k1251, 0xAB, u'«'},
        {k1251, 0x85, u'…'}, {k1251, 0x98, u'\u0098'},
    };
    for (const Known& k : known) EXPECT_EQ(CharOfByte(k.cp, k.byte), k.ch) << int(k.byte);
    EXPECT_EQ(ByteOfChar(k866, U'«'), -1);
    EXPECT_EQ(ByteOfChar(k866, U'€'), -1);
    EXPECT_EQ(ByteOfChar(k1251, U'╣'), -1);
    EXPECT_EQ(ByteOfChar(k1251, U'\U0001F600'), -1);
}

TEST(TableCodePage, EditedTextKeepsTheStoredBytesOfWhatWasNotChanged) {
    struct Case {
        TableCodePage cp;
        std::string stored;
        std::u16string edited;
        bool ok;
        std::string bytes;  // when ok
        char32_t bad;       // when not
    } cases[] = {
        // 866 "Дом №5 кв░7": ░ corrected to '.'; № stays 0xFC.
        {k866, "\x84\xAE\xAC \xFC" "5 \xAA\xA2\xB0" "7", u"Дом №5 кв.7", true, "\x84\xAE\xAC \xFC" "5 \xAA\xA2." "7", 0},
        // Box drawing beside a change elsewhere stays box drawing.
        {k866, "\x91\xAC\xA8\xE0\xAD\xAE\xA2 \xC4\xC4\x8E\xAB\xA5\xA3", u"Смирнов ──Олег!", true,
         "\x91\xAC\xA8\xE0\xAD\xAE\xA2 \xC4\xC4\x8E\xAB\xA5\xA3!", 0},
        {k866, "N1", u"№1", true, "\xFC" "1", 0},
        {k866, "x", u"«x»", false, "", U'«'},
        {k866, "x", u"x€", false, "", U'€'},
        {k1251, "x", u"«x» — €", true, "\xABx\xBB \x97 \x88", 0},
        {k1251, "\xC8\xE2\xE0\xED\xEE\xE2\x85", u"ИВАНОВ", true, "\xC8\xC2\xC0\xCD\xCE\xC2", 0},
        {k1251, "x", u"╣", false, "", U'╣'},
        {k1251, "x", u"a\U0001F600", false, "", U'\U0001F600'},
        {k866, "abc", u"", true, "", 0},
        {k866, "", u"Ёж", true, "\xF0\xA6", 0},
    };
    for (const Case& c : cases) {
        const StoredEdit e = EncodeEdited(c.cp, c.stored, c.edited);
        EXPECT_EQ(e.ok, c.ok) << c.stored;
        if (c.ok)
            EXPECT_EQ(e.bytes, c.bytes) << c.stored;
        else
            EXPECT_EQ(e.bad, c.bad) << c.stored;
    }
    // Every byte value before and after a changed character keeps its byte,
    // also one the edit could not have typed (a control character).
    for (TableCodePage cp : {k866, k1251})
        for (int b = 0; b < 256; ++b) {
            const std::string around(1, static_cast<char>(b));
            const std::string stored = around + "\x01" + around;
            std::u16string edited = DecodeStored(cp, stored);
            edited[1] = u'x';
            const StoredEdit e = EncodeEdited(cp, stored, edited);
            ASSERT_TRUE(e.ok) << b;
            EXPECT_EQ(e.bytes, around + "x" + around) << b;
        }
}

// Stored as given, without the letter conversion; in a C field whose text
// ends at a 0x00 the bytes from there on stay while the new text is no
// longer than the old one. Whole files compared.
TEST(TableCodePage, StoredTextsGoToTheFieldAsTheyAre) {
    TempDir dir;
    const std::string path = dir.File("s.dbf");
    TableBuilder t;
    t.Field("NAME", 'C', 8).Field("CITY", 'C', 4);
    t.RawRecord(std::string("AB\x01\0\xFFzz!", 8) + "\xC4\xC4\xFC ");
    const std::string before = t.Bytes();
    const std::size_t name = t.ComputedHeaderLen() + 1;
    struct Case {
        std::string text;
        std::string field;
    } cases[] = {
        {"ABx", std::string("ABx\0\xFFzz!", 8)},
        {"A", std::string("A  \0\xFFzz!", 8)},
        {"ABxy", "ABxy    "},
        {"\x84\xAE\xAC", std::string("\x84\xAE\xAC\0\xFFzz!", 8)},
    };
    for (const Case& c : cases) {
        testsupport::WriteFileBytes(path, before);
        {
            TDBF_Data table(dir.File("s"), "rw", kRetryOnce, true, true);
            ASSERT_EQ(table.FTextCodePage, k866);
            table.GoTo(1);
            table.ReadRecord(true, false);
            EXPECT_EQ(table.GetStoredText(1), "\xC4\xC4\xFC ");
            EXPECT_EQ(table.GetValue(1).Text(), "\xC4\xC4\xFC ") << "box drawing and the sign pass the letter step";
            table.SetStoredText(0, c.text);
            EXPECT_EQ(table.CodePage, kCodePageDosToWin) << "the mode is back";
            table.WriteRecord(true, false);
            table.CloseWithoutWriting();
        }
        std::string want = before;
        want.replace(name, 8, c.field);
        EXPECT_EQ(testsupport::ReadFileBytes(path), want) << c.text;
    }
}
