// The AVX2 kernels of the scan, 32 bytes at a time, over vec::V32: the byte
// classes of the record and memo screens (ClassKernels.inc), the memo
// screen's cover form (TextFlags.inc), and the extended screen's classes
// and word pass. Compiled function by function for AVX2 (target attributes) and run only
// where isa::HasAvx2 says so.
//
// The extended screen's classes accelerate its form of the masks
// (ExtendedScreenForms) and through it the extended layout's field rules
// (ScanEquivalence).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/scan/ClassKernels.h"
#include "check/scan/ExtendedScreen.h"
#include "check/scan/Isa.h"
#include "check/scan/Vector256.h"
#include "dbf/ByteOrder.h"

#if DBFCHECK_AVX2

#define DBFCHECK_KERNEL __attribute__((target("avx2"))) inline

namespace avx2 {

namespace {
using Vec = vec::V32;
#include "check/scan/TextFlags.inc"
#include "check/scan/ClassKernels.inc"
}  // namespace

__attribute__((target("avx2"))) void Suspects(const scan::ClassPlan& plan, const std::uint8_t* bytes,
                                              std::size_t groups, std::vector<std::uint32_t>& out) {
    SuspectsOf(plan, bytes, groups, out);
}

__attribute__((target("avx2"))) void Flags(const scan::ClassPlan& plan, const std::uint8_t* bytes, std::size_t groups,
                                           std::vector<scan::Flag>& out) {
    FlagsOf(plan, bytes, groups, out);
}

__attribute__((target("avx2"))) std::size_t FirstInClasses(const std::uint8_t* p, std::size_t n,
                                                           const std::array<std::uint8_t, 16>& low,
                                                           const std::array<std::uint8_t, 16>& high,
                                                           const std::array<bool, 256>& out) {
    return FirstInClassesOf(p, n, low, high, out);
}

__attribute__((target("avx2"))) std::size_t FirstFlaggedBlock(const std::uint8_t* p, std::size_t n,
                                                              const screen::TextScreen& text) {
    return FirstFlaggedBlockOf(p, n, text);
}

}  // namespace avx2

namespace avx2 {
namespace {

// The failing classes of the 32 bytes at p at their positions (classes):
// non-zero where a byte may fail.
DBFCHECK_KERNEL VT ExtendedFails(const std::uint8_t* p, const std::uint8_t* classes, VT low, VT high, VT nibble) {
    return Vec::And(ClassesAt(p, low, high, nibble), Vec::Load(classes));
}

// The 32-bit words at the 8 offsets at from p, loaded one by one (faster
// here than a gather).
DBFCHECK_KERNEL __m256i WordsAt(const std::uint8_t* p, const std::uint32_t* at) {
    auto word = [&](int k) { return static_cast<int>(dbf::LoadU32(p + at[k])); };
    return _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
}

// The constants of the word pass's tests (ExtendedScreen's DayFails and
// RealFails).
struct WordTests {
    __m256i sign, first, span, expMask, integer, belowTop;
    DBFCHECK_KERNEL WordTests()
        : sign(_mm256_set1_epi32(static_cast<int>(0x80000000u))),
          first(_mm256_set1_epi32(static_cast<int>(ExtendedScreen::kFirstDay))),
          span(_mm256_set1_epi32(static_cast<int>(ExtendedScreen::kDaySpan ^ 0x80000000u))),
          expMask(_mm256_set1_epi32(static_cast<int>(ExtendedScreen::kRealExpMask))),
          integer(_mm256_set1_epi32(static_cast<int>(ExtendedScreen::kRealWordInteger))),
          belowTop(_mm256_set1_epi32(static_cast<int>(ExtendedScreen::kRealTop - 1))) {}
};

// Whether a word at the offsets dayAt (days of them, day numbers) or realAt
// (extended reals' words) from group fails: 8 at a time (the lists are
// padded to whole vectors); signed compares take unsigned ones with the
// sign bit flipped.
DBFCHECK_KERNEL bool WordsFail(const std::uint8_t* group, const WordTests& t, const std::uint32_t* dayAt,
                               std::size_t days, const std::vector<std::uint32_t>& realAt) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i bad = zero;
    for (std::size_t k = 0; k < days; k += ExtendedScreen::kWordLanes) {
        const __m256i w = WordsAt(group, dayAt + k);
        bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_sub_epi32(w, t.first), t.sign), t.span));
    }
    for (std::size_t k = 0; k < realAt.size(); k += ExtendedScreen::kWordLanes) {
        const __m256i w = WordsAt(group, realAt.data() + k);
        const __m256i e = _mm256_and_si256(_mm256_srli_epi32(w, ExtendedScreen::kRealWordExpShift), t.expMask);
        const __m256i noInteger = _mm256_cmpeq_epi32(_mm256_and_si256(w, t.integer), zero);
        const __m256i top = _mm256_cmpgt_epi32(e, t.belowTop);
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_cmpeq_epi32(e, zero), _mm256_or_si256(noInteger, top)));
    }
    return !_mm256_testz_si256(bad, bad);
}

}  // namespace
}  // namespace avx2

