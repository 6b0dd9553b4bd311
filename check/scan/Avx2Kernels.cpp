// The AVX2 kernels of the scan, 32 bytes at a time, over vec::V32: the byte
// classes of the record and memo screens (ClassKernels.inc), the memo
// screen's cover form (TextFlags.inc), and the extended screen's classes.
// Compiled function by function for AVX2 (target attributes) and run only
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
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* start = bytes + g * groupBytes_;
        VT any = Vec::Zero();
        std::size_t k = 0;
        if (bytesScreened_) {
            for (; k + 2 <= nBlocks; k += 2) {
                any = Vec::Or(any, ExtendedFails(start + k * kBlock, classes_[k].data(), low, high, nibble));
                any = Vec::Or(any, ExtendedFails(start + (k + 1) * kBlock, classes_[k + 1].data(), low, high, nibble));
            }
            if (k < nBlocks)
                any = Vec::Or(any, ExtendedFails(start + k * kBlock, classes_[k].data(), low, high, nibble));
        }
        const std::uint64_t words = WordSuspects(start);
        if (Vec::AllZero(any)) {
            if (words != 0) AddGroupRecords(nullptr, 0, g * groupRecords_, words, out);
            continue;
        }
        for (k = 0; k < nBlocks; ++k) {
            const std::uint32_t mask = Vec::NonZero(ExtendedFails(start + k * kBlock, classes_[k].data(), low, high, nibble));
            for (std::size_t b = 0; b < 4; ++b) bits[k * 4 + b] = static_cast<std::uint8_t>(mask >> (8 * b));
        }
        AddGroupRecords(bits.data(), nBlocks * kBlock, g * groupRecords_, words, out);
    }
}

#undef DBFCHECK_KERNEL

#else
void ExtendedScreen::SuspectsWide(const std::uint8_t*, std::size_t, std::vector<std::uint32_t>&) const {}
#endif
