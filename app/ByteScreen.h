// The byte screen of the record checker: bytes tested 16 at a time (SSE2)
// against a set that holds every failing byte, so that only a piece with a
// flagged byte is looked at byte by byte; and the scalar fallback, the same
// loop without the screen. Building with DBFCHECK_FORCE_SCALAR defined (the
// CMake option of the same name) takes the fallback on any machine, so that
// it is built and tested too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#if !defined(DBFCHECK_FORCE_SCALAR) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define DBFCHECK_SSE2 1
#else
#define DBFCHECK_SSE2 0
#endif

namespace screen {

inline constexpr std::size_t kPiece = 16;  // bytes tested at a time

// A 0-based index as a 1-based position (ErrPos); one that does not fit 32
// bits (a text of more than 4 GiB) is reported as the largest, still non-zero.
inline std::uint32_t Position(std::size_t index0) {
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
    return index0 >= kMax ? static_cast<std::uint32_t>(kMax) : static_cast<std::uint32_t>(index0 + 1);
}

// Bytes a text screen flags: up to 0x1F except tab, line feed and carriage
// return; 0x7F; and highFirst to highFirst + highSpan. Every byte that fails
// the text must be among them.
struct TextScreen {
    std::uint8_t highFirst = 0x80;
    std::uint8_t highSpan = 0x3F;
};
inline constexpr std::uint8_t kLowLast = 0x1F;
inline constexpr std::uint8_t kDel = 0x7F;
inline constexpr std::uint8_t kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D;

// A screen that flags every byte whose pass entry is false: failing bytes
// below 0x80 must be up to 0x1F or 0x7F (tab, line feed and carriage return
// must pass), those from 0x80 up are covered by one span. When the table
// does not allow that, the screen flags every byte.
inline TextScreen ScreenFor(const std::array<bool, 256>& pass) {
    constexpr TextScreen kEveryByte{0, 0xFF};
    if (!pass[kTab] || !pass[kLineFeed] || !pass[kReturn]) return kEveryByte;
    int first = -1, last = -1;
    for (unsigned b = 0; b < 256; ++b) {
        if (pass[b]) continue;
        if (b >= 0x80) {
            if (first < 0) first = static_cast<int>(b);
            last = static_cast<int>(b);
        } else if (b > kLowLast && b != kDel) {
            return kEveryByte;
        }
    }
    // No failing byte from 0x80 up: the span [0, 0] adds nothing to the low bytes.
    if (first < 0) return TextScreen{0, 0};
    return TextScreen{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last - first)};
}

#if DBFCHECK_SSE2
inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// x <= limit, unsigned, per byte
inline __m128i AtMost(__m128i x, __m128i limit) { return _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x); }
inline std::uint64_t Mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// The bytes of x that the screen flags, as a mask of 16 bits.
inline unsigned Flagged(__m128i x, TextScreen s) {
    const __m128i line = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(kTab)),
                                                   _mm_cmpeq_epi8(x, _mm_set1_epi8(kLineFeed))),
                                      _mm_cmpeq_epi8(x, _mm_set1_epi8(kReturn)));
    const __m128i control = _mm_andnot_si128(line, AtMost(x, _mm_set1_epi8(kLowLast)));
    const __m128i high = AtMost(_mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(s.highFirst))),
                                _mm_set1_epi8(static_cast<char>(s.highSpan)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(x, _mm_set1_epi8(kDel))), high)));
}
#endif

// The index of the first of the n bytes at p whose pass entry is false; n
// when there is none. screen must flag every such byte.
inline std::size_t FirstFailing(const std::uint8_t* p, std::size_t n, const std::array<bool, 256>& pass,
                                [[maybe_unused]] TextScreen screen) {
    std::size_t i = 0;
#if DBFCHECK_SSE2
    for (; i + kPiece <= n; i += kPiece) {
        if (Flagged(Load(p + i), screen) == 0) continue;
        for (std::size_t k = i; k < i + kPiece; ++k)
            if (!pass[p[k]]) return k;
    }
#endif
    for (; i < n; ++i)
        if (!pass[p[i]]) return i;
    return n;
}

}  // namespace screen
