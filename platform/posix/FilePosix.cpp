// File handles on POSIX systems.
//
// Exclusive use is an exclusive, non-blocking flock() on the opened
// descriptor. flock locks belong to the open file description, so two opens
// of the same file exclude each other also inside one process. The shared
// size query takes a shared flock, which fails against an exclusive holder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/HandleRegistry.h"

namespace plat {

namespace {

int OpenFlags(FileAccess access) {
    switch (access) {
        case FileAccess::Read: return O_RDONLY;
        case FileAccess::Write: return O_WRONLY;
        case FileAccess::ReadWrite: return O_RDWR;
    }
    return O_RDONLY;
}

bool IsRegularFd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Handles must be > 0; descriptor 0 (a closed stdin) is moved out of the way.
int KeepPositive(int fd) {
    if (fd != 0) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    return moved;
}

// The injected fault over [offset, offset + count), if any.
std::optional<detail::InjectedFault> Injected(FileHandle h, FaultKind kind, std::uint64_t offset,
                                              std::int64_t count) {
    if (!detail::AnyFaultInjected()) return std::nullopt;
    const std::int64_t size = kind == FaultKind::Read ? FileSizeOf(h) : -1;
    return detail::InjectedFaultSlow(h, kind, offset, static_cast<std::uint64_t>(count), size);
}

// pread until count bytes or the end of the file; a failure raises IoError.
std::int64_t ReadLoop(int fd, std::uint64_t offset, void* buf, std::int64_t count) {
    std::int64_t limit = count;
    const auto fault = Injected(fd, FaultKind::Read, offset, count);
    if (fault) limit = static_cast<std::int64_t>(fault->from - offset);
    std::int64_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < limit) {
        ssize_t n = pread(fd, p + done, static_cast<size_t>(limit - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowIoError(detail::PathOf(fd), IoAction::Read, IoReason::System(errno), offset + done);
        if (n == 0) break;
        done += n;
    }
    if (fault && done == limit)
        ThrowIoError(detail::PathOf(fd), IoAction::Read, IoReason::Errno(fault->error), fault->from);
    return done;
}

// pwrite until all count bytes are written; a failure raises IoError.
std::int64_t WriteLoop(int fd, std::uint64_t offset, const void* buf, std::int64_t count) {
    std::int64_t limit = count;
    const auto fault = Injected(fd, FaultKind::Write, offset, count);
    if (fault) limit = static_cast<std::int64_t>(fault->from - offset);
    std::int64_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < limit) {
        ssize_t n = pwrite(fd, p + done, static_cast<size_t>(limit - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing without an error means the disk is full.
        if (n <= 0)
            ThrowIoError(detail::PathOf(fd), IoAction::Write, IoReason::System(n < 0 ? errno : ENOSPC),
                         offset + done);
        done += n;
    }
    if (fault) ThrowIoError(detail::PathOf(fd), IoAction::Write, IoReason::Errno(fault->error), fault->from);
    return done;
}

}  // namespace

namespace {

int OpenExclusive(const std::string& path, FileAccess access) {
    int fd = open(path.c_str(), OpenFlags(access) | O_CLOEXEC);
    if (fd < 0) return -1;
    fd = KeepPositive(fd);
    if (fd < 0) return -1;
    if (!IsRegularFd(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    detail::RememberPath(fd, path);
    return fd;
}

}  // namespace

FileHandle FileOpenExclusive(const std::string& path, FileAccess access) {
    const int fd = OpenExclusive(path, access);
    detail::LogOpen(path, OpenKind::Exclusive, access, fd > 0);
    return fd;
}

std::int64_t FileRead(FileHandle h, void* buf, std::int64_t count) {
    if (h <= 0 || count <= 0) return 0;
    const off_t start = lseek(h, 0, SEEK_CUR);
    if (start < 0) return 0;
    const std::int64_t done = ReadLoop(h, static_cast<std::uint64_t>(start), buf, count);
    lseek(h, start + done, SEEK_SET);
    return done;
}

std::int64_t FileWrite(FileHandle h, const void* buf, std::int64_t count) {
    if (h <= 0 || count <= 0) return 0;
    const off_t start = lseek(h, 0, SEEK_CUR);
    if (start < 0) return 0;
    const std::int64_t done = WriteLoop(h, static_cast<std::uint64_t>(start), buf, count);
    lseek(h, start + done, SEEK_SET);
    return done;
}

std::int64_t FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
    if (h <= 0) return -1;
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = lseek(h, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

std::int64_t FileReadAt(FileHandle h, std::uint64_t offset, void* buf, std::int64_t count) {
    if (h <= 0 || count <= 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return ReadLoop(h, offset, buf, count);
}

std::int64_t FileWriteAt(FileHandle h, std::uint64_t offset, const void* buf, std::int64_t count) {
    if (h <= 0 || count <= 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return WriteLoop(h, offset, buf, count);
}

std::int64_t FileSizeOf(FileHandle h) {
    if (h <= 0) return -1;
    struct stat st;
    if (fstat(h, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void FileFlush(FileHandle h) {
    if (h <= 0) return;
    if (detail::AnyFaultInjected()) {
        if (auto fault = detail::InjectedFaultSlow(h, FaultKind::Flush, 0, 0, -1))
            ThrowIoError(detail::PathOf(h), IoAction::Flush, IoReason::Errno(fault->error));
    }
    if (fsync(h) != 0 && errno != EINVAL && errno != EROFS)
        ThrowIoError(detail::PathOf(h), IoAction::Flush, IoReason::System(errno));
}

void FileClose(FileHandle h) {
    if (h <= 0) return;
    detail::ForgetPath(h);
    close(h);
}

std::uint64_t FileSizeShared(const std::string& path) {
    auto log = [&](bool opened) { detail::LogOpen(path, OpenKind::SharedSize, FileAccess::ReadWrite, opened); };
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        log(false);
        ThrowIoError(path, IoAction::Open, IoReason::System(e));
    }
    if (!IsRegularFd(fd)) {
        close(fd);
        log(false);
        ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::NotAFile));
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int e = errno;
        close(fd);
        log(false);
        ThrowIoError(path, IoAction::Open,
                     e == EWOULDBLOCK ? IoReason::Of(IoReason::Source::InUse) : IoReason::System(e));
    }
    log(true);
    struct stat st;
    int r = fstat(fd, &st);
    const int e = errno;
    close(fd);
    if (r != 0) ThrowIoError(path, IoAction::Size, IoReason::System(e));
    return static_cast<std::uint64_t>(st.st_size);
}

std::string SystemReasonText(long code) { return ErrnoReasonText(static_cast<int>(code)); }

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string PathWithExtension(const std::string& base, const std::string& ext) {
    bool mayExist = false;
    return PathWithExtension(base, ext, mayExist);
}

std::string PathWithExtension(const std::string& base, const std::string& ext, bool& mayExist) {
    std::string exact = base + ext;
    struct stat st;
    mayExist = true;
    if (stat(exact.c_str(), &st) == 0) return exact;
    // The names that differ from the exact one only in the case of the
    // extension's letters, tried directly in name order: the first that
    // exists (as a directory listing would show it, so lstat) is taken. No
    // listing of the folder, whose size would otherwise set the cost of
    // every table in it.
    constexpr std::size_t kMaxTriedLetters = 6;  // 64 names
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back(base.size() + i);
    }
    if (letters.size() <= kMaxTriedLetters) {
        std::vector<std::string> names;
        for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
            std::string name = exact;
            for (std::size_t k = 0; k < letters.size(); ++k) {
                char& c = name[letters[k]];
                const bool upper = (mask >> k) & 1u;
                if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        // The exact name, already looked at, comes back as it is either way.
        for (const std::string& name : names)
            if (name != exact && lstat(name.c_str(), &st) == 0) return name;
        mayExist = false;
        return exact;
    }
    std::string::size_type slash = base.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : base.substr(0, slash));
    std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return exact;
    std::string found;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() != stem.size() + ext.size()) continue;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        if (strcasecmp(name.c_str() + stem.size(), ext.c_str()) != 0) continue;
        // Several case variants: take the first in name order, so the choice
        // does not depend on the directory's internal order.
        if (found.empty() || name < found) found = name;
    }
    closedir(d);
    if (found.empty()) {
        mayExist = false;
        return exact;
    }
    return slash == std::string::npos ? found : base.substr(0, slash + 1) + found;
}

}  // namespace plat
