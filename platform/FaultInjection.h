// Fault injection for tests: makes reads, writes or flushes of one file fail
// with a chosen system error, so that the handling of a failing disk can be
// shown without one. Nothing is injected unless a test asks for it; the
// handles then pay one relaxed atomic load per operation. A read or write
// that straddles the offset transfers the bytes before it and then fails, as
// a disk with a bad sector or without free space does.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

enum class FaultKind { Read, Write, Flush };

// Test seam: operations of `kind` on the file `path` that touch bytes at or beyond
// `fromOffset` fail with `error` (an errno value, e.g. EIO, ENOSPC); Flush ignores the offset.
void InjectFileFault(const std::string& path, FaultKind kind, std::uint64_t fromOffset, int error);
void ClearFileFaults();

}  // namespace plat
