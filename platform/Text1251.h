// Program texts written as readable UTF-8 literals and turned into Windows
// 1251 (the program's text encoding) at compile time:
//     constexpr auto kText = plat::Win1251("Ошибка");  ...  kText.str()
// or, where a C string is wanted, as a pointer to static NUL-terminated bytes:
//     constexpr const char* kText = plat::Win1251Str<"Ошибка">;
// Only ASCII, the Russian letters and a few symbols are accepted; any other
// character stops the compilation, so a text cannot hold a byte by mistake.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

template <std::size_t N>
struct Text1251 {
    char bytes[N]{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {bytes, size}; }
    std::string str() const { return std::string(bytes, size); }
    operator std::string_view() const { return view(); }
};

namespace detail {

consteval unsigned char CodeOf1251(char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(0xC0 + (c - 0x0410));
    switch (c) {
        case 0x0401: return 0xA8;  // Ё
        case 0x0451: return 0xB8;  // ё
        case 0x00AB: return 0xAB;  // «
        case 0x00BB: return 0xBB;  // »
        case 0x2013: return 0x96;  // –
        case 0x2014: return 0x97;  // —
        case 0x2116: return 0xB9;  // №
        case 0x2026: return 0x85;  // …
    }
    throw "character without a Windows 1251 code";
}

}  // namespace detail

template <std::size_t N>
consteval Text1251<N> Win1251(const char (&utf8)[N]) {
    Text1251<N> out;
    std::size_t i = 0;
    while (i + 1 < N) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        if (b < 0x80) {
            c = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 2 < N) {
            c = (char32_t(b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 3 < N) {
            c = (char32_t(b & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            i += 3;
        } else {
            throw "invalid UTF-8 in a program text";
        }
        out.bytes[out.size++] = static_cast<char>(detail::CodeOf1251(c));
    }
    return out;
}

namespace detail {

// A string literal as a template argument.
template <std::size_t N>
struct Utf8Literal {
    char chars[N]{};
    consteval Utf8Literal(const char (&utf8)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = utf8[i];
    }
};

template <Utf8Literal S>
inline constexpr auto kWin1251Of = Win1251(S.chars);

}  // namespace detail

template <detail::Utf8Literal S>
inline constexpr const char* Win1251Str = detail::kWin1251Of<S>.bytes;

}  // namespace plat
