#pragma once

// Oracles for the fuzz harnesses: an image as plain data, and a reference
// loader, encoder and reload rule for BMP files, written from the file
// format and the component's documented behaviour rather than from its
// code, so that a harness can hold the component to exact results.

#include <cstdint>
#include <span>
#include <vector>

#include "bmp/headers.h"
#include "bmp/layout.h"
#include "image/bitmap_image.h"
#include "image/color_quad.h"
#include "support/scratch_files.h"

namespace korvexa::fuzz {

// Images above this many pixels are not fuzzed: one run must stay fast,
// and at depth 8 every saved pixel costs a scan of up to 256 table
// entries. The component itself accepts up to 2^28 pixels (1 GiB), which
// together with a reload or a duplicate would pass libFuzzer's default
// -rss_limit_mb of 2048; so harnesses skip (return early from) inputs whose
// header, read with ReadInfoHeaderFrom, would be accepted with more pixels
// than this. Headers refused for their size still run: they allocate
// nothing.
//
// 2^16 unless the environment variable KORVEXA_FUZZ_MAX_PIXELS gives
// another bound (at most 2^24): a run with 2^22 reaches the pixel stores
// large enough to be mapped from the kernel (1M pixels and more).
std::int64_t MaxFuzzPixels();

// What a BitmapImage holds, as plain data the oracles build and compare.
struct ImageModel {
    int depth = 24;
    int width = 1;
    int height = 1;
    std::int32_t ppmX = 0;  // resolution in pixels per metre, 0: unset
    std::int32_t ppmY = 0;
    std::vector<ColorQuad> table;   // 2^depth entries at depths 1, 4 and 8; empty otherwise
    std::vector<ColorQuad> pixels;  // row by row, top row first

    ColorQuad& At(int x, int y) { return pixels[Index(x, y)]; }
    const ColorQuad& At(int x, int y) const { return pixels[Index(x, y)]; }
    std::int64_t PixelCount() const { return std::int64_t{width} * height; }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
};

// A white image of the size and depth, with the standard table at depths
// 1, 4 and 8 (taken from the component, whose own tests pin it).
ImageModel WhiteImage(int depth, int width, int height);
// Everything the image holds, its resolution in pixels per metre as stored.
ImageModel Snapshot(const BitmapImage& image);
// Aborts with the first difference.
void ExpectSameImage(const ImageModel& actual, const ImageModel& expected, const char* what);
void ExpectSameBytes(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected, const char* what);

// The sixteen header fields at their fixed offsets (0 to 53). A field that
// the bytes do not cover in full keeps the value of a fresh record.
struct Headers {
    FileHeader file;
    InfoHeader info;
};
Headers HeadersFromBytes(std::span<const std::uint8_t> bytes);

// The loader's verdict on an information header, checked in the order the
// component documents; kNone when it is accepted.
LoadStatus ExpectedLoadStatus(const InfoHeader& info);
// Bytes of one stored row: width x depth bits, whole bytes, up to a
// multiple of 4.
std::int64_t RowSize(std::int64_t width, int depth);
// Whether a harness skips a file with this header (see MaxFuzzPixels).
bool TooLargeToFuzz(const InfoHeader& info);

enum class LoadOutcome {
    kNotBmp,   // the first two bytes are not "BM": false, the image untouched
    kRefused,  // false: one white pixel at depth 1
    kLoaded,   // true
};
struct ReferenceLoadResult {
    LoadOutcome outcome;
    ImageModel image;  // the image after LoadFromFile
};
// LoadFromFile on a file holding bytes, into an image that held before.
ReferenceLoadResult ReferenceLoad(std::span<const std::uint8_t> bytes, const ImageModel& before);

// The lowest index among the table entries nearest to colour (squared
// distance over Blue, Green and Red).
std::uint8_t ReferenceNearestIndex(const std::vector<ColorQuad>& table, ColorQuad colour);
// The file SaveToFile writes for the image, byte for byte.
Bytes ReferenceEncode(const ImageModel& image);
// What loading that file gives back: 32 bits keep all four bytes; 24 bits
// lose Reserved; 16 bits keep the upper five bits of each channel (green
// goes through six bits and loses one more on the way back); indexed
// pixels become the colour of their nearest table entry, that entry's
// Reserved byte included; an unset resolution comes back as 3780.
ImageModel ExpectedReload(const ImageModel& saved);

}  // namespace korvexa::fuzz
