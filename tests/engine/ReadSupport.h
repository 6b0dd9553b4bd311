// Shared helpers of the engine's reading tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace readsupport {

// Header bytes 1-3 as WriteHeader stamps them today.
inline std::string TodayStamp() {
    const plat::Ymd t = plat::Today();
    return std::string{static_cast<char>(t.year % 100), static_cast<char>(t.month), static_cast<char>(t.day)};
}

inline std::string Bytes(const std::uint8_t* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace readsupport
