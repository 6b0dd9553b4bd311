// DosToWin and WinToDos: only the Cyrillic letters move.
#include <gtest/gtest.h>

#include <string>

#include "dbf/CodePage.h"

using namespace dbf;

namespace {

// The 866 -> 1251 letter pairs: А..Я а..п, р..я, Ё, ё.
int WinLetterOf(int dos) {
    if (dos >= 0x80 && dos <= 0xAF) return dos + 0x40;
    if (dos >= 0xE0 && dos <= 0xEF) return dos + 0x10;
    if (dos == 0xF0) return 0xA8;
    if (dos == 0xF1) return 0xB8;
    return -1;
}

}  // namespace

TEST(CodePage, EveryByteBothWays) {
    int letters = 0;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const int win = WinLetterOf(b);
        if (win >= 0) {
            ++letters;
            EXPECT_EQ(DosToWinByte(byte), win) << std::hex << b;
            EXPECT_EQ(WinToDosByte(static_cast<std::uint8_t>(win)), b) << std::hex << b;
        } else {
            EXPECT_EQ(DosToWinByte(byte), b) << "866 byte " << std::hex << b;  // 0xB0-0xDF, 0xF2-0xFF, ASCII
        }
    }
    EXPECT_EQ(letters, 66);
    // 1251 bytes that are no letter stay: 0x80-0xA7, 0xA9-0xB7, 0xB9-0xBF, ASCII
    for (int b = 0; b < 0xC0; ++b) {
        if (b != 0xA8 && b != 0xB8) {
            EXPECT_EQ(WinToDosByte(static_cast<std::uint8_t>(b)), b) << std::hex << b;
        }
    }
}

TEST(CodePage, TextsConvertByteForByte) {
    // "Ёлка 2024 ╬" in 866, the box character 0xCE included
    const std::string dos("\xF0\xAB\xAA\xA0 2024 \xCE", 11);
    const std::string win("\xA8\xEB\xEA\xE0 2024 \xCE", 11);
    EXPECT_EQ(DosToWin(dos), win);
    EXPECT_EQ(WinToDos(win), std::string("\xF0\xAB\xAA\xA0 2024 \x8E", 11));  // 0xCE is a 1251 letter
    EXPECT_EQ(DosToWin(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(DosToWin(""), "");
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (WinLetterOf(b) >= 0) all += static_cast<char>(b);
    EXPECT_EQ(WinToDos(DosToWin(all)), all);
}
