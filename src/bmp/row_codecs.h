#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/color_quad.h"

namespace korvexa {

class BitmapImage;
class PaletteMatcher;

// Where red, green and blue lie in a 16-bit pixel word. Each channel is
// (word & mask) >> shift, times 8, where shift moves the mask down to 31
// or less: 5-5-5 masks give shifts 10, 5, 0; 5-6-5 masks 11, 6, 0 (the
// upper five of six green bits).
struct BitFieldMasks {
    BitFieldMasks(std::uint16_t red, std::uint16_t green, std::uint16_t blue);

    // The colour of one word, Reserved 0.
    ColorQuad Decode(std::uint16_t word) const {
        const auto channel = [word](std::uint16_t mask, int shift) {
            return static_cast<std::uint8_t>(((word & mask) >> shift) * 8);  // at most 31 * 8
        };
        return {channel(blueMask, blueShift), channel(greenMask, greenShift), channel(redMask, redShift), 0};
    }

    std::uint16_t redMask, greenMask, blueMask;
    int redShift, greenShift, blueShift;
};

// Masks of a 16-bit file without bit fields (compression 0): 5-5-5.
inline BitFieldMasks DefaultMasks16() { return BitFieldMasks(0x7C00, 0x03E0, 0x001F); }
// The masks the saver writes: 5-6-5.
inline constexpr std::uint16_t kSaveRedMask = 0xF800;
inline constexpr std::uint16_t kSaveGreenMask = 0x07E0;
inline constexpr std::uint16_t kSaveBlueMask = 0x001F;

// The word the saver stores for a colour: 5-6-5, the upper bits of each
// channel.
inline std::uint16_t Encode565(ColorQuad colour) {
    return static_cast<std::uint16_t>((colour.Red >> 3) << 11 | (colour.Green >> 2) << 5 | colour.Blue >> 3);
}

// Bytes that hold width pixels of depth bits (a stored row before its
// padding).
std::size_t PixelBytesOfRow(int width, int depth);

// How the stored pixels of a file become colours.
struct StoredPixelFormat {
    int depth;
    // Depths 1, 4, 8: the colour of every index the depth can store
    // (2^depth entries).
    std::span<const ColorQuad> table;
    BitFieldMasks masks = DefaultMasks16();  // depth 16
    // 24 bits: keep each pixel's Reserved byte instead of setting it to 0.
    bool keepReserved = false;
};

// About what a band of stored rows may take: the loader, the saver and the
// one-pass brightening hold rows in buffers of this size.
constexpr std::size_t kBandBudgetBytes = std::size_t{1} << 20;

// Rows moved together by the loader and the saver: 16 rows make one 64-byte
// cache line of pixels in each column; fewer when rows are long, so that a
// band stays within kBandBudgetBytes, and never more than the image has.
int RowsPerBand(std::size_t rowSize, int height);

// The row codecs: count stored rows of rowSize bytes each (padding
// included), the first of them image row firstY, the next firstY - 1, and
// so on, to or from the image. Decoding sets every pixel of those rows.
// Encoding writes the pixel bytes of each row (indexed pixels as their
// nearest table entry, 16-bit pixels as 5-6-5) and leaves the padding
// alone.
void DecodeBand(BitmapImage& image, const StoredPixelFormat& format, const std::uint8_t* rows, std::size_t rowSize,
                int firstY, int count);
void EncodeBand(const BitmapImage& image, int depth, PaletteMatcher& matcher, std::uint8_t* rows,
                std::size_t rowSize, int firstY, int count);

// Decodes the first pixels 16-bit pixels of a row into row y (the words of
// a row that the end of the file cut short).
void DecodePartialRow16(BitmapImage& image, const BitFieldMasks& masks, const std::uint8_t* row, int y,
                        std::size_t pixels);

}  // namespace korvexa
