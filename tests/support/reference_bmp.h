// SPDX-License-Identifier: MIT
#pragma once

// The reference model of BMP files that the tests and the fuzz harnesses
// share: an image as plain data, and a reference loader, encoder and reload
// rule, written from the file format and the component's documented
// behaviour rather than from its code, so that both can hold the component
// to exact results. Nothing here reports a failure: comparisons return
// their first difference as text, for a test or a harness to judge.

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "bmp/headers.h"
#include "bmp/load_result.h"
#include "image/bitmap_image.h"
#include "image/color_quad.h"

namespace korvexa::test {

using Bytes = std::vector<std::uint8_t>;

// Everything observable about a BitmapImage, as plain data: what the
// oracles build, and the before/after snapshot of every test.
struct ImageModel {
    int depth = 24;
    int width = 1;
    int height = 1;
    std::int32_t ppmX = 0;  // resolution in pixels per metre as stored, 0: unset
    std::int32_t ppmY = 0;
    // 2^depth entries at depths 1, 2, 4 and 8, else none (a snapshot
    // records PaletteColor(0) there when it does not read as white).
    std::vector<ColorQuad> table;
    std::vector<ColorQuad> pixels;  // row by row, top row first
    // How a save stores the rows: top row first, and at 32 bits the red,
    // green, blue and alpha masks of pixels with alpha (all 0: none).
    bool topDown = false;
    std::array<std::uint32_t, 4> alphaMasks{};

    ColorQuad& At(int x, int y) { return pixels[Index(x, y)]; }
    const ColorQuad& At(int x, int y) const { return pixels[Index(x, y)]; }
    std::int64_t PixelCount() const { return std::int64_t{width} * height; }
    friend bool operator==(const ImageModel& a, const ImageModel& b) {
        return a.depth == b.depth && a.width == b.width && a.height == b.height && a.ppmX == b.ppmX &&
               a.ppmY == b.ppmY && SameColours(a.table, b.table) && SameColours(a.pixels, b.pixels) &&
               a.topDown == b.topDown && a.alphaMasks == b.alphaMasks;
    }

private:
    // ColorQuads are four bytes without padding: equal lists are equal bytes.
    static bool SameColours(const std::vector<ColorQuad>& a, const std::vector<ColorQuad>& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(ColorQuad)) == 0);
    }
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
};

// A white image of the size and depth, with the standard table at depths
// 1, 2, 4 and 8 (taken from the component, whose own tests pin it).
ImageModel WhiteImage(int depth, int width, int height);
// What every refusal after the file opened leaves: one white pixel at depth
// 1 with the standard table, at the resolution given.
ImageModel RefusedImage(std::int32_t ppmX, std::int32_t ppmY);
// Everything the image holds, its resolution in pixels per metre as stored.
ImageModel Snapshot(const BitmapImage& image);

// The first difference between two images or two byte strings, as one line
// ("pixel (2, 0) is ...; expected ..."); empty when they are equal.
std::string FirstDifference(const ImageModel& actual, const ImageModel& expected);
std::string FirstDifference(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected);
// How GoogleTest shows an image: its depth, size and resolution.
void PrintTo(const ImageModel& image, std::ostream* out);

// The sixteen header fields at their fixed offsets (0 to 53). A field that
// the bytes do not cover in full keeps the value of a fresh record.
struct Headers {
    FileHeader file;
    InfoHeader info;
};
Headers HeadersFromBytes(std::span<const std::uint8_t> bytes);
// The information header as its size (biSize) lays it out: 12 bytes, the
// OS/2 1.x header, whose width, height, planes and depth are 16 bits each;
// 16, the first fields of an OS/2 2.x header; else the 40 bytes at offsets
// 14 to 53. Fields a short header has not are 0 (no compression, the
// resolution unset); fields the bytes do not cover keep the value of a
// fresh record.
InfoHeader InfoHeaderFromBytes(std::span<const std::uint8_t> bytes);
// How many bytes of the headers a file holds, as the reader counts them:
// the file header, the information header as far as it is parsed (26, 30
// or 54 bytes in all) and, for a file whose headers pass their checks, the
// bit-field masks that follow; of a file that is not a BMP file, up to 54.
std::size_t ExpectedHeaderBytes(std::span<const std::uint8_t> bytes);

