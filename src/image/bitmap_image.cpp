// SPDX-License-Identifier: MIT
#include "image/bitmap_image.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "image/integer_power.h"
#include "image/palette_match.h"

namespace korvexa {
namespace {

// Pixels per metre in one dot per inch, and metres per inch.
constexpr double kPixelsPerMetrePerDpi = 39.37007874015748;
constexpr double kMetresPerInch = 0.0254;

// Truncation towards zero into the 32-bit range; values beyond it saturate
// instead of being undefined.
std::int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0)) return INT32_MIN;  // NaN never reaches here
    if (value >= 2147483648.0) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

bool IsIndexedDepth(int depth) { return depth == 1 || depth == 2 || depth == 4 || depth == 8; }

// The twenty fixed entries of the 8-bit standard table that replace the
// entries of the formula: index, Blue, Green, Red.
struct FixedEntry {
    int index;
    std::uint8_t blue, green, red;
};
constexpr std::array<FixedEntry, 20> kStandard8BitFixedEntries{{
    {0, 0, 0, 0},         {1, 0, 0, 128},       {2, 0, 128, 0},       {3, 0, 128, 128},
    {4, 128, 0, 0},       {5, 128, 0, 128},     {6, 128, 128, 0},     {7, 192, 192, 192},
    {8, 192, 220, 192},   {9, 240, 202, 166},   {246, 240, 251, 255}, {247, 164, 160, 160},
    {248, 128, 128, 128}, {249, 0, 0, 255},     {250, 0, 255, 0},     {251, 0, 255, 255},
    {252, 255, 0, 0},     {253, 255, 0, 255},   {254, 255, 255, 0},   {255, 255, 255, 255},
}};

}  // namespace

BitmapImage::BitmapImage() : pixels_(PixelStore::Allocate(1)) {
    // The constructor has no way to report a missing block but to throw.
    if (pixels_.Empty()) throw std::bad_alloc();
    pixels_.Data()[0] = kWhite;
}

BitmapImage::BitmapImage(BitmapImage& source) : BitmapImage() {
    SetColorDepth(source.ColorDepth());
    // No white fill: every pixel is copied below.
    if (!SetDimensionsForOverwrite(source.Width(), source.Height())) throw std::bad_alloc();
    // The resolution passes through whole dots per inch, truncated on the
    // way out and again on the way back: 3780 pixels per metre becomes 96
    // dpi and then 3779.
    SetResolutionDpi(source.HorizontalDpi(), source.VerticalDpi());
    for (int i = 0; i < PaletteSize() && HasPalette(); ++i) SetPaletteColor(i, source.PaletteColor(i));
    SetForm(source.Form());
    // Both stores lie column by column with the same height: every pixel,
    // all four bytes, column after column.
    for (int x = 0; x < Width(); ++x) std::ranges::copy(source.Column(x), Column(x).begin());
}

int BitmapImage::PaletteSize() const {
    return colorDepth_ == 32 ? IntegerPower(2, 24) : IntegerPower(2, colorDepth_);
}

ColorQuad BitmapImage::PaletteColor(int index) const {
    if (!HasPalette() || index < 0 || index >= PaletteSize()) return kWhite;
    return palette_[static_cast<std::size_t>(index)];
}

bool BitmapImage::SetPaletteColor(int index, ColorQuad colour) {
    if (!HasPalette() || index < 0 || index >= PaletteSize()) return false;
    palette_[static_cast<std::size_t>(index)] = colour;
    return true;
}

int BitmapImage::HorizontalDpi() {
    if (horizontalPpm_ == 0) horizontalPpm_ = kDefaultPixelsPerMetre;
    return TruncateToInt32(horizontalPpm_ * kMetresPerInch);
}

int BitmapImage::VerticalDpi() {
    if (verticalPpm_ == 0) verticalPpm_ = kDefaultPixelsPerMetre;
    return TruncateToInt32(verticalPpm_ * kMetresPerInch);
}

void BitmapImage::SetResolutionDpi(int horizontal, int vertical) {
    horizontalPpm_ = TruncateToInt32(horizontal * kPixelsPerMetrePerDpi);
    verticalPpm_ = TruncateToInt32(vertical * kPixelsPerMetrePerDpi);
}

std::uint8_t BitmapImage::NearestPaletteIndex(ColorQuad colour) const {
    // Without a table every entry reads as white, so entry 0 is the first
    // and, ties going to the lowest index, the final answer.
    return NearestIndexIn(Palette(), colour);
}

ColorQuad& BitmapImage::PixelAt(int x, int y) {
    return const_cast<ColorQuad&>(std::as_const(*this).PixelAt(x, y));
}

