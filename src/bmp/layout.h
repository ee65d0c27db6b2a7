// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "bmp/headers.h"
#include "bmp/load_result.h"
#include "image/stored_form.h"

namespace korvexa {

// Every size that a file's header controls is computed here, in 64 bits,
// and refused when it leaves the bounds the component keeps; and every
// check of what the headers say is made here.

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

// What the size of the information header (biSize) makes of a file.
enum class HeaderKind : std::uint8_t {
    kCore,      // 12 bytes, OS/2 1.x: 16-bit sizes, colour-table entries of 3 bytes
    kOs2Short,  // 16 bytes, the start of an OS/2 2.x header: no compression
    kOs2,       // 64 bytes, OS/2 2.x: compression 3 and 4 are Huffman 1-D and RLE24
    kInfo,      // 40 bytes
    kV2,        // 52 bytes: red, green and blue masks inside it
    kV3,        // 56 bytes: and an alpha mask
    kV4,        // 108 bytes
    kV5,        // 124 bytes
    kOther,     // any other size: its first 40 bytes are read as kInfo's
};
HeaderKind HeaderKindOf(std::uint32_t biSize);

// Bytes of the information header that the reader parses: 12 or 16 for the
// short OS/2 headers, else the 40 that every longer header begins with
// (the rest of a longer one lies before the colour table or in the gap).
std::uint32_t ParsedInfoHeaderSize(HeaderKind kind);

// How the pixel data is stored, from the compression field, the header
// kind and the depth.
enum class PixelCoding : std::uint8_t {
    kNone,
    kRle8,
    kRle4,
    kBitFields,       // compression 3: red, green and blue masks
    kAlphaBitFields,  // compression 6: the same and an alpha mask
    kJpeg,            // compression 4: a JPEG image inside
    kPng,             // compression 5: a PNG image inside
    kHuffman1D,       // OS/2 compression 3 at 1 bit
    kRle24,           // OS/2 compression 4 at 24 bits
    kUnknown,
};
PixelCoding PixelCodingOf(HeaderKind kind, const InfoHeader& info);

// The header checks, in this order: the coding (one the component does not
// read, or one that does not fit the depth), the depth, the dimensions
// (a negative height is a top-down file, a zero one invalid) and the
// sizes. The first one the information header fails, or kLoaded. (An
// OS/2 information header of another short size is blamed by the reader,
// which knows it was read as 40 bytes.)
LoadStatus CheckHeaders(HeaderKind kind, const InfoHeader& info);

// Whether 32-bit masks can be read and written again: each one a single
// run of bits (or 0, a channel the pixels do not carry), none sharing a
// bit with another. kLoaded or kInvalidMasks.
LoadStatus CheckMasks32(const ChannelMasks& masks);

// How many 32-bit masks stand at offset 54 (inside a longer information
// header, else right after the 40-byte one): 3 at 16 bits, 3 or 4 at 32
// (4 where the header or compression 6 gives an alpha mask); 0 when the
// pixels are not stored as bit fields.
int MaskCount(HeaderKind kind, const InfoHeader& info);

// File offset of the colour table of an indexed file: right after the
// information header for the OS/2 sizes and the sizes that Windows
// producers write (12, 16, 52, 56, 64, 108 or 124 bytes), else 54, after
// the 40 bytes that are read.
std::int64_t ColorTableOffset(HeaderKind kind, std::uint32_t biSize);
// Bytes of one colour-table entry: 3 (Blue, Green, Red) after an OS/2 1.x
// header, else 4 (Blue, Green, Red, Reserved).
int ColorTableEntrySize(HeaderKind kind);

// The number of bytes from file offset `position` to bfOffBits, taken as
// the signed 32-bit offset the loader's arithmetic has always used; 0 when
// bfOffBits lies at or before position.
std::int64_t BytesBeforePixels(std::uint32_t bfOffBits, std::int64_t position);

}  // namespace korvexa
