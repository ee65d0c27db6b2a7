// SPDX-License-Identifier: MIT
// BitmapImage's row codecs: one stored row at a time, for code that moves
// rows itself. Each is the band codec of row_codecs.cpp on a band of one
// row, after the checks that a caller's row and row number need (the
// loader and the saver size their rows from the headers and need none).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/row_codecs.h"
#include "image/bitmap_image.h"
#include "image/palette_match.h"

namespace korvexa {
namespace {

// Whether count bytes hold the width pixels of a row of depth bits, and y
// is a row of the image.
bool IsRowOf(const BitmapImage& image, const void* bytes, std::int32_t count, int y, int depth) {
    return bytes != nullptr && count >= 0 && y >= 0 && y < image.Height() &&
           PixelBytesOfRow(image.Width(), depth) <= static_cast<std::size_t>(count);
}

BandRows RowY(int y) { return {y, 1, 1}; }

bool DecodeRow(BitmapImage& image, const StoredPixelFormat& format, const std::uint8_t* bytes, std::int32_t count,
               int y) {
    if (!IsRowOf(image, bytes, count, y, format.depth)) return false;
    DecodeBand(image, format, bytes, static_cast<std::size_t>(count), RowY(y));
    return true;
}

// An index takes PaletteColor's colour: the table's entry, white past it.
bool DecodeIndexedRow(BitmapImage& image, const std::uint8_t* bytes, std::int32_t count, int y, int depth) {
    std::array<ColorQuad, 256> table;
    const std::size_t entries = std::size_t{1} << depth;
    for (std::size_t i = 0; i < entries; ++i) table[i] = image.PaletteColor(static_cast<int>(i));
    return DecodeRow(image, StoredPixelFormat{depth, std::span(table).first(entries)}, bytes, count, y);
}

bool EncodeRow(const BitmapImage& image, int depth, std::uint8_t* buffer, std::int32_t size, int y) {
    if (!IsRowOf(image, buffer, size, y, depth)) return false;
    // An index wider than the row's bits would spill into the next pixel.
    if (depth <= 8 && image.Palette().size() > (std::size_t{1} << depth)) return false;
    // Gives NearestPaletteIndex's answer for every pixel.
    PaletteMatcher matcher(image.Palette());
    EncodeBand(image, depth, matcher, buffer, static_cast<std::size_t>(size), RowY(y));
    return true;
}

}  // namespace

bool BitmapImage::DecodeRow32(const std::uint8_t* bytes, std::int32_t count, int y) {
    return DecodeRow(*this, StoredPixelFormat{32, {}}, bytes, count, y);
}

bool BitmapImage::DecodeRow24(const std::uint8_t* bytes, std::int32_t count, int y) {
    StoredPixelFormat format{24, {}};
    format.keepReserved = true;
    return DecodeRow(*this, format, bytes, count, y);
}

bool BitmapImage::DecodeRow8(const std::uint8_t* bytes, std::int32_t count, int y) {
    return DecodeIndexedRow(*this, bytes, count, y, 8);
}

bool BitmapImage::DecodeRow4(const std::uint8_t* bytes, std::int32_t count, int y) {
    return DecodeIndexedRow(*this, bytes, count, y, 4);
}

bool BitmapImage::DecodeRow1(const std::uint8_t* bytes, std::int32_t count, int y) {
    return DecodeIndexedRow(*this, bytes, count, y, 1);
}

bool BitmapImage::EncodeRow32(std::uint8_t* buffer, std::int32_t size, int y) const {
    return EncodeRow(*this, 32, buffer, size, y);
}

bool BitmapImage::EncodeRow24(std::uint8_t* buffer, std::int32_t size, int y) const {
    return EncodeRow(*this, 24, buffer, size, y);
}

bool BitmapImage::EncodeRow8(std::uint8_t* buffer, std::int32_t size, int y) const {
    return EncodeRow(*this, 8, buffer, size, y);
}

bool BitmapImage::EncodeRow4(std::uint8_t* buffer, std::int32_t size, int y) const {
    return EncodeRow(*this, 4, buffer, size, y);
}

bool BitmapImage::EncodeRow1(std::uint8_t* buffer, std::int32_t size, int y) const {
    return EncodeRow(*this, 1, buffer, size, y);
}

}  // namespace korvexa