const ColorQuad& BitmapImage::PixelAt(int x, int y) const {
    if (x >= width_) x = width_ - 1;
    if (x < 0) x = 0;
    if (y >= height_) y = height_ - 1;
    if (y < 0) y = 0;
    return Column(x)[static_cast<std::size_t>(y)];
}

bool BitmapImage::WritePixel(int x, int y, ColorQuad colour) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
    Column(x)[static_cast<std::size_t>(y)] = colour;
    return true;
}

bool BitmapImage::SetColorDepth(int depth) {
    switch (depth) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        default: return false;
    }
    colorDepth_ = depth;
    FillStandardPalette();
    // Alpha masks are a form of 32-bit pixels only.
    if (depth != 32) form_.alphaMasks = ChannelMasks();
    return true;
}

bool BitmapImage::SetDimensions(int width, int height) {
    if (!SetDimensionsForOverwrite(width, height)) return false;
    std::fill_n(pixels_.Data(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
    return true;
}

bool BitmapImage::SetDimensionsForOverwrite(int width, int height) {
    if (width < 1 || height < 1) return false;
    const std::int64_t count = std::int64_t{width} * height;
    if (count > kMaxPixels) return false;
    // The new block is taken before the old one is let go, so a refused
    // allocation leaves the image exactly as it was.
    PixelStore fresh = PixelStore::Allocate(static_cast<std::size_t>(count));
    if (fresh.Empty()) return false;
    pixels_ = std::move(fresh);
    width_ = width;
    height_ = height;
    return true;
}

namespace {

// The standard colour table of an indexed depth, written into table.
void MakeStandardTable(int depth, std::span<ColorQuad> table) {
    const auto entry = [](std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
        return ColorQuad{blue, green, red, 0};
    };
    switch (depth) {
        case 1:
            table[0] = entry(0, 0, 0);
            table[1] = entry(255, 255, 255);
            break;
        case 2:
            // Black, white and the two grays of the 4-bit table between
            // them.
            table[0] = entry(0, 0, 0);
            table[1] = entry(128, 128, 128);
            table[2] = entry(192, 192, 192);
            table[3] = entry(255, 255, 255);
            break;
        case 4:
            // Entries 0 to 7 at half intensity, 8 to 15 at full intensity;
            // bits 2, 1, 0 of the index select Blue, Green, Red. Entry 8,
            // which would be black again, is light gray.
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t level = i < 8 ? 128 : 255;
                const int bits = i & 7;
                table[static_cast<std::size_t>(i)] =
                    entry(bits & 4 ? level : 0, bits & 2 ? level : 0, bits & 1 ? level : 0);
            }
            table[8] = entry(192, 192, 192);
            break;
        case 8:
            // Top two index bits scale Blue in steps of 64, the middle three
            // Green and the low three Red in steps of 32; then the twenty
            // fixed system colours.
            for (int i = 0; i < 256; ++i) {
                table[static_cast<std::size_t>(i)] =
                    entry(static_cast<std::uint8_t>(64 * (i / 64)), static_cast<std::uint8_t>(32 * ((i / 8) % 8)),
                          static_cast<std::uint8_t>(32 * (i % 8)));
            }
            for (const FixedEntry& fixed : kStandard8BitFixedEntries) {
                table[static_cast<std::size_t>(fixed.index)] = entry(fixed.blue, fixed.green, fixed.red);
            }
            break;
    }
}

struct StandardTables {
    std::array<ColorQuad, 2> oneBit{};
    std::array<ColorQuad, 4> twoBit{};
    std::array<ColorQuad, 16> fourBit{};
    std::array<ColorQuad, 256> eightBit{};
    StandardTables() {
        MakeStandardTable(1, oneBit);
        MakeStandardTable(2, twoBit);
        MakeStandardTable(4, fourBit);
        MakeStandardTable(8, eightBit);
    }
};

}  // namespace

std::span<const ColorQuad> StandardColorTable(int depth) {
    static const StandardTables tables;
    switch (depth) {
        case 1: return tables.oneBit;
        case 2: return tables.twoBit;
        case 4: return tables.fourBit;
        case 8: return tables.eightBit;
        default: return {};
    }
}

bool BitmapImage::FillStandardPalette() {
    if (!IsIndexedDepth(colorDepth_)) return false;
    std::ranges::copy(StandardColorTable(colorDepth_), palette_.begin());
    return true;
}

bool BitmapImage::FillGrayPalette() {
    if (!IsIndexedDepth(colorDepth_)) return false;
    const int n = PaletteSize();
    const int step = 255 / (n - 1);
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i * step);
        SetPaletteColor(i, ColorQuad{v, v, v, 0});
    }
    return true;
}

}  // namespace korvexa
