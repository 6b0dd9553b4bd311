// File handles on Windows.
//
// Exclusive use is the share mode 0 of CreateFileW: while such a handle is
// open, every other open of the file fails with a sharing violation, in this
// process or another. The size query opens for reading only with
// FILE_SHARE_READ | FILE_SHARE_WRITE, which likewise fails against an
// exclusive holder and needs no write access.
//
// A HANDLE does not fit the 32-bit FileHandle, so open files live in a table:
// handle number n > 0 is slot n - 1. A closed slot is reused by the next open,
// as POSIX reuses descriptor numbers.
//
// Paths reach the system through WidePath and the wide functions (Path.h).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/HandleRegistry.h"
#include "platform/ReasonTexts.h"
#include "platform/win32/WidePath.h"

namespace plat {

namespace {

// Largest single ReadFile/WriteFile request; larger counts go in pieces.
constexpr std::int64_t kMaxChunk = 1 << 30;

struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool writable = false;
};

std::mutex tableMutex;
std::vector<OpenFile> table;

// The open file of a handle number; its handle is INVALID_HANDLE_VALUE for a
// number that is not open.
OpenFile Lookup(FileHandle h) {
    if (h <= 0) return {};
    std::lock_guard<std::mutex> lock(tableMutex);
    std::size_t slot = static_cast<std::size_t>(h) - 1;
    if (slot >= table.size()) return {};
    return table[slot];
}

HANDLE HandleOf(FileHandle h) { return Lookup(h).handle; }

FileHandle Register(HANDLE handle, bool writable) {
    std::lock_guard<std::mutex> lock(tableMutex);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].handle == INVALID_HANDLE_VALUE) {
            table[i] = {handle, writable};
            return static_cast<FileHandle>(i + 1);
        }
    }
    if (table.size() >= static_cast<std::size_t>(INT32_MAX)) return -1;
    table.push_back({handle, writable});
    return static_cast<FileHandle>(table.size());
}

DWORD DesiredAccess(FileAccess access) {
    switch (access) {
        case FileAccess::Read: return GENERIC_READ;
        case FileAccess::Write: return GENERIC_WRITE;
        case FileAccess::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
    }
    return GENERIC_READ;
}

// Only files on a disk count: a base name such as "CON" or "COM1" must not
// open a device, and a directory is no table.
bool IsDiskFile(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CurrentPosition(HANDLE h, LARGE_INTEGER& pos) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return SetFilePointerEx(h, zero, &pos, FILE_CURRENT) != 0;
}

// The injected fault over [offset, offset + count), if any.
std::optional<detail::InjectedFault> Injected(FileHandle n, HANDLE h, FaultKind kind, std::uint64_t offset,
                                              std::int64_t count) {
    if (!detail::AnyFaultInjected()) return std::nullopt;
    std::int64_t size = -1;
    LARGE_INTEGER li;
    if (kind == FaultKind::Read && GetFileSizeEx(h, &li)) size = li.QuadPart;
    return detail::InjectedFaultSlow(n, kind, offset, static_cast<std::uint64_t>(count), size);
}

// ReadFile / WriteFile from `start` (the handle's position when offset is
// nullptr, else *offset), in pieces. A read stops at the end of the file; a
// failure raises IoError.
template <typename Byte, typename Transfer>
std::int64_t TransferLoop(FileHandle n, HANDLE h, Byte* p, std::int64_t count, const std::uint64_t* offset,
                          std::uint64_t start, bool reading, Transfer transfer) {
    const IoAction action = reading ? IoAction::Read : IoAction::Write;
    const auto fault = Injected(n, h, reading ? FaultKind::Read : FaultKind::Write, start, count);
    const std::int64_t limit = fault ? static_cast<std::int64_t>(fault->from - start) : count;
    std::int64_t done = 0;
    while (done < limit) {
        std::int64_t want = limit - done < kMaxChunk ? limit - done : kMaxChunk;
        DWORD moved = 0;
        OVERLAPPED ov{};
        OVERLAPPED* pov = nullptr;
        if (offset) {
            std::uint64_t at = *offset + static_cast<std::uint64_t>(done);
            ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            ov.OffsetHigh = static_cast<DWORD>(at >> 32);
            pov = &ov;
        }
        if (!transfer(h, p + done, static_cast<DWORD>(want), &moved, pov)) {
            const DWORD err = GetLastError();
            if (reading && err == ERROR_HANDLE_EOF) break;
            ThrowIoError(detail::PathOf(n), action, IoReason::System(static_cast<long>(err)),
                         start + static_cast<std::uint64_t>(done));
        }
        if (moved == 0) {
            if (reading) break;
            // A write that moves nothing without an error means the disk is full.
            ThrowIoError(detail::PathOf(n), action, IoReason::System(ERROR_DISK_FULL),
                         start + static_cast<std::uint64_t>(done));
        }
        done += moved;
    }
    if (fault && done == limit) ThrowIoError(detail::PathOf(n), action, IoReason::Errno(fault->error), fault->from);
    return done;
}

