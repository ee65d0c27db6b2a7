// Saving a BitmapImage as a BMP file of its own depth.
//
// Headers first, then the colour table (depths 1, 4, 8: always 2^depth
// entries) or the 5-6-5 bit-field masks (depth 16), then the rows, bottom
// row first, through one row buffer cleared once so that every row's
// padding is 0. Indexed rows store each pixel's nearest table entry.
//
// A failed save loses nothing: see platform::OutputFile for how an
// existing file is replaced or rewritten.

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "bmp/layout.h"
#include "bmp/palette_match.h"
#include "bmp/row_codecs.h"
#include "image/bitmap_image.h"
#include "image/integer_power.h"
#include "platform/output_file.h"

namespace korvexa {

bool BitmapImage::SaveToFile(const char* path) const noexcept {
    // A save that cannot have its memory is a failed save, like any other.
    try {
        return SaveUnguarded(path);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

bool BitmapImage::SaveUnguarded(const char* path) const {
    const int depth = colorDepth_;
    const std::optional<PixelLayout> layout = CheckedPixelLayout(width_, height_, depth);
    if (!layout) return false;  // the image model never holds such an image

    platform::OutputFile out = platform::OutputFile::Replacing(path);
    if (!out.IsOpen()) {
        errno = out.Error();
        return false;
    }

    const bool indexed = depth <= 8;
    const std::uint32_t tableBytes = indexed ? 4 * static_cast<std::uint32_t>(IntegerPower(2, depth))
                                   : depth == 16 ? 12
                                                 : 0;
    FileHeader fileHeader;
    fileHeader.bfOffBits = kHeadersSize + tableBytes;
    fileHeader.bfSize = fileHeader.bfOffBits + layout->pixelBytes;
    InfoHeader info;
    info.biSize = kInfoHeaderSize;
    info.biWidth = width_;
    info.biHeight = height_;
    info.biBitCount = static_cast<std::uint16_t>(depth);
    info.biCompression = depth == 16 ? kCompressionBitFields : kCompressionNone;
    info.biSizeImage = layout->pixelBytes;
    info.biXPelsPerMeter = horizontalPpm_ != 0 ? horizontalPpm_ : kDefaultPixelsPerMetre;
    info.biYPelsPerMeter = verticalPpm_ != 0 ? verticalPpm_ : kDefaultPixelsPerMetre;
    out.Write(SerializeHeaders(fileHeader, info));

    if (indexed) {
        std::vector<std::uint8_t> table(tableBytes);
        for (std::size_t i = 0; i < table.size() / 4; ++i) {
            const ColorQuad entry = palette_[i];
            table[4 * i + 0] = entry.Blue;
            table[4 * i + 1] = entry.Green;
            table[4 * i + 2] = entry.Red;
            table[4 * i + 3] = entry.Reserved;
        }
        out.Write(table);
    } else if (depth == 16) {
        // Each mask is a 32-bit field: the 16-bit mask, then a zero half.
        std::uint8_t masks[12] = {};
        StoreLE16(masks + 0, kSaveRedMask);
        StoreLE16(masks + 4, kSaveGreenMask);
        StoreLE16(masks + 8, kSaveBlueMask);
        out.Write(masks);
    }

    // The rows, bottom row first, a band at a time through one buffer that
    // is cleared once: the encoders leave the padding alone, so it stays 0.
    const std::size_t rowSize = layout->rowSize;
    const int bandRows = RowsPerBand(rowSize, height_);
    std::vector<std::uint8_t> band(rowSize * static_cast<std::size_t>(bandRows), 0);
    std::unique_ptr<PaletteMatcher> matcher = std::make_unique<PaletteMatcher>(Palette());
    for (int y = height_ - 1; y >= 0 && !out.Failed(); y -= bandRows) {
        const int count = std::min(bandRows, y + 1);
        EncodeBand(*this, band.data(), rowSize, y, count, *matcher);
        out.Write(std::span(band).first(rowSize * static_cast<std::size_t>(count)));
    }
    if (out.Commit()) return true;
    errno = out.Error();  // the reason, for callers that report it
    return false;
}

}  // namespace korvexa
