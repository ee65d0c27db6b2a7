// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/color_quad.h"
#include "image/stored_form.h"

namespace korvexa {

class BitmapImage;
class PaletteMatcher;

// Where red, green and blue lie in a 16-bit pixel word. Each channel is
// the field (word & mask) >> shift, where shift moves the mask down to 31
// or less, lifted left until the mask's top bit is bit 4, times 8: 5-5-5
// masks give shifts 10, 5, 0; 5-6-5 masks 11, 6, 0 (the upper five of six
// green bits), no lift. A field of w < 5 bits at the bottom of the word
// is lifted by 5 - w, so its value v becomes v << (8 - w), as it does
// where the mask lies higher and the shift leaves it at the top (4-bit
// blue 0x000F and 4-bit red 0xF000 both give 15 as 240). A mask of 0
// gives 0.
struct BitFieldMasks {
    BitFieldMasks(std::uint16_t red, std::uint16_t green, std::uint16_t blue);

    // The colour of one word, Reserved 0.
    ColorQuad Decode(std::uint16_t word) const {
        const auto channel = [word](std::uint16_t mask, int shift, int lift) {
            return static_cast<std::uint8_t>((((word & mask) >> shift) << lift) * 8);  // at most 31 * 8
        };
        return {channel(blueMask, blueShift, blueLift), channel(greenMask, greenShift, greenLift),
                channel(redMask, redShift, redLift), 0};
    }

    std::uint16_t redMask, greenMask, blueMask;
    int redShift, greenShift, blueShift;
    int redLift, greenLift, blueLift;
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

// One channel of a 32-bit bit-field pixel: (word & mask) moved down to bit
// 0, then brought to 8 bits as the 16-bit path brings its 5-bit channels
// to 8: a narrower channel moves up to the top of the byte, its low bits 0
// (5 bits v give v * 8, 1 bit gives 0 or 128); a wider one keeps its upper
// 8 bits (10 bits v give v / 4). A mask of 0 gives 0. Encoding is the way
// back, exact for every value decoding gives.
class ChannelField {
public:
    explicit ChannelField(std::uint32_t mask);

    std::uint8_t Decode(std::uint32_t word) const {
        const std::uint32_t value = (word & mask_) >> shift_;
        return static_cast<std::uint8_t>(bits_ >= 8 ? value >> (bits_ - 8) : value << (8 - bits_));
    }
    std::uint32_t Encode(std::uint8_t value) const {
        const std::uint32_t field =
            bits_ >= 8 ? std::uint32_t{value} << (bits_ - 8) : std::uint32_t{value} >> (8 - bits_);
        return field << shift_ & mask_;
    }

private:
    std::uint32_t mask_;
    int shift_;  // the mask's lowest bit
    int bits_;   // its width, 0 to 32
};

// The rows of a 32-bit file with bit fields, and the canonical rows the
// codecs and the brightness take at 32 bits: Blue, Green, Red and alpha
// bytes, which are words under the masks 0x000000FF, 0x0000FF00,
// 0x00FF0000 and 0xFF000000 (ImageMagick's). Without an alpha mask the
// fourth byte is 0. The masks are checked (CheckMasks32): runs of bits,
// none overlapping.
class BitFields32 {
public:
    explicit BitFields32(const ChannelMasks& masks);

    // Stored words are canonical rows already: nothing to convert.
    bool IsCanonical() const { return canonical_; }
    // In place: whole stored words to canonical pixels.
    void ToCanonical(std::span<std::uint8_t> pixels) const;
    // Canonical pixels to stored words, from into to (which may be from).
    void FromCanonical(std::span<const std::uint8_t> from, std::uint8_t* to) const;

private:
    ChannelField red_, green_, blue_, alpha_;
    bool canonical_;
};

// Bytes that hold width pixels of depth bits (a stored row before its
// padding).
std::size_t PixelBytesOfRow(int width, int depth);

// How the stored pixels of a file become colours.
struct StoredPixelFormat {
    int depth;
    // Depths 1, 2, 4, 8: the colour of every index the depth can store
    // (2^depth entries).
    std::span<const ColorQuad> table;
    BitFieldMasks masks = DefaultMasks16();  // depth 16
    // 24 bits: keep each pixel's Reserved byte instead of setting it to 0.
    bool keepReserved = false;
};

// About what a band of stored rows may take in the loader and the saver.
constexpr std::size_t kBandBudgetBytes = std::size_t{1} << 20;

// Rows moved together by the loader and the saver: 16 rows make one 64-byte
// cache line of pixels in each column; fewer when rows are long, so that a
// band stays within kBandBudgetBytes, and never more than the image has.
int RowsPerBand(std::size_t rowSize, int height);

// Rows that pass together through the one-pass brightening, from the read
// that fills them through the transform to the write that empties them: a
// sixteenth of the file's rows, in 64 to 256 KiB, at least one row and at
// most all of them.
std::size_t RowsPerStreamBand(std::size_t rowSize, int height);

// Stored rows in the order a file holds them: count of them, the first
// image row firstY, the next firstY + step (step -1 for bottom-up files, 1
// for top-down ones), and so on.
struct BandRows {
    int firstY;
    int count;
    int step;
    int Y(int i) const { return firstY + i * step; }
};

// The row codecs: rows of rowSize bytes each (padding included), to or
// from the image, 32-bit ones canonical. Decoding sets every pixel of
// those rows. Encoding writes the pixel bytes of each row (indexed pixels
// as their nearest table entry, 16-bit pixels as 5-6-5) and leaves the
// padding alone.
void DecodeBand(BitmapImage& image, const StoredPixelFormat& format, const std::uint8_t* rows, std::size_t rowSize,
                BandRows band);
void EncodeBand(const BitmapImage& image, int depth, PaletteMatcher& matcher, std::uint8_t* rows,
                std::size_t rowSize, BandRows band);

// The stored row of width pixels all of colour, as EncodeBand writes it:
// its pixel bytes; the padding is left alone.
void EncodeRowOfColour(ColorQuad colour, int width, int depth, PaletteMatcher& matcher, std::uint8_t* row);

// Decodes the first pixels 16-bit pixels of a row into row y (the words of
// a row that the end of the file cut short).
void DecodePartialRow16(BitmapImage& image, const BitFieldMasks& masks, const std::uint8_t* row, int y,
                        std::size_t pixels);

}  // namespace korvexa
