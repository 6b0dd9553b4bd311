// The 32-byte vector of the scan's kernels (AVX2), in the names of
// Vector128.h. Every function carries AVX2's target attribute: only the
// kernels of Avx2Kernels.cpp include it, and they run only where
// isa::HasAvx2 says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/scan/Isa.h"

#if DBFCHECK_AVX2
#include <immintrin.h>

#define DBFCHECK_AVX2_FN __attribute__((target("avx2"))) static

namespace vec {

struct V32 {
    using T = __m256i;
    static constexpr std::size_t kBytes = 32;

    DBFCHECK_AVX2_FN T Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    DBFCHECK_AVX2_FN T Zero() { return _mm256_setzero_si256(); }
    DBFCHECK_AVX2_FN T Set1(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    DBFCHECK_AVX2_FN T And(T a, T b) { return _mm256_and_si256(a, b); }
    DBFCHECK_AVX2_FN T Or(T a, T b) { return _mm256_or_si256(a, b); }
    DBFCHECK_AVX2_FN T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    DBFCHECK_AVX2_FN T Eq(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
    DBFCHECK_AVX2_FN T Sub(T a, T b) { return _mm256_sub_epi8(a, b); }
    DBFCHECK_AVX2_FN T SubSat(T a, T b) { return _mm256_subs_epu8(a, b); }
    DBFCHECK_AVX2_FN T AtMost(T x, T limit) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, limit), x); }
    DBFCHECK_AVX2_FN T HighNibbles(T x, T nibble) { return _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble); }
    DBFCHECK_AVX2_FN T ShiftUp2(T x) { return _mm256_slli_epi16(x, 2); }
    DBFCHECK_AVX2_FN std::uint32_t Bits(T m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); }
    DBFCHECK_AVX2_FN std::uint32_t NonZero(T x) { return ~Bits(_mm256_cmpeq_epi8(x, _mm256_setzero_si256())); }
    DBFCHECK_AVX2_FN bool AllZero(T x) { return _mm256_testz_si256(x, x) != 0; }
    // the 16 bytes of t16 in both halves (the lookup works per half)
    DBFCHECK_AVX2_FN T Table(const std::uint8_t* t16) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t16)));
    }
    DBFCHECK_AVX2_FN T Lookup(T t, T index) { return _mm256_shuffle_epi8(t, index); }
    DBFCHECK_AVX2_FN T Previous(T x, T before) {
        return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(before, x, 0x21), 15);
    }
};

}  // namespace vec

#undef DBFCHECK_AVX2_FN
#endif
