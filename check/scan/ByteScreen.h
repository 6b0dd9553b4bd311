// The byte screen of the record checker: bytes tested 16 at a time (SSE2)
// against a set that holds every failing byte, so that only a piece with a
// flagged byte is looked at byte by byte; and the scalar fallback, the same
// loop without the screen (see Isa.h for DBFCHECK_FORCE_SCALAR).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

#include "check/ContentRules.h"
#include "check/scan/Isa.h"
#include "check/scan/Vector128.h"

namespace screen {

inline constexpr std::size_t kPiece = 16;  // bytes tested at a time

// Records screened together: as many whole records as make a multiple of
// width bytes (lcm), where that span's masks stay in the first-level cache;
// else one record. A group's records and the bytes between groups.
inline constexpr std::size_t kMaxGroupBytes = 8192;
struct Group {
    std::size_t records = 1, bytes = 0;
};
inline Group GroupOf(std::size_t recLen, std::size_t width) {
    const std::size_t span = std::lcm(recLen, width);
    return span <= kMaxGroupBytes ? Group{span / recLen, span} : Group{1, recLen};
}

// A 0-based index as the 1-based position the rules report.
inline std::uint32_t Position(std::size_t index0) { return PositionOf(index0); }

// Bytes a text screen flags: up to 0x1F except tab, line feed and carriage
// return; 0x7F; and two spans, highFirst to highFirst + highSpan and
// high2First to high2First + high2Span. Every byte that fails the text must
// be among them: a screen is made from the text's pass table (CoverFailing),
// and one not made from any flags every byte.
struct TextScreen {
    std::uint8_t highFirst = 0;
    std::uint8_t highSpan = 0xFF;
    std::uint8_t high2First = 0;
    std::uint8_t high2Span = 0xFF;
};
inline constexpr TextScreen kFlagEveryByte{};
inline constexpr std::uint8_t kLowLast = 0x1F;
inline constexpr std::uint8_t kDel = 0x7F;
inline constexpr std::uint8_t kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D;

// Whether the screen flags byte b: the statement of the flagged bytes that
// every vector form (TextFlags.inc) and every class table made from a
// screen is held to.
constexpr bool Flags(const TextScreen& s, std::uint8_t b) {
    const bool line = b == kTab || b == kLineFeed || b == kReturn;
    return (b <= kLowLast && !line) || b == kDel || static_cast<std::uint8_t>(b - s.highFirst) <= s.highSpan ||
           static_cast<std::uint8_t>(b - s.high2First) <= s.high2Span;
}

// A screen that flags every byte whose pass entry is false, into out:
// failing bytes below 0x80 must be up to 0x1F or 0x7F (tab, line feed and
// carriage return must pass); those from 0x80 up are covered by two spans,
// split at the widest run of passing bytes between them. False when the
// table does not allow such a screen.
inline bool CoverFailing(const std::array<bool, 256>& pass, TextScreen& out) {
    if (!pass[kTab] || !pass[kLineFeed] || !pass[kReturn]) return false;
    int first = -1, last = -1, gapFrom = -1, gapTo = -1, previous = -1;
    for (unsigned b = 0; b < 256; ++b) {
        if (pass[b]) continue;
        if (b < 0x80) {
            if (b > kLowLast && b != kDel) return false;
            continue;
        }
        const int v = static_cast<int>(b);
        if (first < 0) first = v;
        if (previous >= 0 && v - previous > gapTo - gapFrom) {
            gapFrom = previous;
            gapTo = v;
        }
        previous = last = v;
    }
    if (first < 0) {
        out = TextScreen{0, 0, 0, 0};  // the spans [0, 0] add nothing to the low bytes
        return true;
    }
    if (gapFrom < 0) {
        out = TextScreen{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last - first),
                         static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last - first)};
        return true;
    }
    out = TextScreen{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(gapFrom - first),
                     static_cast<std::uint8_t>(gapTo), static_cast<std::uint8_t>(last - gapTo)};
    return true;
}

// CoverFailing, or a screen that flags every byte where none covers them.
inline TextScreen ScreenFor(const std::array<bool, 256>& pass) {
    TextScreen s;
    if (!CoverFailing(pass, s)) s = kFlagEveryByte;
    return s;
}

}  // namespace screen

#if DBFCHECK_SSE2
namespace screen::sse2 {
using Vec = vec::V16;
#define DBFCHECK_KERNEL inline
#include "check/scan/TextFlags.inc"
#undef DBFCHECK_KERNEL
}  // namespace screen::sse2
#endif

namespace screen {

#if DBFCHECK_SSE2
inline vec::V16::T Load(const std::uint8_t* p) { return vec::V16::Load(p); }

// The bytes of x that the screen flags, as a mask of 16 bits.
inline unsigned Flagged(vec::V16::T x, TextScreen s) { return vec::V16::Bits(sse2::FlaggedText(x, sse2::Spread(s))); }
#endif

// The index of the first of the n bytes at p whose pass entry is false; n
// when there is none. screen must flag every such byte. Accelerates the loop
// over pass (the text rule's table); MemoScreenForms holds it to that loop.
inline std::size_t FirstFailing(const std::uint8_t* p, std::size_t n, const std::array<bool, 256>& pass,
                                [[maybe_unused]] TextScreen screen) {
    std::size_t i = 0;
#if DBFCHECK_SSE2
    const sse2::TextBytes flags = sse2::Spread(screen);
    for (; i + kPiece <= n; i += kPiece) {
        if (vec::V16::Bits(sse2::FlaggedText(Load(p + i), flags)) == 0) continue;
        for (std::size_t k = i; k < i + kPiece; ++k)
            if (!pass[p[k]]) return k;
    }
#endif
    for (; i < n; ++i)
        if (!pass[p[i]]) return i;
    return n;
}

}  // namespace screen
