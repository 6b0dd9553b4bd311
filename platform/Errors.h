// The platform's error classes. Every message names the file or the text at
// fault, so that an error box or a line on standard error says what failed.
// Messages are Russian, in Windows 1251 like every text of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace plat {

// Root of every error the platform layer raises.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be opened, created, read, written or measured.
class IoError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Another program holds the file exclusively; waiting may help.
class FileInUseError : public IoError {
public:
    using IoError::IoError;
};

// What was being done to a file when it failed.
enum class IoAction { Open, Create, Read, Write, Flush, Size };

// Why a file operation failed.
struct IoReason {
    enum class Source {
        Errno,        // code is an errno value (also an injected fault's)
        System,       // code is the system's own error: errno on POSIX, GetLastError() on Windows
        InUse,        // another program holds the file
        NotAFile,     // a directory or a device
        NotOpen,      // the object has no open file
        BeyondEnd,    // a write would leave a gap after the end of the file
    };
    Source source = Source::Errno;
    long code = 0;

    static IoReason Errno(int e) { return {Source::Errno, e}; }
    static IoReason System(long c) { return {Source::System, c}; }
    static IoReason Of(Source s) { return {s, 0}; }
};

// The one place where I/O error messages are made: the action, the file, the
// offset when there is one, and the reason in Russian.
std::string IoErrorMessage(const std::string& path, IoAction action, IoReason reason,
                           std::optional<std::uint64_t> offset = std::nullopt);
[[noreturn]] void ThrowIoError(const std::string& path, IoAction action, IoReason reason,
                               std::optional<std::uint64_t> offset = std::nullopt);

// The Russian text of an errno value; of a code of the system's own (the
// Windows half has its own table).
std::string ErrnoReasonText(int error);
std::string SystemReasonText(long code);

// Messages of the other errors, in Russian.
std::string InvalidDateMessage(const std::string& text);       // a date text
std::string InvalidDateMessage(int year, int month, int day);  // a date's parts
std::string FloatOverflowMessage(const std::string& number, std::size_t bytes);
std::string FieldOverflowMessage(const std::string& number, const std::string& field, unsigned width);
std::string NanOperationMessage();
std::string IntegerPartMessage(const std::string& number);

// A text or a year/month/day combination is no valid date.
class DateConversionError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// A floating-point value does not fit its storage format.
class OverflowError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// An invalid floating-point operation, e.g. a number whose integer part
// leaves the signed 64-bit range.
class InvalidOpError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

}  // namespace plat
