// SPDX-License-Identifier: MIT
#include "support/reference_ops.h"

#include <algorithm>
#include <cmath>

namespace korvexa::test {
namespace {

// The pixel that PixelAt reaches: each coordinate clamped to the nearest edge.
template <typename Model>
auto& ClampedAt(Model& image, std::int64_t x, std::int64_t y) {
    // A coordinate past an edge reaches the edge pixel: on a 4 by 3 image, (-2, 5) reaches (0, 2).
    return image.At(static_cast<int>(std::clamp<std::int64_t>(x, 0, image.width - 1)),
                    static_cast<int>(std::clamp<std::int64_t>(y, 0, image.height - 1)));
}

// A channel value of the interpolation, truncated towards zero; false when
// it lies outside a byte's range before truncation.
bool ChannelByte(double value, std::uint8_t& channel) {
    // The test is negated so that NaN fails as well; -0.9 passes and truncates to 0, while 256.0
    // is refused.
    if (!(value > -1.0 && value < 256.0)) return false;
    channel = static_cast<std::uint8_t>(static_cast<int>(value));
    return true;
}

}  // namespace

// Truncates to whole dots per inch and then back to pixels per metre, truncating again: 3780 gives
// 96.012, so 96, then 3779.53, so 3779.
std::int32_t ReferenceThroughWholeDpi(std::int32_t pixelsPerMetre) {
    const auto dpi = static_cast<std::int32_t>(static_cast<double>(pixelsPerMetre) * 0.0254);
    return static_cast<std::int32_t>(static_cast<double>(dpi) * 39.37007874015748);
}

ReferenceScaleSize ReferenceNewSize(char mode, std::int64_t w0, std::int64_t h0, std::int32_t value) {
    char letter = mode;
    // Mode letters are matched without regard to case.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter != 'P' && letter != 'W' && letter != 'H' && letter != 'F') return {ReferenceScaleSize::kUnknownMode};
    // Mode F becomes W only when the image is strictly wider, so a square image takes H.
    if (letter == 'F') letter = w0 > h0 ? 'W' : 'H';
    const double v = value;
    double w1 = 0, h1 = 0;
    if (letter == 'P') {
        // The products are 32-bit; beyond that the component refuses.
        const std::int64_t productW = w0 * value, productH = h0 * value;
        // A product that does not fit 32 bits is refused: 30000000 wide at 100 gives 3000000000.
        if (productW != static_cast<std::int32_t>(productW) || productH != static_cast<std::int32_t>(productH)) {
            return {ReferenceScaleSize::kRefused};
        }
        // The new side is floored: 150 on 7 wide gives 10.5, so 10.
        w1 = std::floor(static_cast<double>(productW) * 0.01);
        h1 = std::floor(static_cast<double>(productH) * 0.01);
    } else if (letter == 'W') {
        w1 = v;
        // The other side keeps the ratio, floored: W 5 on a 3 by 2 image gives 3.33, so 3.
        h1 = std::floor((v / static_cast<double>(w0)) * static_cast<double>(h0));
    } else {
        h1 = v;
        w1 = std::floor((v / static_cast<double>(h0)) * static_cast<double>(w0));
    }
    // No side is below 1: P 1 on 50 wide gives 0.5, floored to 0, then raised to 1. A zero or
    // negative W or H value is also raised to 1.
    if (w1 < 1.0) w1 = 1.0;
    if (h1 < 1.0) h1 = 1.0;
    // Sides beyond the int range, or more than 2^28 pixels: refused.
    if (w1 >= 2147483648.0 || h1 >= 2147483648.0 || w1 * h1 > static_cast<double>(BitmapImage::kMaxPixels)) {
        return {ReferenceScaleSize::kRefused};
    }
    return {ReferenceScaleSize::kScaled, static_cast<std::int64_t>(w1), static_cast<std::int64_t>(h1)};
}

std::optional<ImageModel> ReferenceScaled(const ImageModel& source, int w1, int h1) {
    bool inRange = true;
    // ChannelByte runs before the && so every channel is still written. One value out of range
    // clears inRange for good, and the whole result then becomes nullopt.
    const auto byte = [&inRange](double value) {
        std::uint8_t channel = 0;
        inRange = ChannelByte(value, channel) && inRange;
        return channel;
    };
    // The target starts white at 24 bits, so every pixel keeps the Reserved byte of WhiteImage,
    // except the final corner.
    ImageModel target = WhiteImage(24, w1, h1);
    target.ppmX = source.ppmX;
    target.ppmY = source.ppmY;
    target.topDown = source.topDown;  // the duplicate's stored form; at 24 bits no alpha masks
    const int w0 = source.width, h0 = source.height;
    const auto S = [&source](std::int64_t x, std::int64_t y) { return ClampedAt(source, x, y); };
    const auto column = [&](int i, int& xi, double& fx) {
        // Column 0 maps to source column 0 and column w1-1 maps to w0-1. For w0 = 3 and w1 = 5,
        // column 1 gives sx = 0.5, so xi = 0 and fx = 0.5.
        const double sx = (static_cast<double>(i) * (static_cast<double>(w0) - 1.0)) / (static_cast<double>(w1) - 1.0);
        xi = static_cast<int>(std::floor(sx));
        fx = sx - static_cast<double>(xi);
    };
    // Only rows up to h1-2 and columns up to w1-2 use four neighbours. The last column
    // interpolates down source column w0-1 only, and the last row interpolates across source row
    // h0-1.
    for (int j = 0; j <= h1 - 2; ++j) {
        const double sy = (static_cast<double>(j) * (static_cast<double>(h0) - 1.0)) / (static_cast<double>(h1) - 1.0);
        const int yi = static_cast<int>(std::floor(sy));
        const double fy = sy - static_cast<double>(yi);
        for (int i = 0; i <= w1 - 2; ++i) {
            int xi;
            double fx;
            column(i, xi, fx);
            const ColorQuad p00 = S(xi, yi), p10 = S(xi + 1, yi), p01 = S(xi, yi + 1), p11 = S(xi + 1, yi + 1);
            // w00 is (1-fx)(1-fy) expanded. The four weights sum to 1, and each channel adds its
            // terms in its own fixed order, which determines the exact double that is truncated.
            const double w11 = fx * fy;
            const double w00 = ((1.0 - fx) - fy) + w11;
            const double w01 = fy - w11;
            const double w10 = fx - w11;
            ColorQuad& t = target.At(i, j);
            t.Red = byte(((p10.Red * w10 + p01.Red * w01) + p11.Red * w11) + p00.Red * w00);
            t.Green = byte(((p10.Green * w10 + p01.Green * w01) + p11.Green * w11) + p00.Green * w00);
            t.Blue = byte(((p11.Blue * w11 + p00.Blue * w00) + p10.Blue * w10) + p01.Blue * w01);
        }
        const ColorQuad lower = S(w0 - 1, yi + 1), upper = S(w0 - 1, yi);
        ColorQuad& t = target.At(w1 - 1, j);
        t.Red = byte(lower.Red * fy + upper.Red * (1.0 - fy));
        t.Green = byte(lower.Green * fy + upper.Green * (1.0 - fy));
        t.Blue = byte(lower.Blue * fy + upper.Blue * (1.0 - fy));
    }
    for (int i = 0; i <= w1 - 2; ++i) {
        int xi;
        double fx;
        column(i, xi, fx);
        const ColorQuad right = S(xi + 1, h0 - 1), left = S(xi, h0 - 1);
        ColorQuad& t = target.At(i, h1 - 1);
        t.Red = byte(right.Red * fx + left.Red * (1.0 - fx));
        t.Green = byte(right.Green * fx + left.Green * (1.0 - fx));
        t.Blue = byte(right.Blue * fx + left.Blue * (1.0 - fx));
    }
    // The bottom-right pixel copies the source corner whole, Reserved included.
    target.At(w1 - 1, h1 - 1) = S(w0 - 1, h0 - 1);
    if (!inRange) return std::nullopt;
    return target;
}

// A null source copies within target. Pixels are read and written in row order, so an overlapping
// block can read pixels it has already written. The key is matched on Red, Green and Blue only.
void ReferenceBlockCopy(const ImageModel* source, ImageModel& target, const ReferenceBlock& copy) {
    const ImageModel& from = source != nullptr ? *source : target;
    std::int64_t left = copy.left, right = copy.right;
    std::int64_t top = std::min(copy.rowBound1, copy.rowBound2), bottom = std::max(copy.rowBound1, copy.rowBound2);
    if (right >= from.width) right = from.width - 1;
    if (left < 0) left = 0;
    if (bottom >= from.height) bottom = from.height - 1;
    if (top < 0) top = 0;
    // Trims the block to the target: at targetLeft 3 on a 5-wide target, block 0..4 becomes 0..1.
    // Negative target offsets are not trimmed here; ClampedAt pins those writes to the edge.
    if (copy.targetLeft + (right - left) >= target.width) right = left + target.width - 1 - copy.targetLeft;
    if (copy.targetTop + (bottom - top) >= target.height) bottom = top + target.height - 1 - copy.targetTop;
    for (std::int64_t y = top; y <= bottom; ++y) {
        for (std::int64_t x = left; x <= right; ++x) {
            const ColorQuad pixel = ClampedAt(from, x, y);
            if (copy.key && pixel.Red == copy.key->Red && pixel.Green == copy.key->Green &&
                pixel.Blue == copy.key->Blue) {
                continue;
            }
            ClampedAt(target, copy.targetLeft + x - left, copy.targetTop + y - top) = pixel;
        }
    }
}

}  // namespace korvexa::test
