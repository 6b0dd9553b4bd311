// The 256-byte lookup tables behind DosToWin and WinToDos, for callers that
// convert texts in place on the record-reading path.
//
// DOS 866 -> Windows 1251 (only the Cyrillic letters move):
//   0x80-0xAF -> +0x40 (0xC0-0xEF)   А..Я, а..п
//   0xE0-0xEF -> +0x10 (0xF0-0xFF)   р..я
//   0xF0      -> 0xA8                Ё
//   0xF1      -> 0xB8                ё
// Windows 1251 -> DOS 866 is the exact inverse on those letters. Every other
// byte maps to itself.
#pragma once

#include <array>
#include <cstdint>

namespace dbf {

using ByteTable = std::array<std::uint8_t, 256>;

inline constexpr std::uint8_t kDosUpperFirst = 0x80, kDosUpperLast = 0xAF;  // А..п
inline constexpr std::uint8_t kDosLowerFirst = 0xE0, kDosLowerLast = 0xEF;  // р..я
inline constexpr std::uint8_t kDosYo = 0xF0, kDosYoSmall = 0xF1;            // Ё ё
inline constexpr std::uint8_t kWinYo = 0xA8, kWinYoSmall = 0xB8;
inline constexpr std::uint8_t kDosToWinShiftLow = 0x40;   // 0x80-0xAF -> 0xC0-0xEF
inline constexpr std::uint8_t kDosToWinShiftHigh = 0x10;  // 0xE0-0xEF -> 0xF0-0xFF

constexpr ByteTable MakeDosToWinTable() {
    ByteTable t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b);
    for (unsigned b = kDosUpperFirst; b <= kDosUpperLast; ++b)
        t[b] = static_cast<std::uint8_t>(b + kDosToWinShiftLow);
    for (unsigned b = kDosLowerFirst; b <= kDosLowerLast; ++b)
        t[b] = static_cast<std::uint8_t>(b + kDosToWinShiftHigh);
    t[kDosYo] = kWinYo;
    t[kDosYoSmall] = kWinYoSmall;
    return t;
}

// The inverse of the letter moves of the DOS table; all other bytes stay.
constexpr ByteTable MakeWinToDosTable() {
    const ByteTable dosToWin = MakeDosToWinTable();
    ByteTable t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b);
    for (unsigned b = 0; b < 256; ++b)
        if (dosToWin[b] != b) t[dosToWin[b]] = static_cast<std::uint8_t>(b);
    return t;
}

inline constexpr ByteTable kDosToWinTable = MakeDosToWinTable();
inline constexpr ByteTable kWinToDosTable = MakeWinToDosTable();

// TDBF_Data::CodePage: how texts pass between the files and the program.
enum CodePageMode : std::uint8_t {
    kCodePageAsIs = 0,      // unchanged (so is any value not listed)
    kCodePageDosToWin = 1,  // the files hold DOS 866, the program works in Windows 1251
    kCodePageWinToDos = 2,  // the other way round
};

inline constexpr ByteTable kIdentityTable = [] {
    ByteTable t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b);
    return t;
}();

// The table a text read from the files passes through under mode, and the
// one a text to be stored passes through.
constexpr const ByteTable& ReadingTable(std::uint8_t mode) {
    if (mode == kCodePageDosToWin) return kDosToWinTable;
    if (mode == kCodePageWinToDos) return kWinToDosTable;
    return kIdentityTable;
}
constexpr const ByteTable& StoringTable(std::uint8_t mode) {
    if (mode == kCodePageDosToWin) return kWinToDosTable;
    if (mode == kCodePageWinToDos) return kDosToWinTable;
    return kIdentityTable;
}

// Converts the bytes of text in place through table.
template <typename Text>
inline void ConvertInPlace(Text& text, const ByteTable& table) {
    for (auto& c : text) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
}

// A text read from the files as the program sees it under mode, and a
// program text as the files keep it; in place.
template <typename Text>
inline void ConvertRead(Text& text, std::uint8_t mode) {
    if (mode == kCodePageDosToWin || mode == kCodePageWinToDos) ConvertInPlace(text, ReadingTable(mode));
}
template <typename Text>
inline void ConvertStored(Text& text, std::uint8_t mode) {
    if (mode == kCodePageDosToWin || mode == kCodePageWinToDos) ConvertInPlace(text, StoringTable(mode));
}

}  // namespace dbf
