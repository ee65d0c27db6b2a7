#include "bmp/layout.h"

#include <algorithm>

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

LoadStatus CheckHeaders(const InfoHeader& info) {
    const std::uint32_t compression = info.biCompression;
    const int depth = info.biBitCount;
    if (compression == kCompressionRle8 || compression == kCompressionRle4) return LoadStatus::kCompressedRle;
    if (compression != kCompressionNone && compression != kCompressionBitFields) {
        return LoadStatus::kUnsupportedCompression;
    }
    if (compression == kCompressionBitFields && depth != 16) return LoadStatus::kBitFieldsNotAt16;
    switch (depth) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return LoadStatus::kUnsupportedDepth;
    }
    if (info.biWidth <= 0 || info.biHeight == 0) return LoadStatus::kInvalidDimensions;
    if (info.biHeight < 0) return LoadStatus::kTopDown;
    if (!CheckedPixelLayout(info.biWidth, info.biHeight, depth)) return LoadStatus::kTooLarge;
    return LoadStatus::kLoaded;
}

std::int64_t ColorTableOffset(const InfoHeader& info) {
    switch (info.biSize) {
        case 52: case 56: case 64: case 108: case 124: return kFileHeaderSize + std::int64_t{info.biSize};
        default: return kHeadersSize;
    }
}

std::int64_t BytesBeforePixels(std::uint32_t bfOffBits, std::int64_t position) {
    // The offset is read as a signed 32-bit value, so one of 2^31 or more
    // counts as negative; the difference itself is taken in 64 bits, where
    // it cannot overflow.
    const std::int64_t offset = static_cast<std::int32_t>(bfOffBits);
    return std::max<std::int64_t>(offset - position, 0);
}

}  // namespace korvexa
