// The instruction sets the scan's vector forms may use, and the processor
// check that chooses among them at run time.
//
// SSE2 is part of every x86-64 processor (and asked of 32-bit builds by the
// compiler's flags): its forms are compiled in plainly. The wider forms
// (SSSE3 byte lookups, 32-byte AVX2) are compiled function by function with
// target attributes in a file of their own each (Ssse3Kernels.cpp,
// Avx2Kernels.cpp) and taken only where HasSsse3 / HasAvx2 say so, so that
// the program itself needs only SSE2. Building with DBFCHECK_FORCE_SCALAR
// defined (the CMake option of the same name) leaves every vector form out:
// the byte-by-byte fallback that other processors take is then built and
// tested on any machine.
#pragma once

#if !defined(DBFCHECK_FORCE_SCALAR) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define DBFCHECK_SSE2 1
#else
#define DBFCHECK_SSE2 0
#endif

// The Windows build assembles every aligned vector move as an unaligned one
// (the toolchain file), since GCC there does not align the stack for spilled
// 32-byte values.
#if DBFCHECK_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define DBFCHECK_AVX2 1
#define DBFCHECK_SSSE3 1
#else
#define DBFCHECK_AVX2 0
#define DBFCHECK_SSSE3 0
#endif

namespace isa {

// Whether this processor runs the forms of each set (false where the build
// leaves them out). Asked once, then remembered.
bool HasSsse3();
bool HasAvx2();

}  // namespace isa