__attribute__((target("avx2"))) void ExtendedScreen::SuspectsWide(const std::uint8_t* bytes, std::size_t groups,
                                                                  std::vector<std::uint32_t>& out) const {
    using avx2::ExtendedFails;
    using avx2::Vec;
    using avx2::VT;
    const VT nibble = Vec::Set1(0x0F);
    const VT high = Vec::Table(highClasses_.data()), low = Vec::Table(lowClasses_.data());
    const std::size_t nBlocks = classes_.size();
    std::vector<std::uint8_t> bits(nBlocks * kBlock / 8);
    const avx2::WordTests tests;
    const VT fails = _mm256_set1_epi8(static_cast<char>(failClasses_)),
             guards = _mm256_set1_epi8(static_cast<char>(guardClasses_));
    const std::array<std::uint8_t, kBlock>* const cls = classes_.data();
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* start = bytes + g * groupBytes_;
        // (any held in registers: no call while it lives)
        VT any = Vec::Zero();
        for (const BlockRun& run : wideRuns_) {
            std::size_t k = run.first;
            for (; k + 2 <= run.end; k += 2) {
                any = Vec::Or(any, ExtendedFails(start + k * kBlock, cls[k].data(), low, high, nibble));
                any = Vec::Or(any, ExtendedFails(start + (k + 1) * kBlock, cls[k + 1].data(), low, high, nibble));
            }
            if (k < run.end) any = Vec::Or(any, ExtendedFails(start + k * kBlock, cls[k].data(), low, high, nibble));
        }
        // A failing byte and a broken day guard may show the same classes:
        // then both ways are taken, and the guarded bytes left out of the
        // failing ones.
        const bool bytesFail = !_mm256_testz_si256(any, fails), days = !_mm256_testz_si256(any, guards);
        const std::uint64_t words = avx2::WordsFail(start, tests, dayAt_.data(), days ? dayAt_.size() : 0, realAt_)
                                        ? WordSuspects(start, days)
                                        : 0;
        if (!bytesFail) {
            if (words != 0) AddGroupRecords(nullptr, 0, g * groupRecords_, words, out);
            continue;
        }
        for (const BlockRun& run : wideRuns_)  // blocks without masks stay 0
            for (std::size_t k = run.first; k < run.end; ++k) {
                const std::uint32_t mask = Vec::NonZero(ExtendedFails(start + k * kBlock, cls[k].data(), low, high, nibble));
                for (std::size_t b = 0; b < 4; ++b)
                    bits[k * 4 + b] = static_cast<std::uint8_t>(mask >> (8 * b) & ~guarded_[k * 4 + b]);
            }
        AddGroupRecords(bits.data(), nBlocks * kBlock, g * groupRecords_, words, out);
    }
}

#undef DBFCHECK_KERNEL

#else
void ExtendedScreen::SuspectsWide(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
#endif
