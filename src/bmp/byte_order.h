// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace korvexa {

// Every integer in a BMP file is little-endian. These helpers assemble and
// split values byte by byte, so they give the same result on any host.

inline std::uint16_t LoadLE16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t LoadLE32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

inline void StoreLE16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLE32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// A value with its bytes in reverse order, for a record that was filled
// with another byte order than the host's. Loading and saving never need
// it: they go through the helpers above.
inline std::uint16_t SwapBytes16(std::uint16_t value) { return static_cast<std::uint16_t>(value << 8 | value >> 8); }

inline std::uint32_t SwapBytes32(std::uint32_t value) {
    return value << 24 | (value & 0x0000FF00u) << 8 | (value & 0x00FF0000u) >> 8 | value >> 24;
}

}  // namespace korvexa