std::uint64_t PositionOf(HANDLE h) {
    LARGE_INTEGER pos;
    return CurrentPosition(h, pos) ? static_cast<std::uint64_t>(pos.QuadPart) : 0;
}

std::int64_t ReadLoop(FileHandle n, HANDLE h, char* p, std::int64_t count, const std::uint64_t* offset) {
    return TransferLoop(n, h, p, count, offset, offset ? *offset : PositionOf(h), true, ReadFile);
}

std::int64_t WriteLoop(FileHandle n, HANDLE h, const char* p, std::int64_t count, const std::uint64_t* offset) {
    return TransferLoop(n, h, p, count, offset, offset ? *offset : PositionOf(h), false, WriteFile);
}

// The position is one per handle and threads may read one file at once (the
// runs of a table), so every call that uses or moves a position holds
// positionMutex. Windows serializes the transfers of a synchronous handle
// anyway, so the lock costs no overlap.
std::mutex positionMutex;

// A read or write at an offset on a synchronous handle moves the handle's
// position; the positional calls put it back.
class PositionKeeper {
public:
    explicit PositionKeeper(HANDLE h) : h_(h) { ok_ = CurrentPosition(h, pos_); }
    ~PositionKeeper() {
        if (ok_) SetFilePointerEx(h_, pos_, nullptr, FILE_BEGIN);
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    HANDLE h_;
    LARGE_INTEGER pos_{};
    bool ok_ = false;
};

}  // namespace

namespace {

FileHandle OpenExclusive(const std::string& path, FileAccess access, OpenFailure& why) {
    why = OpenFailure::None;
    const std::wstring wide = detail::WidePath(path);
    HANDLE h = CreateFileW(wide.c_str(), DesiredAccess(access), 0 /* no sharing */, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        why = OpenFailure::Other;
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) why = OpenFailure::Held;
        // Refused for writing: a read-only file or share when the file opens
        // for reading (a directory is refused that way too, and does not).
        if (access != FileAccess::Read && (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)) {
            HANDLE probe = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (probe != INVALID_HANDLE_VALUE) {
                if (IsDiskFile(probe)) why = OpenFailure::ReadOnly;
                CloseHandle(probe);
            } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
                why = OpenFailure::Held;
            }
        }
        return -1;
    }
    if (!IsDiskFile(h)) {
        CloseHandle(h);
        why = OpenFailure::NotAFile;
        return -1;
    }
    FileHandle n = Register(h, access != FileAccess::Read);
    if (n <= 0) {
        CloseHandle(h);
        why = OpenFailure::Other;
        return -1;
    }
    detail::RememberPath(n, path);
    return n;
}

}  // namespace

FileHandle FileOpenExclusive(const std::string& path, FileAccess access) {
    OpenFailure why = OpenFailure::None;
    return FileOpenExclusive(path, access, why);
}

FileHandle FileOpenExclusive(const std::string& path, FileAccess access, OpenFailure& why) {
    const FileHandle n = OpenExclusive(path, access, why);
    detail::LogOpen(path, OpenKind::Exclusive, access, n > 0);
    return n;
}

std::int64_t FileRead(FileHandle h, void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(positionMutex);
    return ReadLoop(h, fh, static_cast<char*>(buf), count, nullptr);
}

std::int64_t FileWrite(FileHandle h, const void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(positionMutex);
    return WriteLoop(h, fh, static_cast<const char*>(buf), count, nullptr);
}

std::int64_t FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE) return -1;
    std::lock_guard<std::mutex> lock(positionMutex);
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    // A position before the start fails and leaves the position unchanged.
    if (!SetFilePointerEx(fh, distance, &result, method)) return -1;
    return result.QuadPart;
}

std::int64_t FileReadAt(FileHandle h, std::uint64_t offset, void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    std::lock_guard<std::mutex> lock(positionMutex);
    PositionKeeper keep(fh);
    return ReadLoop(h, fh, static_cast<char*>(buf), count, &offset);
}

std::int64_t FileWriteAt(FileHandle h, std::uint64_t offset, const void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    std::lock_guard<std::mutex> lock(positionMutex);
    PositionKeeper keep(fh);
    return WriteLoop(h, fh, static_cast<const char*>(buf), count, &offset);
}

