// Loading a BMP file into a BitmapImage.
//
// The loader reads the two headers field by field, refuses what it does
// not support (see CheckHeaders), takes the file's depth, size and
// resolution, reads the colour table (depths 1, 4, 8) or the bit-field
// masks (depth 16), skips the gap up to bfOffBits and decodes the rows,
// bottom row first. A file that ends early still loads: rows that did not
// arrive in full stay white. The stream is never repositioned.

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "bmp/byte_order.h"
#include "bmp/checked_read.h"
#include "bmp/headers.h"
#include "bmp/layout.h"
#include "bmp/row_codecs.h"
#include "image/bitmap_image.h"
#include "image/integer_power.h"
#include "platform/input_file.h"

namespace korvexa {
namespace {

using platform::InputFile;

// Reads and drops count bytes through a small fixed buffer, so that a
// header field claiming a huge gap costs no memory. Stops at the end of
// the file, as one read of count bytes would.
void SkipBytes(InputFile& file, std::int64_t count) {
    if (count <= 0 || file.AtEnd()) return;
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, scratch.size()));
        if (file.Read(scratch.data(), 1, chunk) < chunk) return;
        count -= static_cast<std::int64_t>(chunk);
    }
}

// A mask field of a bit-field file: a 32-bit value of which the low 16
// bits are used. A half that does not arrive is left as it was, so a mask
// whose low half is cut short by the end of the file keeps its default.
void ReadMask(InputFile& file, std::uint16_t& mask) {
    std::uint8_t bytes[2];
    if (CheckedRead(bytes, 2, 1, file)) mask = LoadLE16(bytes);
    CheckedRead(bytes, 2, 1, file);  // the high half, unused
}

}  // namespace

bool BitmapImage::LoadFromFile(const char* path) {
    InputFile file = InputFile::Open(path);
    if (!file.IsOpen()) {
        SetColorDepth(1);
        SetDimensions(1, 1);
        return false;
    }
    // A refused header leaves one white pixel at depth 1.
    const auto headerFailure = [this] {
        SetDimensions(1, 1);
        SetColorDepth(1);
        return false;
    };

    FileHeader fileHeader;
    bool complete = ReadFileTypeField(file, fileHeader);
    // Not a BMP file: the image keeps its picture. (An empty file leaves the
    // type at its default and ends below as a header failure.)
    if (fileHeader.bfType != kBmpFileType) return false;
    complete = ReadFileHeaderAfterType(file, fileHeader) && complete;
    InfoHeader info;
    complete = ReadInfoHeaderFields(file, info) && complete;
    if (!complete) return headerFailure();

    horizontalPpm_ = info.biXPelsPerMeter;
    verticalPpm_ = info.biYPelsPerMeter;
    if (CheckHeaders(info) != HeaderProblem::kNone) return headerFailure();
    const int depth = info.biBitCount;
    const PixelLayout layout = *CheckedPixelLayout(info.biWidth, info.biHeight, depth);
    // The band buffer for the rows. It is not cleared: only the bytes that
    // arrive are decoded, and its pages cost nothing until data lands there.
    const std::size_t rowSize = layout.rowSize;
    const int bandRows = RowsPerBand(rowSize, info.biHeight);
    const std::unique_ptr<std::uint8_t[]> band(new (std::nothrow) std::uint8_t[rowSize * static_cast<std::size_t>(bandRows)]);
    if (!band) return headerFailure();
    SetColorDepth(depth);
    // Every pixel is given its colour below: the file's or, where the file
    // ends early, white.
    if (!ReplacePixels(info.biWidth, info.biHeight)) return headerFailure();

    // Bit-field masks (16 bits) or the colour table (1, 4, 8 bits), then
    // the gap up to bfOffBits.
    BitFieldMasks masks = DefaultMasks16();
    std::int64_t position = kHeadersSize;
    if (depth == 16 && info.biCompression == kCompressionBitFields) {
        // Three 32-bit masks at offset 54, red, green, blue, also when they
        // lie inside a longer information header.
        std::uint16_t red = masks.redMask, green = masks.greenMask, blue = masks.blueMask;
        ReadMask(file, red);
        ReadMask(file, green);
        ReadMask(file, blue);
        masks = BitFieldMasks(red, green, blue);
        position += 12;
    } else if (depth <= 8) {
        // A longer information header of a size that producers write puts
        // the colour table after itself: skip its surplus, at most up to
        // the pixel rows. Any other size reads the table from offset 54.
        const std::int64_t tableOffset = ColorTableOffset(info);
        SkipBytes(file, std::min(tableOffset - kHeadersSize, BytesBeforePixels(fileHeader.bfOffBits, kHeadersSize)));
        position = static_cast<std::int64_t>(file.Position());
        // The table holds as many entries as fit before bfOffBits, at most
        // 2^depth; the rest of the image's table is white. Entries that the
        // file does not deliver keep their standard colours.
        const std::int64_t tableSize = IntegerPower(2, depth);
        const std::int64_t entries = std::min(BytesBeforePixels(fileHeader.bfOffBits, position) / 4, tableSize);
        for (std::int64_t i = 0; i < entries; ++i) {
            std::uint8_t bytes[4];
            if (CheckedRead(bytes, 4, 1, file)) {
                palette_[static_cast<std::size_t>(i)] = ColorQuad{bytes[0], bytes[1], bytes[2], bytes[3]};
            }
        }
        for (std::int64_t i = entries; i < PaletteSize(); ++i) SetPaletteColor(static_cast<int>(i), kWhite);
        // The gap counts a full table even when the file holds fewer
        // entries: the rows of such a file follow its last entry.
        position += 4 * tableSize;
    }
    SkipBytes(file, BytesBeforePixels(fileHeader.bfOffBits, position));

    // The rows, bottom row first, a band at a time.
    int y = height_ - 1;  // the next row to arrive
    std::size_t partialPixels = 0;  // pixels of row y that arrived after all
    while (y >= 0) {
        const int wanted = std::min(bandRows, y + 1);
        const std::size_t arrived = file.Read(band.get(), 1, rowSize * static_cast<std::size_t>(wanted));
        const int whole = static_cast<int>(arrived / rowSize);
        DecodeBand(*this, band.get(), rowSize, y, whole, masks);
        y -= whole;
        if (whole < wanted) {
            // The file ended inside row y. A 16-bit row still gives the
            // pixels whose words arrived in full, as 16-bit files are read
            // word by word; other rows are used whole or not at all.
            if (depth == 16) {
                const std::span<const std::uint8_t> rest(band.get() + static_cast<std::size_t>(whole) * rowSize,
                                                         arrived % rowSize);
                partialPixels = DecodePartialRow16(*this, rest, y, masks);
            }
            break;
        }
    }
    // Whatever did not arrive is white: rows 0 to y, less the pixels of
    // row y that a partial 16-bit row gave.
    if (y >= 0) {
        for (int x = 0; x < width_; ++x) {
            const std::span<ColorQuad> column = Column(x);
            std::fill_n(column.begin(), y, kWhite);
            if (static_cast<std::size_t>(x) >= partialPixels) column[static_cast<std::size_t>(y)] = kWhite;
        }
    }
    return true;
}

}  // namespace korvexa
