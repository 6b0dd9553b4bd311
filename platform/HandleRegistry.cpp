/*
 * Keeps process-wide test state for file handles: the path behind each handle, the injected faults
 * and a log of opens. A fault is stored under a normalised path; a later operation is matched by
 * turning its handle back into a path and normalising that the same way. One mutex guards all
 * three containers, while two atomic flags tell whether faults or logging are active.
 */
#include "platform/HandleRegistry.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

namespace detail {

std::atomic<bool> faultsInjected{false};
std::atomic<bool> opensLogged{false};

namespace {

struct Fault {
    std::string key;
    FaultKind kind;
    std::uint64_t fromOffset;
    int error;
};

// Not recursive: a function holding it must not call PathOf, RememberPath or ForgetPath, which
// lock it themselves.
std::mutex registryMutex;
std::unordered_map<FileHandle, std::string>& Paths() {
    static std::unordered_map<FileHandle, std::string> paths;
    return paths;
}
std::vector<Fault>& Faults() {
    static std::vector<Fault> faults;
    return faults;
}
std::vector<OpenRecord>& OpenRecords() {
    static std::vector<OpenRecord> records;
    return records;
}

// One spelling per file, so that "dir/./t.dbf" and an absolute path match.
// Windows names match without regard to case.
std::string KeyOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) p = std::filesystem::path(path);
    // The normalisation is purely textual, so a symbolic link and its target keep different keys.
    std::string key = p.lexically_normal().generic_string();
#ifdef _WIN32
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return key;
}

}  // namespace

void RememberPath(FileHandle h, const std::string& path) {
    std::lock_guard<std::mutex> lock(registryMutex);
    Paths()[h] = path;
}

void ForgetPath(FileHandle h) {
    std::lock_guard<std::mutex> lock(registryMutex);
    Paths().erase(h);
}

std::string PathOf(FileHandle h) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Paths().find(h);
    // Returns a copy, since another thread may erase the entry once the lock is released. An
    // unknown handle gives an empty path.
    return it == Paths().end() ? std::string() : it->second;
}

std::optional<InjectedFault> InjectedFaultSlow(FileHandle h, FaultKind kind, std::uint64_t offset,
                                               std::uint64_t count, std::int64_t fileSize) {
    // Done before the lock below, because PathOf takes the same mutex.
    const std::string key = KeyOf(PathOf(h));
    std::uint64_t end = offset + count;
    // A read touches no bytes past the end of the file: with 100 bytes, a 4096-byte read at 0 ends
    // at 100 and misses a fault set from 100. A negative size leaves the range unclipped.
    if (kind == FaultKind::Read && fileSize >= 0 && end > static_cast<std::uint64_t>(fileSize))
        end = static_cast<std::uint64_t>(fileSize);
    std::lock_guard<std::mutex> lock(registryMutex);
    std::optional<InjectedFault> first;
    for (const Fault& f : Faults()) {
        if (f.kind != kind || f.key != key) continue;
        if (kind != FaultKind::Flush && end <= f.fromOffset) continue;
        // The position where the failure begins: a write of 512 bytes at 0 with a fault from 300
        // gives 300, leaving 300 bytes before it. A fault set below the offset fails at the offset
        // itself.
        const std::uint64_t from = kind == FaultKind::Flush ? 0 : std::max(offset, f.fromOffset);
        // The lowest position wins; on a tie the fault injected first is kept.
        if (!first || from < first->from) first = InjectedFault{f.error, from};
    }
    return first;
}

void LogOpenSlow(const std::string& path, OpenKind kind, FileAccess access, bool opened) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // The flag is tested under the mutex, so an open arriving after StopOpenLog adds nothing.
    if (opensLogged.load(std::memory_order_relaxed)) OpenRecords().push_back({path, kind, access, opened});
}

}  // namespace detail

void StartOpenLog() {
    std::lock_guard<std::mutex> lock(detail::registryMutex);
    detail::OpenRecords().clear();
    detail::opensLogged.store(true, std::memory_order_relaxed);
}

std::vector<OpenRecord> StopOpenLog() {
    std::lock_guard<std::mutex> lock(detail::registryMutex);
    detail::opensLogged.store(false, std::memory_order_relaxed);
    std::vector<OpenRecord> records;
    // Swapping hands the records over and leaves the shared list empty.
    records.swap(detail::OpenRecords());
    return records;
}

void InjectFileFault(const std::string& path, FaultKind kind, std::uint64_t fromOffset, int error) {
    std::lock_guard<std::mutex> lock(detail::registryMutex);
    // Faults add up, even for the same file and kind, until ClearFileFaults drops them all.
    detail::Faults().push_back({detail::KeyOf(path), kind, fromOffset, error});
    detail::faultsInjected.store(true, std::memory_order_relaxed);
}

void ClearFileFaults() {
    std::lock_guard<std::mutex> lock(detail::registryMutex);
    detail::Faults().clear();
    detail::faultsInjected.store(false, std::memory_order_relaxed);
}

}  // namespace plat
