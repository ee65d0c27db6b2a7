// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include <span>

#include "image/stored_form.h"

namespace korvexa {

// The records and constants of a BMP file's headers. The file's layout is
// drawn once, as the reader takes it, in reader.cpp; writer.h says which
// part of it the writer writes, and row_codecs.cpp draws the rows. Every
// integer is little-endian.

inline constexpr std::uint16_t kBmpFileType = 0x4D42;  // the bytes 'B' 'M'
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;  // 54
// The OS/2 1.x information header, and the shortest OS/2 2.x one.
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kOs2ShortHeaderSize = 16;
// The OS/2 2.x information header in full.
inline constexpr std::uint32_t kOs2HeaderSize = 64;
// The version 5 information header.
inline constexpr std::uint32_t kV5HeaderSize = 124;

inline constexpr std::uint32_t kCompressionNone = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitFields = 3;
inline constexpr std::uint32_t kCompressionJpeg = 4;  // OS/2 2.x: RLE24
inline constexpr std::uint32_t kCompressionPng = 5;
inline constexpr std::uint32_t kCompressionAlphaBitFields = 6;

// The 14-byte file header. Fields without a default start at 0.
struct FileHeader {
    std::uint16_t bfType = kBmpFileType;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;  // offset of the first pixel row

    // Reverses the bytes of every field in place (SwapBytes16, SwapBytes32).
    void SwapByteOrder();
};

// The 40-byte information header. Fields without a default start at 0.
struct InfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // positive: rows stored bottom-up; negative: top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = kCompressionNone;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 3780;
    std::int32_t biYPelsPerMeter = 3780;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    // Reverses the bytes of every field in place (SwapBytes16, SwapBytes32).
    void SwapByteOrder();
};

// The sixteen fields from the first bytes of a file, each little-endian at
// its fixed offset (0 to 53), whatever biSize says. A field that the bytes
// do not hold in full keeps the value it had, as a field whose read fell
// short at the end of a file would.
void ParseHeaders(std::span<const std::uint8_t> bytes, FileHeader& file, InfoHeader& info);

// The information header from its own bytes (file offset 14 on), parsed as
// size bytes: 12, the OS/2 1.x layout, whose width, height, planes and
// depth are 16 bits each (unsigned) after biSize; 16, the start of an OS/2
// 2.x header; else the 40 bytes every longer header begins with. The
// fields a short header lacks are 0: no compression, the resolution unset.
// A field the bytes do not hold in full keeps the value it had.
void ParseInfoHeader(std::span<const std::uint8_t> bytes, std::uint32_t size, InfoHeader& info);

// The headers as the 54 bytes that begin a file.
std::array<std::uint8_t, kHeadersSize> SerializeHeaders(const FileHeader& file, const InfoHeader& info);

// What a version 5 information header has after the 40 bytes of an
// InfoHeader, as this component writes it for 32-bit pixels with alpha,
// the way ImageMagick does: the red, green, blue and alpha masks, the sRGB
// colour space ("sRGB" as a little-endian tag) with no end points or
// gamma, the rendering intent for pictures (4), no colour profile.
std::array<std::uint8_t, kV5HeaderSize - kInfoHeaderSize> SerializeV5Extension(const ChannelMasks& masks);

}  // namespace korvexa
