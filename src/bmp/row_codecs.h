#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvexa {

class BitmapImage;

// Where red, green and blue lie in a 16-bit pixel word. Each channel is
// (word & mask) >> shift, times 8, where shift moves the mask down to 31
// or less: 5-5-5 masks give shifts 10, 5, 0; 5-6-5 masks 11, 6, 0 (the
// upper five of six green bits).
struct BitFieldMasks {
    BitFieldMasks(std::uint16_t red, std::uint16_t green, std::uint16_t blue);

    std::uint16_t redMask, greenMask, blueMask;
    int redShift, greenShift, blueShift;
};

// Masks of a 16-bit file without bit fields (compression 0): 5-5-5.
inline BitFieldMasks DefaultMasks16() { return BitFieldMasks(0x7C00, 0x03E0, 0x001F); }
// The masks the saver writes: 5-6-5.
inline constexpr std::uint16_t kSaveRedMask = 0xF800;
inline constexpr std::uint16_t kSaveGreenMask = 0x07E0;
inline constexpr std::uint16_t kSaveBlueMask = 0x001F;

class PaletteMatcher;

// Rows moved together by the loader and the saver: 16 rows make one 64-byte
// cache line of pixels in each column; fewer when rows are long, so that a
// band stays near 1 MiB, and never more than the image has.
int RowsPerBand(std::size_t rowSize, int height);

// Band codecs of the loader and the saver, at the image's depth: count
// stored rows of rowSize bytes each, the first of them image row firstY,
// the next firstY - 1, and so on. rowSize is the full row size, so every
// row holds its pixels. Decoding sets every byte of the band's pixels
// (Reserved 0 where the file has no fourth byte); encoding writes the
// pixel bytes of each row and leaves its padding alone, indexed pixels as
// their nearest table entry.
void DecodeBand(BitmapImage& image, const std::uint8_t* rows, std::size_t rowSize, int firstY, int count,
                const BitFieldMasks& masks);
void EncodeBand(const BitmapImage& image, std::uint8_t* rows, std::size_t rowSize, int firstY, int count,
                PaletteMatcher& matcher);

// Decodes the whole 16-bit words of a row cut short by the end of the
// file, up to the width, into row y; returns how many pixels it set.
std::size_t DecodePartialRow16(BitmapImage& image, std::span<const std::uint8_t> row, int y,
                               const BitFieldMasks& masks);

}  // namespace korvexa
