// SPDX-License-Identifier: MIT
// Loading a BMP file into a BitmapImage: one consumer of the reader.
//
// The image takes the file's depth, size, resolution, colour table and
// stored form (orientation, alpha masks), and each row's pixels as the
// reader hands the rows out, in the file's order. A file that ends early
// still loads: rows that did not arrive stay white. A read that fails is
// no end of the file: the load fails. A refused file leaves the image as
// the load's result says: untouched when it is not a BMP file, else one
// white pixel at depth 1 in the plain form.

#include "bmp/loader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bmp/reader.h"
#include "bmp/row_codecs.h"
#include "image/bitmap_image.h"
#include "platform/input_file.h"
#include "platform/recovered_input.h"

namespace korvexa {
namespace {

// One white pixel at depth 1: what a file that cannot be opened, and
// every refusal after the first two bytes, leaves.
LoadResult Refuse(BitmapImage& image, LoadResult result) {
    image.SetDimensions(1, 1);
    image.SetColorDepth(1);
    image.SetForm(StoredForm());
    return result;
}

// Whatever did not arrive is white: row y, less its first partialPixels
// pixels, and every row after it in the file's order (those above it in a
// bottom-up file, below it in a top-down one).
void WhitenMissingRows(BitmapImage& image, int y, int step, std::size_t partialPixels) {
    const auto cut = static_cast<std::ptrdiff_t>(y);
    for (int x = 0; x < image.Width(); ++x) {
        const std::span<ColorQuad> column = image.Column(x);
        if (step < 0) {
            std::fill(column.begin(), column.begin() + cut, kWhite);
        } else {
            std::fill(column.begin() + cut + 1, column.end(), kWhite);
        }
        if (static_cast<std::size_t>(x) >= partialPixels) column[static_cast<std::size_t>(y)] = kWhite;
    }
}

LoadResult LoadAcceptedFile(BmpReader& reader, BitmapImage& image) {
    // The band buffer. It is not cleared: only the bytes that arrive are
    // decoded, and its pages cost nothing until data lands there.
    const std::size_t rowSize = reader.RowSize();
    const int bandRows = RowsPerBand(rowSize, reader.Height());
    const std::unique_ptr<std::uint8_t[]> band(new (std::nothrow)
                                                   std::uint8_t[rowSize * static_cast<std::size_t>(bandRows)]);
    image.SetColorDepth(reader.Depth());
    // Every pixel gets its colour below: the file's or, where the file
    // ends early, white.
    if (!band || !image.SetDimensionsForOverwrite(reader.Width(), reader.Height())) {
        return Refuse(image, {LoadStatus::kOutOfMemory});
    }
    image.SetForm(reader.Form());
    reader.ReadUpToRows();
    const std::span<const ColorQuad> table = reader.ColorTable();
    for (std::size_t i = 0; i < table.size(); ++i) image.SetPaletteColor(static_cast<int>(i), table[i]);
    const StoredPixelFormat format{reader.Depth(), table, reader.Masks()};

    const std::span<std::uint8_t> buffer(band.get(), rowSize * static_cast<std::size_t>(bandRows));
    for (;;) {
        const RowBand rows = reader.ReadBand(buffer);
        if (rows.fileEnded && reader.ReadError() != 0) {
            return Refuse(image, {LoadStatus::kReadError, reader.ReadError()});
        }
        DecodeBand(image, format, buffer.data(), rowSize, rows.Rows());
        if (rows.fileEnded) {
            const int cutRow = rows.CutY();
            DecodePartialRow16(image, format.masks, buffer.data() + static_cast<std::size_t>(rows.rows) * rowSize,
                               cutRow, rows.partialPixels);
            WhitenMissingRows(image, cutRow, rows.step, rows.partialPixels);
            break;
        }
        if (reader.RowsToCome() == 0) break;
    }
    return {LoadStatus::kLoaded};
}

}  // namespace

LoadResult LoadBmp(platform::ByteSource& source, BitmapImage& image) noexcept {
    try {
        BmpReader reader(source);
        const LoadResult headers = reader.ReadHeaders();
        // Not a BMP file: the image keeps its picture.
        if (headers.status == LoadStatus::kNotBmp) return headers;
        // The resolution is taken once all the header bytes are there,
        // before the checks, so a refused file leaves its own.
        if (headers.status != LoadStatus::kHeadersCutShort && headers.status != LoadStatus::kReadError) {
            image.SetPixelsPerMetre(reader.Info().biXPelsPerMeter, reader.Info().biYPelsPerMeter);
        }
        if (!headers.Loaded()) return Refuse(image, headers);
        return LoadAcceptedFile(reader, image);
    } catch (const std::bad_alloc&) {
        return Refuse(image, {LoadStatus::kOutOfMemory});
    }
}

LoadResult LoadBmpFile(const platform::NativePath& path, BitmapImage& image) noexcept {
    platform::InputFile file = platform::OpenRecoveredInput(path);
    if (!file.IsOpen()) return Refuse(image, {LoadStatus::kCannotOpen, file.Error()});
    return LoadBmp(file, image);
}

}  // namespace korvexa
