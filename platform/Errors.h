// The platform's error classes. Every message names the file or the text at
// fault, so that an error box or a line on standard error says what failed.
#pragma once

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
