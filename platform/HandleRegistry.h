// Inside the platform layer: the path behind each open handle (for error
// messages and injected faults), the check for injected faults and the test
// log of opens. Both halves of the file layer call these; nothing outside
// platform/ includes this file.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/File.h"
#include "platform/OpenLog.h"

namespace plat::detail {

void RememberPath(FileHandle h, const std::string& path);
void ForgetPath(FileHandle h);
// The path a handle was opened with; empty for a handle that is not open.
std::string PathOf(FileHandle h);

extern std::atomic<bool> faultsInjected;

struct InjectedFault {
    int error;
    std::uint64_t from;  // the first byte that fails
};

// The injected fault for an operation on h over [offset, offset + count), or
// nothing. fileSize bounds what a read can touch: a read past the end touches
// no bytes there.
std::optional<InjectedFault> InjectedFaultSlow(FileHandle h, FaultKind kind, std::uint64_t offset,
                                               std::uint64_t count, std::int64_t fileSize);

inline bool AnyFaultInjected() { return faultsInjected.load(std::memory_order_relaxed); }

extern std::atomic<bool> opensLogged;

void LogOpenSlow(const std::string& path, OpenKind kind, FileAccess access, bool opened);

// Adds an open to the test log of OpenLog.h while it runs.
inline void LogOpen(const std::string& path, OpenKind kind, FileAccess access, bool opened) {
    if (opensLogged.load(std::memory_order_relaxed)) LogOpenSlow(path, kind, access, opened);
}

}  // namespace plat::detail
