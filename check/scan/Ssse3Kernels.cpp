// The SSSE3 kernels of the scan, 16 bytes at a time, over vec::V16: the
// byte classes of the record and memo screens (ClassKernels.inc), for
// processors without AVX2. Compiled function by function for SSSE3 (target
// attributes) and run only where isa::HasSsse3 says so.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/scan/ClassKernels.h"
#include "check/scan/Isa.h"
#include "check/scan/Vector128.h"

#if DBFCHECK_SSSE3

#define DBFCHECK_KERNEL __attribute__((target("ssse3"))) inline

namespace ssse3 {

namespace {
using Vec = vec::V16;
#include "check/scan/TextFlags.inc"
#include "check/scan/ClassKernels.inc"
}  // namespace

__attribute__((target("ssse3"))) void Suspects(const scan::ClassPlan& plan, const std::uint8_t* bytes,
                                               std::size_t groups, std::vector<std::uint32_t>& out) {
    SuspectsOf(plan, bytes, groups, out);
}

__attribute__((target("ssse3"))) std::size_t FirstInClasses(const std::uint8_t* p, std::size_t n,
                                                            const std::array<std::uint8_t, 16>& low,
                                                            const std::array<std::uint8_t, 16>& high,
                                                            const std::array<bool, 256>& out) {
    return FirstInClassesOf(p, n, low, high, out);
}

}  // namespace ssse3

#undef DBFCHECK_KERNEL

#endif
