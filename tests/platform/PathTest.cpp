// Paths: how a list's encoding is decided, how a list line names its table,
// and how a path is shown inside a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Path.h"
#include "platform/Text1251.h"
#include "support/TableBuilder.h"

using namespace plat;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Lists as users write them in Windows 1251: folder and table names in
// Russian, capitals, Ё and ё, the sign №, quotes. None is valid UTF-8.
const char* const kRussianLists[] = {
    "C:\\Данные\\клиенты\r\nC:\\Данные\\счета\r\n",
    "Бухгалтерия\\Отчёт за 2024\\проводки\r\n",
    "D:\\ВЕДОМОСТИ\\ЁЛКИ\\склад №2\r\n",
    "\\\\server\\Общие\\Касса\\«Январь»\r\n",
    "ЖЁЛТЫЙ\r\nВЁДРА\r\nщёлк\r\nъ\r\nЭ\r\n",
    "абвгдеёжзийклмнопрстуфхцчшщъыьэюя\r\nАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ\r\n",
};

// The 1251 bytes of a UTF-8 text, by the inverse of Utf8From1251 (Win1251
// takes literals only).
std::string In1251(const char* utf8) {
    std::string out;
    const std::string s(utf8);
    for (std::size_t i = 0; i < s.size();) {
        bool found = false;
        for (int b = 0x80; b < 256 && !found; ++b) {
            const std::string u = Utf8From1251(std::string(1, static_cast<char>(b)));
            if (s.compare(i, u.size(), u) == 0) {
                out += static_cast<char>(b);
                i += u.size();
                found = true;
            }
        }
        if (!found) out += s[i++];
    }
    return out;
}

}  // namespace

TEST(ListEncoding, RussianListsIn1251NeverReadAsUtf8) {
    for (const char* list : kRussianLists) {
        const std::string bytes = In1251(list);
        ASSERT_EQ(Utf8From1251(bytes), list);
        EXPECT_EQ(DetectListEncoding(bytes), ListEncoding::Bytes) << list;
        EXPECT_EQ(DetectListEncoding(list), ListEncoding::Utf8) << list;  // the same list saved as UTF-8
    }
    // Every 1251 letter alone, and every two-letter word: a pair reads as
    // UTF-8 only for a capital before Ё or ё (a lead byte C2-DF and A8 or B8),
    // which no Russian word begins with twice in a row.
    std::vector<unsigned char> letters = {0xA8, 0xB8};
    for (int b = 0xC0; b <= 0xFF; ++b) letters.push_back(static_cast<unsigned char>(b));
    for (unsigned char a : letters) {
        EXPECT_EQ(DetectListEncoding(std::string(1, static_cast<char>(a)) + "\r\n"), ListEncoding::Bytes);
        for (unsigned char b : letters) {
            const std::string word{static_cast<char>(a), static_cast<char>(b)};
            const bool contrived = a >= 0xC2 && a <= 0xDF && (b == 0xA8 || b == 0xB8);
            EXPECT_EQ(DetectListEncoding(word + "\r\n"), contrived ? ListEncoding::Utf8 : ListEncoding::Bytes)
                << Utf8From1251(word);
            EXPECT_EQ(DetectListEncoding(word + word + "\r\n"), contrived ? ListEncoding::Utf8 : ListEncoding::Bytes);
        }
    }
}

