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

// Decodes the whole 16-bit words that row holds, up to the width, into row
// y; returns how many pixels it set. The Reserved bytes keep their value.
// A row cut short by the end of the file thus still gives its whole words.
std::size_t DecodeRow16(BitmapImage& image, std::span<const std::uint8_t> row, int y, const BitFieldMasks& masks);

// Encodes row y as 5-6-5 words; false when row is too short.
bool EncodeRow565(const BitmapImage& image, std::span<std::uint8_t> row, int y);

}  // namespace korvexa
