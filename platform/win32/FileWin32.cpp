// File handles on Windows.
//
// Exclusive use is the share mode 0 of CreateFileA: while such a handle is
// open, every other open of the file fails with a sharing violation, in this
// process or another. The size query opens with FILE_SHARE_READ |
// FILE_SHARE_WRITE, which likewise fails against an exclusive holder.
//
// A HANDLE does not fit the 32-bit FileHandle, so open files live in a table:
// handle number n > 0 is slot n - 1. A closed slot is reused by the next open,
// as POSIX reuses descriptor numbers.
//
// Paths are byte strings in the ANSI code page (the "A" functions).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/File.h"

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

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string msg;
    if (n != 0 && text) msg.assign(text, n);
    if (text) LocalFree(text);
    while (!msg.empty() && (msg.back() == '\r' || msg.back() == '\n' || msg.back() == ' ' || msg.back() == '.'))
        msg.pop_back();
    if (msg.empty()) msg = "system error " + std::to_string(code);
    return msg;
}

bool CurrentPosition(HANDLE h, LARGE_INTEGER& pos) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return SetFilePointerEx(h, zero, &pos, FILE_CURRENT) != 0;
}

// ReadFile / WriteFile at the handle's position (offset == nullptr) or at an
// offset, in pieces; stops at the end of the file or the first failure.
template <typename Byte, typename Transfer>
std::int64_t TransferLoop(HANDLE h, Byte* p, std::int64_t count, const std::uint64_t* offset, Transfer transfer) {
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t want = count - done < kMaxChunk ? count - done : kMaxChunk;
        DWORD moved = 0;
        OVERLAPPED ov{};
        OVERLAPPED* pov = nullptr;
        if (offset) {
            std::uint64_t at = *offset + static_cast<std::uint64_t>(done);
            ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            ov.OffsetHigh = static_cast<DWORD>(at >> 32);
            pov = &ov;
        }
        if (!transfer(h, p + done, static_cast<DWORD>(want), &moved, pov) || moved == 0) break;
        done += moved;
    }
    return done;
}

std::int64_t ReadLoop(HANDLE h, char* p, std::int64_t count, const std::uint64_t* offset) {
    return TransferLoop(h, p, count, offset, ReadFile);
}

std::int64_t WriteLoop(HANDLE h, const char* p, std::int64_t count, const std::uint64_t* offset) {
    return TransferLoop(h, p, count, offset, WriteFile);
}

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

FileHandle FileOpenExclusive(const std::string& path, FileAccess access) {
    HANDLE h = CreateFileA(path.c_str(), DesiredAccess(access), 0 /* no sharing */, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (!IsDiskFile(h)) {
        CloseHandle(h);
        return -1;
    }
    FileHandle n = Register(h, access != FileAccess::Read);
    if (n <= 0) CloseHandle(h);
    return n;
}

std::int64_t FileRead(FileHandle h, void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0) return 0;
    return ReadLoop(fh, static_cast<char*>(buf), count, nullptr);
}

std::int64_t FileWrite(FileHandle h, const void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0) return 0;
    return WriteLoop(fh, static_cast<const char*>(buf), count, nullptr);
}

std::int64_t FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE) return -1;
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
    PositionKeeper keep(fh);
    return ReadLoop(fh, static_cast<char*>(buf), count, &offset);
}

std::int64_t FileWriteAt(FileHandle h, std::uint64_t offset, const void* buf, std::int64_t count) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE || count <= 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    PositionKeeper keep(fh);
    return WriteLoop(fh, static_cast<const char*>(buf), count, &offset);
}

std::int64_t FileSizeOf(FileHandle h) {
    HANDLE fh = HandleOf(h);
    if (fh == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(fh, &size)) return -1;
    return size.QuadPart;
}

bool FileFlush(FileHandle h) {
    OpenFile f = Lookup(h);
    if (f.handle == INVALID_HANDLE_VALUE) return false;
    // FlushFileBuffers needs write access; a read-only handle has written
    // nothing, so there is nothing to force out.
    if (!f.writable) return true;
    return FlushFileBuffers(f.handle) != 0;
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
    if (fh != INVALID_HANDLE_VALUE) CloseHandle(fh);
}

std::uint64_t FileSizeShared(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            throw IoError("Cannot open file \"" + path + "\": the file is in use by another process");
        throw IoError("Cannot open file \"" + path + "\": " + SystemMessage(err));
    }
    if (!IsDiskFile(h)) {
        CloseHandle(h);
        throw IoError("Cannot open file \"" + path + "\": not a file");
    }
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(h, &size);
    CloseHandle(h);
    if (!ok || size.QuadPart < 0) throw IoError("Cannot get the size of file \"" + path + "\"");
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool FileExists(const std::string& path) {
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows file systems match names without regard to case, so base + ext
// already finds "BASE.DBF".
std::string PathWithExtension(const std::string& base, const std::string& ext) { return base + ext; }

}  // namespace plat
