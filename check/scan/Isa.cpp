#include "check/scan/Isa.h"

namespace isa {

bool HasSsse3() {
#if DBFCHECK_SSSE3
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

bool HasAvx2() {
#if DBFCHECK_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace isa
