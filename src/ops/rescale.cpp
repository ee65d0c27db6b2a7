// SPDX-License-Identifier: MIT
#include "ops/rescale.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <new>

#include "ops/diagnostics.h"

namespace korvexa {
namespace {

// floor(value) as a side length, or -1 when it is beyond the int range.
// Sides below 1 become 1.
std::int64_t SideFromDouble(double value) {
    const double whole = std::floor(value);
    if (!(whole < 2147483648.0)) return -1;
    return whole < 1.0 ? 1 : static_cast<std::int64_t>(whole);
}

struct Size {
    std::int64_t width = -1, height = -1;  // -1: beyond the int range
};

// numerator / denominator to the nearest whole number, halves up, as a
// side length (see SideFromDouble). Both are products of a side (at most
// 2^28) and a 32-bit value, so twice the numerator fits.
std::int64_t NearestSide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t side = (2 * numerator + denominator) / (2 * denominator);
    if (side > INT32_MAX) return -1;
    return side < 1 ? 1 : side;
}

// The new size with every side derived from value rounded to the nearest.
Size NearestSize(char mode, std::int64_t w0, std::int64_t h0, std::int32_t value) {
    if (mode == 'F') mode = w0 > h0 ? 'W' : 'H';
    const std::int64_t named = value < 1 ? 1 : value;
    switch (mode) {
        case 'P': return {NearestSide(w0 * value, 100), NearestSide(h0 * value, 100)};
        case 'W': return {named, NearestSide(named * h0, w0)};
        default:  return {NearestSide(named * w0, h0), named};
    }
}

Size NewSize(char mode, std::int64_t w0, std::int64_t h0, std::int32_t value) {
    if (mode == 'F') mode = w0 > h0 ? 'W' : 'H';
    const double v = value;
    switch (mode) {
        case 'P': {
            // The products are formed first, as 32-bit integers; 0.01
            // multiplies, there is no division by 100.
            const std::int64_t productW = w0 * value, productH = h0 * value;
            if (productW > INT32_MAX || productW < INT32_MIN || productH > INT32_MAX || productH < INT32_MIN) return {};
            return {SideFromDouble(static_cast<double>(productW) * 0.01),
                    SideFromDouble(static_cast<double>(productH) * 0.01)};
        }
        case 'W': return {value < 1 ? 1 : value, SideFromDouble((v / static_cast<double>(w0)) * static_cast<double>(h0))};
        default:  return {SideFromDouble((v / static_cast<double>(h0)) * static_cast<double>(w0)), value < 1 ? 1 : value};
    }
}

// Where result position k (a column or a row) of a side of targetSize
// pixels falls on a side of sourceSize pixels: whole = floor(s) and
// fraction = s - whole, with s = (k * (sourceSize - 1)) / (targetSize - 1),
// the multiplication first, all in double.
void SourcePosition(int k, int sourceSize, int targetSize, int& whole, double& fraction) {
    const double s = (static_cast<double>(k) * (static_cast<double>(sourceSize) - 1.0)) /
                     (static_cast<double>(targetSize) - 1.0);
    whole = static_cast<int>(std::floor(s));
    fraction = s - static_cast<double>(whole);
}

// A channel value that interpolation produced, truncated towards zero.
std::uint8_t ChannelByte(double value) { return static_cast<std::uint8_t>(static_cast<int>(value)); }

enum class Rounding { kDown, kNearest };

bool Scale(BitmapImage& image, char mode, std::int32_t value, Rounding rounding) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(mode)));
    BitmapImage* duplicate = nullptr;
    try {
        duplicate = new BitmapImage(image);  // made on every call, before the letter is tested
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::unique_ptr<BitmapImage> owner(duplicate);
    const BitmapImage& source = *duplicate;
    if (letter != 'P' && letter != 'W' && letter != 'H' && letter != 'F') {
        ReportDiagnostic("Rastrel Error: Unknown rescale mode %c requested\n", mode);
        return false;
    }

    const int w0 = source.Width(), h0 = source.Height();
    const Size size =
        rounding == Rounding::kDown ? NewSize(letter, w0, h0, value) : NearestSize(letter, w0, h0, value);
    if (size.width < 1 || size.height < 1 || size.width * size.height > BitmapImage::kMaxPixels) return false;
    const int w1 = static_cast<int>(size.width), h1 = static_cast<int>(size.height);
    if (!image.SetDimensions(w1, h1)) return false;
    image.SetColorDepth(24);

    const auto S = [&source](int x, int y) { return source.PixelAt(x, y); };

    // Every result pixel is computed from the duplicate alone, so the order
    // of the passes is free: column by column, as both stores lie.
    // Every column but the last: its rows but the last, then the bottom edge.
    for (int i = 0; i + 1 < w1; ++i) {
        int xi;
        double fx;
        SourcePosition(i, w0, w1, xi, fx);
        for (int j = 0; j + 1 < h1; ++j) {
            int yi;
            double fy;
            SourcePosition(j, h0, h1, yi, fy);
            const ColorQuad p00 = S(xi, yi), p10 = S(xi + 1, yi), p01 = S(xi, yi + 1), p11 = S(xi + 1, yi + 1);
            const double w11 = fx * fy;
            const double w00 = ((1.0 - fx) - fy) + w11;
            const double w01 = fy - w11;
            const double w10 = fx - w11;
            ColorQuad& target = image.PixelAt(i, j);
            // Red and Green add in one order, Blue in another; the order
            // decides some truncated results.
            target.Red = ChannelByte(((p10.Red * w10 + p01.Red * w01) + p11.Red * w11) + p00.Red * w00);
            target.Green = ChannelByte(((p10.Green * w10 + p01.Green * w01) + p11.Green * w11) + p00.Green * w00);
            target.Blue = ChannelByte(((p11.Blue * w11 + p00.Blue * w00) + p10.Blue * w10) + p01.Blue * w01);
        }
        const ColorQuad right = S(xi + 1, h0 - 1), left = S(xi, h0 - 1);
        ColorQuad& edge = image.PixelAt(i, h1 - 1);
        edge.Red = ChannelByte(right.Red * fx + left.Red * (1.0 - fx));
        edge.Green = ChannelByte(right.Green * fx + left.Green * (1.0 - fx));
        edge.Blue = ChannelByte(right.Blue * fx + left.Blue * (1.0 - fx));
    }
    // The right edge: the last column but its last pixel.
    for (int j = 0; j + 1 < h1; ++j) {
        int yi;
        double fy;
        SourcePosition(j, h0, h1, yi, fy);
        const ColorQuad below = S(w0 - 1, yi + 1), above = S(w0 - 1, yi);
        ColorQuad& edge = image.PixelAt(w1 - 1, j);
        edge.Red = ChannelByte(below.Red * fy + above.Red * (1.0 - fy));
        edge.Green = ChannelByte(below.Green * fy + above.Green * (1.0 - fy));
        edge.Blue = ChannelByte(below.Blue * fy + above.Blue * (1.0 - fy));
    }
    // The corner takes all four bytes, Reserved included.
    image.PixelAt(w1 - 1, h1 - 1) = S(w0 - 1, h0 - 1);
    return true;
}

}  // namespace

bool ScaleImage(BitmapImage& image, char mode, std::int32_t value) {
    return Scale(image, mode, value, Rounding::kDown);
}

bool ScaleImageRounded(BitmapImage& image, char mode, std::int32_t value) {
    return Scale(image, mode, value, Rounding::kNearest);
}

}  // namespace korvexa