// Bytes of one stored row: width x depth bits, whole bytes, up to a
// multiple of 4.
std::int64_t RowSize(std::int64_t width, int depth);
// The header checks on an information header as InfoHeaderFromBytes gives
// it, in the order the component documents: the first one it fails, or
// kLoaded. A 64-byte (OS/2 2.x) header gives compression 3 at 1 bit and 4
// at 24 bits their OS/2 meanings.
LoadStatus ExpectedHeaderStatus(const InfoHeader& info);
// The number of pixels a file whose headers pass their checks has.
std::int64_t ExpectedPixelCount(const InfoHeader& info);

// What loading the bytes is expected to report: the status, the value it
// names (the depth, the compression or the header size) and, for a file
// that is not a BMP file, what its signature says it is.
struct ExpectedResult {
    LoadStatus status = LoadStatus::kLoaded;
    std::int64_t value = 0;
    FileSignature signature = FileSignature::kUnknown;
    bool Loaded() const { return status == LoadStatus::kLoaded; }
};
// The verdict on a file from its headers: kNotBmp when the first two bytes
// are there and are not "BM"; kHeadersCutShort when the file ends inside
// the information header as far as it is parsed (26, 30 or 54 bytes in
// all); else the header checks, except that a refused information header
// of another size from 1 to 39 bytes (read as 40) is itself the reason,
// kOs2Header; then, at 32 bits with bit fields, kHeadersCutShort when the
// masks are not all there and kInvalidMasks when one is not a run of bits
// or two share a bit.
ExpectedResult ExpectedLoadResult(std::span<const std::uint8_t> bytes);

struct ReferenceLoadResult {
    ExpectedResult result;
    ImageModel image;  // the image after the load
};
// Loading bytes into an image that held before: untouched for kNotBmp;
// RefusedImage with the earlier resolution when the headers are cut short,
// with the file's after any other refusal; the file's picture once loaded.
ReferenceLoadResult ReferenceLoad(std::span<const std::uint8_t> bytes, const ImageModel& before);

// The lowest index among the table entries nearest to colour (squared
// distance over Blue, Green and Red).
std::uint8_t ReferenceNearestIndex(const std::vector<ColorQuad>& table, ColorQuad colour);
// The file the saver writes for the image, byte for byte.
Bytes ReferenceEncode(const ImageModel& image);
// What loading that file gives back: 32 bits keep all four bytes (under
// alpha masks, the bits each field holds); 24 bits lose Reserved; 16 bits
// keep the upper five bits of each channel (green goes through six bits
// and loses one more on the way back); indexed pixels become the colour of
// their nearest table entry, that entry's Reserved byte included; an unset
// resolution comes back as 3780; the stored form stays.
ImageModel ExpectedReload(const ImageModel& saved);

// The image brightened as the component documents it: every pixel's Red,
// Green and Blue times the factor for percent (in single precision: 1 at
// 100, (percent - 100) * 0.01 + 1 above, percent * 0.01 below), clamped to
// 0..255 and truncated; Reserved and the table as they were.
ImageModel ReferenceBrightened(ImageModel image, std::int32_t percent);

// A 32-bit channel under mask brought to 8 bits as the component documents
// it: the bits under the mask moved down, a field wider than 8 bits cut to
// its upper 8, a narrower one moved up to the top of the byte with 0 below
// (5 bits v: v * 8). And an 8-bit value put into the field the way back.
std::uint8_t ReferenceChannel32(std::uint32_t word, std::uint32_t mask);
std::uint32_t ReferenceField32(std::uint8_t value, std::uint32_t mask);

}  // namespace korvexa::test
