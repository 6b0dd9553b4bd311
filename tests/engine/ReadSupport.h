// Shared helpers of the engine's reading tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Clock.h"
#include "platform/File.h"

namespace readsupport {

// Header bytes 1-3 as WriteHeader stamps them today.
inline std::string TodayStamp() {
    const plat::Ymd t = plat::Today();
    return std::string{static_cast<char>(t.year % 100), static_cast<char>(t.month), static_cast<char>(t.day)};
}

inline std::string Bytes(const std::uint8_t* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The whole content of a file that a table object holds open, read through
// the object's own handle (FHandle or FMemoHandle). A second open of the file
// would fail on Windows while the table holds it exclusively.
inline std::string HeldFileBytes(plat::FileHandle h) {
    const std::int64_t size = plat::FileSizeOf(h);
    if (size < 0) throw std::runtime_error("no open file behind handle " + std::to_string(h));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (plat::FileReadAt(h, 0, bytes.data(), size) != size)
        throw std::runtime_error("cannot read the file behind handle " + std::to_string(h));
    return bytes;
}

}  // namespace readsupport
