// SPDX-License-Identifier: MIT
#include "bmp/layout.h"

#include <algorithm>
#include <bit>

#include "image/bitmap_image.h"

namespace korvexa {

std::optional<PixelLayout> CheckedPixelLayout(std::int64_t width, std::int64_t height, int depth) {
    const std::int64_t bits = width * depth;
    if (bits > INT32_MAX) return std::nullopt;
    // Whole bytes for the bits, then up to the next multiple of 4.
    const std::int64_t rowSize = (bits + 31) / 32 * 4;
    const std::int64_t pixelBytes = rowSize * height;
    if (pixelBytes > UINT32_MAX) return std::nullopt;
    if (width * height > BitmapImage::kMaxPixels) return std::nullopt;
    return PixelLayout{static_cast<std::uint32_t>(rowSize), static_cast<std::uint32_t>(pixelBytes)};
}

HeaderKind HeaderKindOf(std::uint32_t biSize) {
    switch (biSize) {
        case 12: return HeaderKind::kCore;
        case 16: return HeaderKind::kOs2Short;
        case 40: return HeaderKind::kInfo;
        case 52: return HeaderKind::kV2;
        case 56: return HeaderKind::kV3;
        case 64: return HeaderKind::kOs2;
        case 108: return HeaderKind::kV4;
        case 124: return HeaderKind::kV5;
        default: return HeaderKind::kOther;
    }
}

std::uint32_t ParsedInfoHeaderSize(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::kCore: return kCoreHeaderSize;
        case HeaderKind::kOs2Short: return kOs2ShortHeaderSize;
        default: return kInfoHeaderSize;
    }
}

PixelCoding PixelCodingOf(HeaderKind kind, const InfoHeader& info) {
    // OS/2 2.x gives two numbers other meanings than Windows does.
    const bool os2 = kind == HeaderKind::kOs2;
    switch (info.biCompression) {
        case kCompressionNone: return PixelCoding::kNone;
        case kCompressionRle8: return PixelCoding::kRle8;
        case kCompressionRle4: return PixelCoding::kRle4;
        case kCompressionBitFields:
            return os2 && info.biBitCount == 1 ? PixelCoding::kHuffman1D : PixelCoding::kBitFields;
        case kCompressionJpeg: return os2 && info.biBitCount == 24 ? PixelCoding::kRle24 : PixelCoding::kJpeg;
        case kCompressionPng: return PixelCoding::kPng;
        case kCompressionAlphaBitFields: return PixelCoding::kAlphaBitFields;
        default: return PixelCoding::kUnknown;
    }
}

namespace {

LoadStatus CheckCoding(PixelCoding coding, int depth) {
    switch (coding) {
        case PixelCoding::kNone: return LoadStatus::kLoaded;
        case PixelCoding::kRle8: return depth == 8 ? LoadStatus::kLoaded : LoadStatus::kRleAtWrongDepth;
        case PixelCoding::kRle4: return depth == 4 ? LoadStatus::kLoaded : LoadStatus::kRleAtWrongDepth;
        case PixelCoding::kBitFields:
        case PixelCoding::kAlphaBitFields:
            return depth == 16 || depth == 32 ? LoadStatus::kLoaded : LoadStatus::kBitFieldsAtWrongDepth;
        case PixelCoding::kJpeg: return LoadStatus::kEmbeddedJpeg;
        case PixelCoding::kPng: return LoadStatus::kEmbeddedPng;
        case PixelCoding::kHuffman1D: return LoadStatus::kHuffman1D;
        case PixelCoding::kRle24: return LoadStatus::kLoaded;  // at 24 bits, or it would be JPEG
        case PixelCoding::kUnknown: break;
    }
    return LoadStatus::kUnsupportedCompression;
}

}  // namespace

LoadStatus CheckHeaders(HeaderKind kind, const InfoHeader& info) {
    const int depth = info.biBitCount;
    if (const LoadStatus coding = CheckCoding(PixelCodingOf(kind, info), depth); coding != LoadStatus::kLoaded) {
        return coding;
    }
    switch (depth) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        case 64: return LoadStatus::kDepth64;
        default: return LoadStatus::kUnsupportedDepth;
    }
    if (info.biWidth <= 0 || info.biHeight == 0) return LoadStatus::kInvalidDimensions;
    // A negative height stores the rows top row first; its size is the same.
    const std::int64_t height = info.biHeight < 0 ? -std::int64_t{info.biHeight} : info.biHeight;
    if (!CheckedPixelLayout(info.biWidth, height, depth)) return LoadStatus::kTooLarge;
    return LoadStatus::kLoaded;
}

LoadStatus CheckMasks32(const ChannelMasks& masks) {
    // A run of bits plus its lowest bit carries into the bit above the run
    // and clears the whole run: nothing is left in common with the mask.
    const auto contiguous = [](std::uint32_t mask) { return (mask & (mask + (mask & (0u - mask)))) == 0; };
    const std::uint32_t all[] = {masks.red, masks.green, masks.blue, masks.alpha};
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : all) {
        if (!contiguous(mask) || (seen & mask) != 0) return LoadStatus::kInvalidMasks;
        seen |= mask;
    }
    return LoadStatus::kLoaded;
}

int MaskCount(HeaderKind kind, const InfoHeader& info) {
    const PixelCoding coding = PixelCodingOf(kind, info);
    if (coding != PixelCoding::kBitFields && coding != PixelCoding::kAlphaBitFields) return 0;
    // The 16-bit rows take red, green and blue alone.
    if (info.biBitCount != 32) return 3;
    const bool alphaInHeader = kind == HeaderKind::kV3 || kind == HeaderKind::kV4 || kind == HeaderKind::kV5;
    return coding == PixelCoding::kAlphaBitFields || alphaInHeader ? 4 : 3;
}

std::int64_t ColorTableOffset(HeaderKind kind, std::uint32_t biSize) {
    return kind == HeaderKind::kOther || kind == HeaderKind::kInfo ? kHeadersSize
                                                                   : kFileHeaderSize + std::int64_t{biSize};
}

int ColorTableEntrySize(HeaderKind kind) { return kind == HeaderKind::kCore ? 3 : 4; }

std::int64_t BytesBeforePixels(std::uint32_t bfOffBits, std::int64_t position) {
    // The offset is read as a signed 32-bit value, so one of 2^31 or more
    // counts as negative; the difference itself is taken in 64 bits, where
    // it cannot overflow.
    const std::int64_t offset = static_cast<std::int32_t>(bfOffBits);
    return std::max<std::int64_t>(offset - position, 0);
}

}  // namespace korvexa
