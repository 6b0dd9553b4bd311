// File handles on POSIX systems.
//
// Exclusive use takes both kinds of lock that other programs use, without
// waiting: an exclusive flock() and an open file description lock
// (F_OFD_SETLK) over the whole file, a read lock for a reader (it keeps
// writers out) and a write lock for a writer. Linux keeps the two kinds
// apart, so a holder of a POSIX record lock (fcntl, lockf: what Linux DBF
// programs and network file systems use) would not see a flock alone. Both
// locks belong to the open file description: two opens of the same file
// exclude each other also inside one process, and a close ends both. The
// shared size query takes a shared flock and looks for a write lock of
// either kind; it needs read access only.
//
// Only regular files are opened, and never so that open() could block: a
// fifo or a device named as a table is refused by its name before any open,
// and the opened file is looked at again (O_NONBLOCK, so that a name changed
// in between cannot hold the open either).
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

bool LockFailed(int e) { return e == EWOULDBLOCK || e == EAGAIN || e == EACCES; }

// Opens an existing regular file without blocking (see the top); -1 with
// why and errno set on failure.
int OpenRegular(const std::string& path, int flags, OpenFailure& why) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        why = OpenFailure::Other;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = OpenFailure::NotAFile;
        errno = EISDIR;
        return -1;
    }
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        why = OpenFailure::Other;
        // A lease another program holds refuses a non-blocking open.
        if (e == EWOULDBLOCK) why = OpenFailure::Held;
        // Refused for writing only: a read-only file, share or disk.
        if ((flags & O_ACCMODE) != O_RDONLY && (e == EACCES || e == EPERM || e == EROFS)) {
            const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (probe >= 0) {
                close(probe);
                why = OpenFailure::ReadOnly;
            }
        }
        errno = e;
        return -1;
    }
    fd = KeepPositive(fd);
    if (fd < 0) {
        why = OpenFailure::Other;
        return -1;
    }
    if (!IsRegularFd(fd)) {
        close(fd);
        why = OpenFailure::NotAFile;
        errno = EISDIR;
        return -1;
    }
    // Transfers of a regular file do not depend on O_NONBLOCK; it goes all the same.
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// The whole file as one lock range.
struct flock WholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end, however far the file grows
    return fl;
}

// Takes both locks of an exclusive open (see the top).
bool LockExclusive(int fd, FileAccess access, OpenFailure& why) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = LockFailed(errno) ? OpenFailure::Held : OpenFailure::Other;
        return false;
    }
#ifdef F_OFD_SETLK
    struct flock fl = WholeFile(access == FileAccess::Read ? F_RDLCK : F_WRLCK);
    // EINVAL: a kernel or file system without these locks; the flock stands alone.
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno != EINVAL) {
        why = LockFailed(errno) ? OpenFailure::Held : OpenFailure::Other;
        return false;
    }
#endif
    return true;
}

// True when another opener holds a write lock of either kind, which the
// exclusive opens of this layer take too.
bool HeldForWriting(int fd) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return LockFailed(errno);
#ifdef F_OFD_GETLK
    struct flock fl = WholeFile(F_RDLCK);
    if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
#endif
    return false;
}

int OpenExclusive(const std::string& path, FileAccess access, OpenFailure& why) {
    why = OpenFailure::None;
    const int fd = OpenRegular(path, OpenFlags(access), why);
    if (fd < 0) return -1;
    if (!LockExclusive(fd, access, why)) {
        close(fd);
        return -1;
    }
    detail::RememberPath(fd, path);
    return fd;
}

}  // namespace

FileHandle FileOpenExclusive(const std::string& path, FileAccess access) {
    OpenFailure why = OpenFailure::None;
    return FileOpenExclusive(path, access, why);
}

FileHandle FileOpenExclusive(const std::string& path, FileAccess access, OpenFailure& why) {
    const int fd = OpenExclusive(path, access, why);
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
    auto log = [&](bool opened) { detail::LogOpen(path, OpenKind::SharedSize, FileAccess::Read, opened); };
    OpenFailure why = OpenFailure::None;
    const int fd = OpenRegular(path, O_RDONLY, why);
    if (fd < 0) {
        const int e = errno;
        log(false);
        if (why == OpenFailure::NotAFile) ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::NotAFile));
        if (why == OpenFailure::Held) ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::InUse));
        ThrowIoError(path, IoAction::Open, IoReason::System(e));
    }
    if (HeldForWriting(fd)) {
        close(fd);
        log(false);
        ThrowIoError(path, IoAction::Open, IoReason::Of(IoReason::Source::InUse));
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
