// Row codecs: one stored pixel row to or from one image row.
//
// A stored row holds the row's pixels from its first byte, left to right,
// with no gap between pixels, then zero padding up to a multiple of 4:
//
//   32 bits  B G R A | B G R A | ...          A: the Reserved byte
//   24 bits  B G R | B G R | ...
//   16 bits  lo hi | lo hi | ...              one little-endian word a pixel
//    8 bits  i0 | i1 | i2 | ...               colour-table indices
//    4 bits  i0 i1 | i2 i3 | ...              high nibble first
//    1 bit   i0 i1 i2 i3 i4 i5 i6 i7 | ...    most significant bit first
//
// Bits of the last byte beyond the width carry no pixel: decoders ignore
// them, encoders leave them 0. Each codec refuses (false, nothing changed)
// a row too short for the width and touches no byte beyond the pixels.

#include "bmp/row_codecs.h"

#include <algorithm>

#include "bmp/byte_order.h"
#include "image/bitmap_image.h"

namespace korvexa {
namespace {

// Bytes that hold width pixels of depth bits (the row before its padding).
std::size_t PixelBytes(int width, int depth) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8;
}

int ShiftForMask(std::uint16_t mask) {
    int shift = 0;
    while (mask > 31) {
        mask = static_cast<std::uint16_t>(mask >> 1);
        ++shift;
    }
    return shift;
}

}  // namespace

BitFieldMasks::BitFieldMasks(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
    : redMask(red), greenMask(green), blueMask(blue),
      redShift(ShiftForMask(red)), greenShift(ShiftForMask(green)), blueShift(ShiftForMask(blue)) {}

// --- True colour -------------------------------------------------------------

bool BitmapImage::DecodeRow32(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 32)) return false;
    const std::uint8_t* in = row.data();
    for (int x = 0; x < width_; ++x, in += 4) {
        Column(x)[static_cast<std::size_t>(y)] = ColorQuad{in[0], in[1], in[2], in[3]};
    }
    return true;
}

bool BitmapImage::DecodeRow24(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 24)) return false;
    const std::uint8_t* in = row.data();
    for (int x = 0; x < width_; ++x, in += 3) {
        ColorQuad& pixel = Column(x)[static_cast<std::size_t>(y)];
        pixel.Blue = in[0];
        pixel.Green = in[1];
        pixel.Red = in[2];  // Reserved keeps its value
    }
    return true;
}

bool BitmapImage::EncodeRow32(std::span<std::uint8_t> row, int y) const {
    if (row.size() < PixelBytes(width_, 32)) return false;
    std::uint8_t* out = row.data();
    for (int x = 0; x < width_; ++x, out += 4) {
        const ColorQuad pixel = Column(x)[static_cast<std::size_t>(y)];
        out[0] = pixel.Blue;
        out[1] = pixel.Green;
        out[2] = pixel.Red;
        out[3] = pixel.Reserved;
    }
    return true;
}

bool BitmapImage::EncodeRow24(std::span<std::uint8_t> row, int y) const {
    if (row.size() < PixelBytes(width_, 24)) return false;
    std::uint8_t* out = row.data();
    for (int x = 0; x < width_; ++x, out += 3) {
        const ColorQuad pixel = Column(x)[static_cast<std::size_t>(y)];
        out[0] = pixel.Blue;
        out[1] = pixel.Green;
        out[2] = pixel.Red;
    }
    return true;
}

// --- 16 bits -------------------------------------------------------------------

std::size_t DecodeRow16(BitmapImage& image, std::span<const std::uint8_t> row, int y, const BitFieldMasks& masks) {
    const std::size_t count = std::min(static_cast<std::size_t>(image.Width()), row.size() / 2);
    const auto channel = [](std::uint16_t word, std::uint16_t mask, int shift) {
        // The shifted mask is at most 31, so the value is at most 248.
        return static_cast<std::uint8_t>(((word & mask) >> shift) * 8);
    };
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint16_t word = LoadLE16(row.data() + 2 * x);
        ColorQuad& pixel = image.Column(static_cast<int>(x))[static_cast<std::size_t>(y)];
        pixel.Red = channel(word, masks.redMask, masks.redShift);
        pixel.Green = channel(word, masks.greenMask, masks.greenShift);
        pixel.Blue = channel(word, masks.blueMask, masks.blueShift);  // Reserved keeps its value
    }
    return count;
}