TEST(ListEncoding, Utf8ByMarkOrByItsMultiByteSequences) {
    const struct {
        std::string text;
        ListEncoding expected;
    } cases[] = {
        {"", ListEncoding::Bytes},
        {"tables\\ok\r\n", ListEncoding::Bytes},  // ASCII: both readings agree
        {"\xEF\xBB\xBF", ListEncoding::Utf8},
        {"\xEF\xBB\xBFok\r\n", ListEncoding::Utf8},
        {"\xEF\xBB\xBF\xCA\xEB\r\n", ListEncoding::Utf8},  // the mark decides
        {"C:\\\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5\r\n", ListEncoding::Utf8},  // Данные
        {"\xE4\xB8\xAD.dbf\n", ListEncoding::Utf8},        // a name outside 1251
        {"\xF0\x9F\x98\x80\n", ListEncoding::Utf8},        // outside the BMP
        {"\xC2\x80\n", ListEncoding::Bytes},               // a C1 control: "В" and the euro sign in 1251
        {"\xC0\xAF\n", ListEncoding::Bytes},               // overlong
        {"\xED\xA0\x80\n", ListEncoding::Bytes},           // a surrogate
        {"\xF4\x90\x80\x80\n", ListEncoding::Bytes},       // above U+10FFFF
        {"ok\n\xD0", ListEncoding::Bytes},                 // cut at the end
        {"\xD0\x9A\n\xCA\n", ListEncoding::Bytes},          // one invalid byte anywhere
    };
    for (const auto& c : cases) EXPECT_EQ(DetectListEncoding(c.text), c.expected) << c.text;
    // In pieces of every size the decision is the same.
    for (const auto& c : cases) {
        for (std::size_t piece = 1; piece <= 4; ++piece) {
            ListEncodingScan scan;
            for (std::size_t i = 0; i < c.text.size(); i += piece) scan.Feed(std::string_view(c.text).substr(i, piece));
            EXPECT_EQ(scan.Result(), c.expected) << c.text << " in pieces of " << piece;
        }
    }
}

// A path in a message comes out whole in UTF-8, whatever the message's code
// page; what is no character is escaped, byte by byte.
TEST(PathInMessage, ShowsTheNameReadably) {
    const std::string message = Win1251("Не удаётся открыть файл \"").str() +
                                PathInMessage("/home/u/Бухгалтерия/нет.dbf") + Win1251("\": файл не найден").str();
    EXPECT_EQ(MessageToUtf8(message), "Не удаётся открыть файл \"/home/u/Бухгалтерия/нет.dbf\": файл не найден");
    const struct {
        std::string path, shown;
    } cases[] = {
        {"clients", "clients"},
        {"中文/ї.dbf", "中文/ї.dbf"},
        {"ok\nx\t\x7F", "ok\\x0Ax\\x09\\x7F"},
        {std::string("ok\0x", 4), "ok\\x00x"},
        {"a\x0E" "b\x0F", "a\\x0Eb\\x0F"},  // no byte of a name passes for a mark
#ifndef _WIN32
        // File-system bytes that are not UTF-8 (a name in 1251: "Кл"), alone and among letters.
        {"\xCA\xEB", "\\xCA\\xEB"},
        {"кл\xFFи", "кл\\xFFи"},
        {"\xD0", "\\xD0"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageToUtf8(Win1251("файл ").str() + PathInMessage(c.path)), "файл " + c.shown) << c.shown;
    }
    // A message without marks is 1251 as ever.
    EXPECT_EQ(MessageToUtf8(Win1251("Ошибка").view()), "Ошибка");
}

TEST(PathForDisplay, TheSystemsSeparators) {
#ifdef _WIN32
    EXPECT_EQ(PathForDisplay(PathFromUtf8("C:/Данные/клиенты")), "C:\\Данные\\клиенты");
#else
    EXPECT_EQ(PathForDisplay(PathFromUtf8("/srv/Данные/клиенты")), "/srv/Данные/клиенты");
    EXPECT_EQ(PathForDisplay("/srv/\xCA\xEB"), "/srv/\\xCA\\xEB");
#endif
}

// A list line names a table by its base name, or by its .dbf file when no
// "<line>.dbf" exists.
TEST(ListedTableBase, TheLineWithOrWithoutItsExtension) {
    TempDir dir;
    for (const char* name : {"clients.dbf", "CARS.DBF", "x.dbf", "x.dbf.dbf", "notes.txt"})
        WriteFileBytes(dir.File(name), "t");
    std::filesystem::create_directory(dir.File("folder.dbf"));
    const struct {
        const char *line, *base;
    } cases[] = {
        {"clients", "clients"},
        {"clients.dbf", "clients"},
        {"CARS.DBF", "CARS"},
        {"CARS", "CARS"},
        {"x.dbf", "x.dbf"},  // x.dbf.dbf exists: the line is the base name
        {"none.dbf", "none.dbf"},
        {"notes.txt", "notes.txt"},
        {"folder.dbf", "folder.dbf"},
        {".dbf", ".dbf"},
    };
    for (const auto& c : cases) EXPECT_EQ(ListedTableBase(dir.File(c.line), ".dbf"), dir.File(c.base)) << c.line;
}
