// Little-endian loads and stores. Every multi-byte integer of the table and
// memo files goes through these.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace dbf {

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The low n bytes (0..8) as an unsigned number.
inline std::uint64_t LoadUN(const std::uint8_t* p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = n; i > 0; --i) v = (v << 8) | p[i - 1];
    return v;
}
inline std::uint64_t LoadU64(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {  // one load
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return LoadUN(p, 8);
}

inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The low n bytes (0..8) of v.
inline void StoreUN(std::uint8_t* p, std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreU64(std::uint8_t* p, std::uint64_t v) { StoreUN(p, v, 8); }

}  // namespace dbf