bool EncodeRow565(const BitmapImage& image, std::span<std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(image.Width(), 16)) return false;
    for (int x = 0; x < image.Width(); ++x) {
        const ColorQuad pixel = image.Column(x)[static_cast<std::size_t>(y)];
        const auto word = static_cast<std::uint16_t>((pixel.Red >> 3) << 11 | (pixel.Green >> 2) << 5 | pixel.Blue >> 3);
        StoreLE16(row.data() + 2 * static_cast<std::size_t>(x), word);
    }
    return true;
}

// --- Indexed colour --------------------------------------------------------------

bool BitmapImage::DecodeRow8(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 8)) return false;
    for (int x = 0; x < width_; ++x) {
        PixelAt(x, y) = PaletteColor(row[static_cast<std::size_t>(x)]);
    }
    return true;
}

bool BitmapImage::DecodeRow4(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 4)) return false;
    for (int x = 0; x < width_; ++x) {
        const std::uint8_t byte = row[static_cast<std::size_t>(x) / 2];
        PixelAt(x, y) = PaletteColor(x % 2 == 0 ? byte >> 4 : byte & 0x0F);
    }
    return true;
}

bool BitmapImage::DecodeRow1(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 1)) return false;
    for (int x = 0; x < width_; ++x) {
        const std::uint8_t byte = row[static_cast<std::size_t>(x) / 8];
        const int shift = 7 - x % 8;
        PixelAt(x, y) = PaletteColor((byte >> shift) & 1);
    }
    return true;
}

bool BitmapImage::EncodeRow8(std::span<std::uint8_t> row, int y) const {
    if (row.size() < PixelBytes(width_, 8)) return false;
    for (int x = 0; x < width_; ++x) {
        row[static_cast<std::size_t>(x)] = NearestPaletteIndex(Column(x)[static_cast<std::size_t>(y)]);
    }
    return true;
}

bool BitmapImage::EncodeRow4(std::span<std::uint8_t> row, int y) const {
    const std::size_t bytes = PixelBytes(width_, 4);
    if (row.size() < bytes) return false;
    std::fill_n(row.begin(), bytes, std::uint8_t{0});
    for (int x = 0; x < width_; ++x) {
        const int index = NearestPaletteIndex(Column(x)[static_cast<std::size_t>(y)]);
        // Each byte is the sum of index * weight (16, then 1), kept to 8 bits.
        std::uint8_t& byte = row[static_cast<std::size_t>(x) / 2];
        byte = static_cast<std::uint8_t>(byte + (x % 2 == 0 ? 16 : 1) * index);
    }
    return true;
}

bool BitmapImage::EncodeRow1(std::span<std::uint8_t> row, int y) const {
    const std::size_t bytes = PixelBytes(width_, 1);
    if (row.size() < bytes) return false;
    std::fill_n(row.begin(), bytes, std::uint8_t{0});
    for (int x = 0; x < width_; ++x) {
        const int index = NearestPaletteIndex(Column(x)[static_cast<std::size_t>(y)]);
        // Each byte is the sum of index * weight (128 down to 1), kept to 8 bits.
        std::uint8_t& byte = row[static_cast<std::size_t>(x) / 8];
        byte = static_cast<std::uint8_t>(byte + (128 >> (x % 8)) * index);
    }
    return true;
}

std::uint8_t BitmapImage::NearestPaletteIndex(ColorQuad colour) const {
    const int n = PaletteSize();
    int best = 999999;  // above the largest distance, 3 * 255^2
    std::uint8_t result = 0;
    for (int i = 0; i < n; ++i) {
        const ColorQuad entry = PaletteColor(i);
        const int blue = entry.Blue - colour.Blue;
        const int green = entry.Green - colour.Green;
        const int red = entry.Red - colour.Red;
        const int distance = blue * blue + green * green + red * red;
        if (distance < best) {
            best = distance;
            result = static_cast<std::uint8_t>(i);
        }
        if (best == 0) break;  // an exact match ends the search
    }
    return result;
}

}  // namespace korvexa
