// The code page of a table's texts: which one a table is in (decided once per
// open from its header and its text bytes), and its full character table
// for showing stored bytes and for storing typed characters.
//
// These are whole code pages, every byte a character; the letter-only
// DosToWin/WinToDos conversion (CodePage.h) that the content rules see stays
// apart from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dbf {

enum class TableCodePage : std::uint8_t {
    Dos866,   // DOS 866: read with CodePage 1 (kCodePageDosToWin)
    Win1251,  // Windows 1251, the program's own: read with CodePage 0 (kCodePageAsIs)
};

// The CodePage mode a table in cp is read and written with.
std::uint8_t CodePageModeOf(TableCodePage cp);
// "866" or "1251".
const char* CodePageNumber(TableCodePage cp);

// The header's language driver byte (kHdrLanguageDriver) as the writers of
// 866 and 1251 tables set it (0 when the writer names none).
inline constexpr std::uint8_t kDriverDos866 = 0x26;     // DOS Russian (dBase, FoxPro)
inline constexpr std::uint8_t kDriverDos866Alt = 0x65;  // DOS Russian (Visual FoxPro)
inline constexpr std::uint8_t kDriverWin1251 = 0xC9;    // Windows Cyrillic

// How much of the records the decision looks at: the C fields' bytes of the
// first records that lie within this many bytes after the header.
inline constexpr std::size_t kCodePageSampleBytes = 256 * 1024;

// What the text bytes say. Only the bytes 0x80-0xFF of C fields count:
//   0x80-0xAF  866 А..п (the bulk of any 866 Russian text); in 1251
//              punctuation (« — … “ ”) and the letters of other languages
//   0xC0-0xDF  1251 А..Я; 866 box drawing
//   0xF0-0xFF  1251 р..я; 866 Ё ё, № and a few signs
//   0xE0-0xEF  letters in both (866 р..я, 1251 а..п): no evidence
//   0xB0-0xBF  866 box drawing, 1251 signs (ё, №, »): no evidence
class CodePageEvidence {
public:
    void Add(const std::uint8_t* bytes, std::size_t count);
    // Bytes in 0x80-0xAF, and in 0xC0-0xDF or 0xF0-0xFF.
    std::uint64_t Dos() const { return dos_; }
    std::uint64_t Win() const { return win_; }
    // How many different byte values make up Win().
    unsigned WinKinds() const;

private:
    std::uint64_t dos_ = 0, win_ = 0;
    std::uint64_t winKinds_ = 0;  // bit b - 0xC0 for each byte b seen
};

// The rule, with its thresholds:
//   the text is clearly 1251 when Win >= 32, Win >= 8 * Dos and Win is made
//     of at least 8 different byte values;
//   the text leans to 866 when Dos >= 32 and Dos >= 2 * Win;
//   a table is 1251 when its text is clearly 1251, or when its header
//     declares 1251 (0xC9) and its text does not lean to 866; else 866.
// Random damage spreads over 0x80-0xAF as much as over the 1251 ranges, and
// a run of one damaged value (0xFF filling a record) is one byte value, so
// neither makes 866 text look clearly 1251. Damage adds about as much to Dos
// as to Win, so 866 text (Win near 0) leans to 866 while its own bytes
// outnumber the damaged ones; 1251 text (Dos a few signs) never does.
// Russian 1251 text has Win far above 8 * Dos; the double-byte and Thai
// texts of other code pages come near 3.5 * Dos and stay 866, as before.
inline constexpr std::uint64_t kClearTextBytes = 32;
inline constexpr std::uint64_t kClearTextRatio = 8;
inline constexpr unsigned kClearWinKinds = 8;
inline constexpr std::uint64_t kLeanTextRatio = 2;
TableCodePage DecideCodePage(std::uint8_t languageDriver, const CodePageEvidence& evidence);

// The character (UTF-16, all of them in the Basic Multilingual Plane) that
// cp gives stored byte b. Bytes below 0x80 are ASCII, control characters
// included; every byte has a character of its own (1251's unassigned 0x98
// is U+0098), so no two bytes show alike.
char16_t CharOfByte(TableCodePage cp, std::uint8_t b);
std::u16string DecodeStored(TableCodePage cp, std::string_view stored);
// The byte of c in cp, or -1 when cp has none.
int ByteOfChar(TableCodePage cp, char32_t c);

// The bytes to store for an edited text. stored: the bytes the edit began
// from (shown as DecodeStored); edited: the text as it is now. The text
// before and after the changed part keeps its stored bytes; every character
// of the changed part is stored as its byte in cp. When one has none, ok is
// false, bytes is empty and bad holds that character (a surrogate pair
// counts as one).
struct StoredEdit {
    bool ok = true;
    std::string bytes;
    char32_t bad = 0;
};
StoredEdit EncodeEdited(TableCodePage cp, std::string_view stored, std::u16string_view edited);

}  // namespace dbf
