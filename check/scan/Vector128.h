// The 16-byte vector of the scan's kernels (SSE2; the byte lookups and the
// byte shift across vectors need SSSE3 and carry its target attribute), in
// the names the kernels are written in once for every width (Vector256.h
// has the same names for 32 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/scan/Isa.h"

#if DBFCHECK_SSE2
#include <emmintrin.h>
#if DBFCHECK_SSSE3
#include <tmmintrin.h>
#endif

namespace vec {

struct V16 {
    using T = __m128i;
    static constexpr std::size_t kBytes = 16;

    static T Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set1(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }  // ~a & b
    static T Eq(T a, T b) { return _mm_cmpeq_epi8(a, b); }
    static T Sub(T a, T b) { return _mm_sub_epi8(a, b); }
    static T SubSat(T a, T b) { return _mm_subs_epu8(a, b); }  // a - b, unsigned, at least 0
    // 0xFF where x <= limit (unsigned), per byte
    static T AtMost(T x, T limit) { return _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x); }
    static T HighNibbles(T x, T nibble) { return _mm_and_si128(_mm_srli_epi16(x, 4), nibble); }
    static T ShiftUp2(T x) { return _mm_slli_epi16(x, 2); }
    // a bit per byte: its top bit
    static std::uint32_t Bits(T m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
    // a bit per byte that is not 0x00
    static std::uint32_t NonZero(T x) { return ~Bits(_mm_cmpeq_epi8(x, _mm_setzero_si128())) & 0xFFFFu; }
    // a bit per byte that is 0x00
    static std::uint32_t Zeros(T x) { return Bits(_mm_cmpeq_epi8(x, _mm_setzero_si128())); }
    static bool AllZero(T x) { return Bits(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFFu; }
#if DBFCHECK_SSSE3
    static T Table(const std::uint8_t* t16) { return Load(t16); }
    // t[i & 15] per byte i of index, 0 where its top bit is set
    __attribute__((target("ssse3"))) static T Lookup(T t, T index) { return _mm_shuffle_epi8(t, index); }
    // per byte, the byte before it: the last byte of before first
    __attribute__((target("ssse3"))) static T Previous(T x, T before) { return _mm_alignr_epi8(x, before, 15); }
#endif
};

}  // namespace vec

#endif
