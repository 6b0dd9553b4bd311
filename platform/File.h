// File handles for table and memo files.
//
// A handle is a signed 32-bit number: above 0 is an open file, 0 is "not open",
// a negative value is a failed open. Tables are opened for exclusive use: while
// one handle holds a file, every other exclusive open of it (from this process
// or another) fails, and so does the shared open of FileSizeShared.
//
// Reads report the number of bytes transferred: fewer than asked only at the
// end of the file. A read, write or flush that the system refuses raises
// IoError naming the file, the offset and the reason; a write either writes
// every byte or raises. A handle that is not open transfers nothing and
// touches no file. Tests make operations fail through FaultInjection.h.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using FileHandle = std::int32_t;

enum class FileAccess { Read, Write, ReadWrite };
enum class SeekOrigin { Begin, Current, End };

// Why an exclusive open failed.
enum class OpenFailure {
    None,
    Held,      // another opener holds the file: worth waiting for
    ReadOnly,  // the file may be read here but not written (file, share or disk)
    NotAFile,  // a directory, a fifo, a device: never opened, never waited for
    Other,     // missing, no access, or any other reason
};

// Opens an existing regular file for exclusive use. Returns a handle > 0, or
// -1 with why saying what kept it out. Never blocks: a fifo or a device is
// refused without waiting for a peer.
FileHandle FileOpenExclusive(const std::string& path, FileAccess access);
FileHandle FileOpenExclusive(const std::string& path, FileAccess access, OpenFailure& why);

// Sequential access at the handle's own file position.
std::int64_t FileRead(FileHandle h, void* buf, std::int64_t count);
std::int64_t FileWrite(FileHandle h, const void* buf, std::int64_t count);
// Returns the new position, or -1 (the position is then unchanged).
std::int64_t FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin);

// Positional access; the handle's own file position is not used or changed.
std::int64_t FileReadAt(FileHandle h, std::uint64_t offset, void* buf, std::int64_t count);
std::int64_t FileWriteAt(FileHandle h, std::uint64_t offset, const void* buf, std::int64_t count);

// The current size of the file behind an open handle, -1 on failure.
std::int64_t FileSizeOf(FileHandle h);

// Forces written data to the disk; raises IoError when that failed.
void FileFlush(FileHandle h);

// Closes a handle > 0; other values are ignored.
void FileClose(FileHandle h);

// The size of an existing regular file, taken through an open for reading
// that shares the file with other sharing openers (no write access needed).
// Fails with IoError naming the file for a missing file or one that is no
// regular file, and with FileInUseError (Errors.h, an IoError) for a file that
// somebody holds exclusively.
std::uint64_t FileSizeShared(const std::string& path);

// True only for an existing regular file; a directory counts as missing.
bool FileExists(const std::string& path);

// base + ext, where ext is an extension such as ".dbf". Tables come from
// systems that match names without regard to case: when base + ext does not
// exist but a file in the same directory differs from it only in the case of
// the extension, that file's path is returned. Otherwise base + ext.
std::string PathWithExtension(const std::string& base, const std::string& ext);
// As above; mayExist becomes false only when the lookup found no file of that
// name in any case of the extension (a link to nothing under the exact name
// is none), so that an open of it need not be tried. Where names match
// without regard to case anyway it is always true.
std::string PathWithExtension(const std::string& base, const std::string& ext, bool& mayExist);

}  // namespace plat
