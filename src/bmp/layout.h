#pragma once

#include <cstdint>
#include <optional>

#include "bmp/headers.h"
#include "bmp/load_result.h"

namespace korvexa {

// Every size that a file's header controls is computed here, in 64 bits,
// and refused when it leaves the bounds the component keeps.

struct PixelLayout {
    std::uint32_t rowSize;     // bytes of one stored row, padding included
    std::uint32_t pixelBytes;  // rowSize * height
};

// The stored row holds width * depth bits packed from its first byte, then
// zero bytes up to a multiple of 4: 4 bytes for a 24-bit row of width 1, 12
// for width 3, 20 for a 32-bit row of width 5, 4 for a 1-bit row of width
// 10. No layout for width * depth above 2^31 - 1, pixel data above
// 2^32 - 1 bytes, or more than 2^28 pixels. width and height are >= 1.
std::optional<PixelLayout> CheckedPixelLayout(std::int64_t width, std::int64_t height, int depth);

// The header checks, in the order the loader has always made them: what
// the information header says that keeps a file from loading, or kLoaded.
// (An information header shorter than 40 bytes is blamed by the reader,
// which knows it was read as 40.)
LoadStatus CheckHeaders(const InfoHeader& info);

// File offset of the colour table of an indexed file: right after the
// information header when its size is one that producers write (52, 56,
// 64, 108 or 124 bytes), else 54, after the 40 bytes that are read.
std::int64_t ColorTableOffset(const InfoHeader& info);

// The number of bytes from file offset `position` to bfOffBits, taken as
// the signed 32-bit offset the loader's arithmetic has always used; 0 when
// bfOffBits lies at or before position.
std::int64_t BytesBeforePixels(std::uint32_t bfOffBits, std::int64_t position);

}  // namespace korvexa