std::int64_t FileSizeOf(FileHandle h) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(fh, &size)) return -1;
    return size.QuadPart;
}

void FileFlush(FileHandle h) {
    OpenFile f = Lookup(h);
    if (f.handle == INVALID_HANDLE_VALUE) return;
    if (detail::AnyFaultInjected()) {
        if (auto fault = detail::InjectedFaultSlow(h, FaultKind::Flush, 0, 0, -1))
            ThrowIoError(detail::PathOf(h), IoAction::Flush, IoReason::Errno(fault->error));
    }
    // FlushFileBuffers needs write access; a read-only handle has written
    // nothing, so there is nothing to force out.
    if (!f.writable) return;
    if (!FlushFileBuffers(f.handle))
        ThrowIoError(detail::PathOf(h), IoAction::Flush, IoReason::System(static_cast<long>(GetLastError())));
}

void FileClose(FileHandle h) {
    if (h <= 0) return;
    HANDLE fh = INVALID_HANDLE_VALUE;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        std::size_t slot = static_cast<std::size_t>(h) - 1;
        if (slot >= table.size()) return;
        fh = table[slot].handle;
        table[slot] = OpenFile{};
    }
    detail::ForgetPath(h);
    if (fh != INVALID_HANDLE_VALUE) CloseHandle(fh);
}

std::uint64_t FileSizeShared(const std::string& path) {
    HANDLE h = CreateFileW(detail::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD openError = GetLastError();
    const bool disk = h != INVALID_HANDLE_VALUE && IsDiskFile(h);
    detail::LogOpen(path, OpenKind::SharedSize, FileAccess::Read, disk);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = openError;
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::InUse));
        ThrowIoError(path, IoAction::Open, IoReason::System(static_cast<long>(err)));
    }
    if (!disk) {
        CloseHandle(h);
        ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::NotAFile));
    }
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(h, &size);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok || size.QuadPart < 0) ThrowIoError(path, IoAction::Size, IoReason::System(static_cast<long>(err)));
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Russian texts of the Windows error codes that a table file's open, read
// or write can meet; FormatMessage speaks the installation's language.
std::string SystemReasonText(long code) {
    struct Entry {
        long code;
        std::string_view text;
    };
    static const Entry kTable[] = {
        {ERROR_FILE_NOT_FOUND, reasons::kNotFound},
        {ERROR_PATH_NOT_FOUND, reasons::kPathNotFound},
        {ERROR_ACCESS_DENIED, reasons::kAccess},
        {ERROR_INVALID_HANDLE, reasons::kNotOpen},
        {ERROR_NOT_READY, reasons::kNotReady},
        {ERROR_CRC, reasons::kCrc},
        {ERROR_READ_FAULT, reasons::kIo},
        {ERROR_WRITE_FAULT, reasons::kIo},
        {ERROR_GEN_FAILURE, reasons::kIo},
        {ERROR_IO_DEVICE, reasons::kIo},
        {ERROR_SECTOR_NOT_FOUND, reasons::kIo},
        {ERROR_SHARING_VIOLATION, reasons::kInUse},
        {ERROR_LOCK_VIOLATION, reasons::kLocked},
        {ERROR_HANDLE_DISK_FULL, reasons::kDiskFull},
        {ERROR_DISK_FULL, reasons::kDiskFull},
        {ERROR_WRITE_PROTECT, reasons::kWriteProtected},
        {ERROR_INVALID_NAME, reasons::kBadName},
        {ERROR_BAD_NETPATH, reasons::kNetwork},
        {ERROR_NETNAME_DELETED, reasons::kNetwork},
        {ERROR_UNEXP_NET_ERR, reasons::kNetwork},
        {ERROR_TOO_MANY_OPEN_FILES, reasons::kTooManyFiles},
        {ERROR_NOT_ENOUGH_MEMORY, reasons::kNoMemory},
        {ERROR_OUTOFMEMORY, reasons::kNoMemory},
        {ERROR_INVALID_PARAMETER, reasons::kInvalidArgument},
    };
    for (const Entry& e : kTable)
        if (e.code == code) return std::string(e.text);
    return reasons::kSystemError.str() + std::to_string(code);
}

bool FileExists(const std::string& path) {
    DWORD attr = GetFileAttributesW(detail::WidePath(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows file systems match names without regard to case, so base + ext
// already finds "BASE.DBF".
std::string PathWithExtension(const std::string& base, const std::string& ext) { return base + ext; }

std::string PathWithExtension(const std::string& base, const std::string& ext, bool& mayExist) {
    mayExist = true;
    return base + ext;
}

}  // namespace plat
