#pragma once

#include <array>
#include <cstdint>

#include <span>

namespace korvexa {

// A BMP file as this component writes it and reads it:
//
//   offset  size            content
//   0       14              FileHeader
//   14      40              InfoHeader (a longer header's surplus lies in the gap)
//   54      4 * 2^depth     colour table, depths 1, 4, 8: Blue Green Red Reserved
//   54      12              bit-field masks, depth 16 with compression 3
//   ...                     gap, skipped
//   bfOffBits               pixel rows, bottom row first, each padded to 4 bytes
//
// Every integer is little-endian.

inline constexpr std::uint16_t kBmpFileType = 0x4D42;  // the bytes 'B' 'M'
inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;  // 54

inline constexpr std::uint32_t kCompressionNone = 0;
inline constexpr std::uint32_t kCompressionRle8 = 1;
inline constexpr std::uint32_t kCompressionRle4 = 2;
inline constexpr std::uint32_t kCompressionBitFields = 3;

// The 14-byte file header. Fields without a default start at 0.
struct FileHeader {
    std::uint16_t bfType = kBmpFileType;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;  // offset of the first pixel row

    void SwapByteOrder();
};

// The 40-byte information header. Fields without a default start at 0.
struct InfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // positive: rows stored bottom-up
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = kCompressionNone;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 3780;
    std::int32_t biYPelsPerMeter = 3780;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    void SwapByteOrder();
};

// The sixteen fields from the first bytes of a file, each little-endian at
// its fixed offset (0 to 53). A field that the bytes do not hold in full
// keeps the value it had, as a field whose read fell short at the end of a
// file would.
void ParseHeaders(std::span<const std::uint8_t> bytes, FileHeader& file, InfoHeader& info);

// The headers as the 54 bytes that begin a file.
std::array<std::uint8_t, kHeadersSize> SerializeHeaders(const FileHeader& file, const InfoHeader& info);

}  // namespace korvexa
