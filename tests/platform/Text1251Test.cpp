// Program texts turned from UTF-8 literals into Windows 1251 at compile time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Text1251.h"

using plat::Win1251;
using plat::Win1251Str;

TEST(Text1251, EveryLetterAndSymbolHasItsCode) {
    constexpr auto letters = Win1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
    ASSERT_EQ(letters.size, 64u);
    // The letters from А to я fill the codes 0xC0 to 0xFF without a gap, so index 32, а, must give
    // 0xE0; Ё and ё lie outside that run and are checked below.
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(static_cast<unsigned char>(letters.bytes[i]), 0xC0 + i) << i;

    constexpr auto others = Win1251("Ёё«»–—№… A~\t");
    EXPECT_EQ(others.str(), std::string("\xA8\xB8\xAB\xBB\x96\x97\xB9\x85 A~\t"));
    EXPECT_EQ(Win1251("").size, 0u);
}

TEST(Text1251, CStringFormIsTheSameBytesWithATerminator) {
    constexpr const char* text = Win1251Str<"Ошибка: №5">;
    EXPECT_STREQ(text, Win1251("Ошибка: №5").str().c_str());
    EXPECT_EQ(std::strlen(text), 10u);
    // Compares the two addresses, not the characters.
    EXPECT_EQ(text, (Win1251Str<"Ошибка: №5">)) << "one copy of each text";
}
