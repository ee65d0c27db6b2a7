// Fuzz harness: duplication, ScaleImage and the block copies on a loaded
// image.
//
// Input layout: a BMP file (loaded from memory), then 34 bytes of parameters:
//   0       rescale mode, passed as it stands (any byte)
//   1       flags: bit 0 diagnostics on; bits 1-2 which images the block
//           copy runs between (see kCopyPairs); bit 3 keyed copy
//   2..5    rescale value, int32
//   6..29   block copy: left, right, row bound 1, row bound 2, target left,
//           target top, int32 each
//   30..33  key colour: Blue, Green, Red, Reserved
// Integers are little-endian.
//
// The loaded image is duplicated (every pixel and table entry, and the
// resolution through whole dots per inch), rescaled in place, and then a
// block is copied, within one image or between the rescaled image and the
// duplicate. Each step must give exactly what the documented procedure
// gives when carried out on plain data: the new size, every interpolated
// channel (in double precision, in the documented order of operations), the
// refusals, the diagnostic text, and every pixel of the copy's target.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "bmp/loader.h"
#include "image/bitmap_image.h"
#include "ops/diagnostics.h"
#include "ops/pixel_copy.h"
#include "ops/rescale.h"
#include "platform/byte_streams.h"
#include "support/fuzz_bounds.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"

using namespace korvexa;
using namespace korvexa::fuzz;
using namespace korvexa::test;

namespace {

constexpr std::size_t kTrailerSize = 34;

std::int32_t Int32At(const std::uint8_t* at) {
    return static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                                     std::uint32_t{at[3]} << 24);
}

// The pixel that PixelAt reaches: each coordinate clamped to the nearest edge.
template <typename Model>
auto& ClampedAt(Model& image, std::int64_t x, std::int64_t y) {
    return image.At(static_cast<int>(std::clamp<std::int64_t>(x, 0, image.width - 1)),
                    static_cast<int>(std::clamp<std::int64_t>(y, 0, image.height - 1)));
}

// --- Duplication ----------------------------------------------------------

// An unset resolution reads as 3780; dots per inch are truncated on the
// way out (x 0.0254) and pixels per metre on the way back (x 39.37...).
std::int32_t ThroughWholeDpi(std::int32_t pixelsPerMetre) {
    const auto dpi = static_cast<std::int32_t>(static_cast<double>(pixelsPerMetre) * 0.0254);
    return static_cast<std::int32_t>(static_cast<double>(dpi) * 39.37007874015748);
}

// --- Rescaling ------------------------------------------------------------

struct NewSize {
    enum Kind { kUnknownMode, kRefused, kScaled } kind;
    std::int64_t width = 0, height = 0;
};

NewSize ExpectedSize(char mode, std::int64_t w0, std::int64_t h0, std::int32_t value) {
    char letter = mode;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter != 'P' && letter != 'W' && letter != 'H' && letter != 'F') return {NewSize::kUnknownMode};
    if (letter == 'F') letter = w0 > h0 ? 'W' : 'H';
    const double v = value;
    double w1 = 0, h1 = 0;
    if (letter == 'P') {
        // The products are 32-bit; beyond that the component refuses.
        const std::int64_t productW = w0 * value, productH = h0 * value;
        if (productW != static_cast<std::int32_t>(productW) || productH != static_cast<std::int32_t>(productH)) {
            return {NewSize::kRefused};
        }
        w1 = std::floor(static_cast<double>(productW) * 0.01);
        h1 = std::floor(static_cast<double>(productH) * 0.01);
    } else if (letter == 'W') {
        w1 = v;
        h1 = std::floor((v / static_cast<double>(w0)) * static_cast<double>(h0));
    } else {
        h1 = v;
        w1 = std::floor((v / static_cast<double>(h0)) * static_cast<double>(w0));
    }
    if (w1 < 1.0) w1 = 1.0;
    if (h1 < 1.0) h1 = 1.0;
    // Sides beyond the int range, or more than 2^28 pixels: refused.
    if (w1 >= 2147483648.0 || h1 >= 2147483648.0 || w1 * h1 > static_cast<double>(BitmapImage::kMaxPixels)) {
        return {NewSize::kRefused};
    }
    return {NewSize::kScaled, static_cast<std::int64_t>(w1), static_cast<std::int64_t>(h1)};
}

// A channel value of the interpolation, truncated towards zero; it must lie
// within a byte's range before truncation.
std::uint8_t ChannelByte(double value) {
    FUZZ_CHECK(value > -1.0 && value < 256.0, "an interpolated channel is %.17g", value);
    return static_cast<std::uint8_t>(static_cast<int>(value));
}

ImageModel ExpectedScaled(const ImageModel& source, int w1, int h1) {
    ImageModel target = WhiteImage(24, w1, h1);
    target.ppmX = source.ppmX;
    target.ppmY = source.ppmY;
    target.topDown = source.topDown;  // the duplicate's stored form; at 24 bits no alpha masks
    const int w0 = source.width, h0 = source.height;
    const auto S = [&source](std::int64_t x, std::int64_t y) { return ClampedAt(source, x, y); };
    const auto column = [&](int i, int& xi, double& fx) {
        const double sx = (static_cast<double>(i) * (static_cast<double>(w0) - 1.0)) / (static_cast<double>(w1) - 1.0);
        xi = static_cast<int>(std::floor(sx));
        fx = sx - static_cast<double>(xi);
    };
    for (int j = 0; j <= h1 - 2; ++j) {
        const double sy = (static_cast<double>(j) * (static_cast<double>(h0) - 1.0)) / (static_cast<double>(h1) - 1.0);
        const int yi = static_cast<int>(std::floor(sy));
        const double fy = sy - static_cast<double>(yi);
        for (int i = 0; i <= w1 - 2; ++i) {
            int xi;
            double fx;
            column(i, xi, fx);
            const ColorQuad p00 = S(xi, yi), p10 = S(xi + 1, yi), p01 = S(xi, yi + 1), p11 = S(xi + 1, yi + 1);
            const double w11 = fx * fy;
            const double w00 = ((1.0 - fx) - fy) + w11;
            const double w01 = fy - w11;
            const double w10 = fx - w11;
            ColorQuad& t = target.At(i, j);
            t.Red = ChannelByte(((p10.Red * w10 + p01.Red * w01) + p11.Red * w11) + p00.Red * w00);
            t.Green = ChannelByte(((p10.Green * w10 + p01.Green * w01) + p11.Green * w11) + p00.Green * w00);
            t.Blue = ChannelByte(((p11.Blue * w11 + p00.Blue * w00) + p10.Blue * w10) + p01.Blue * w01);
        }
        const ColorQuad lower = S(w0 - 1, yi + 1), upper = S(w0 - 1, yi);
        ColorQuad& t = target.At(w1 - 1, j);
        t.Red = ChannelByte(lower.Red * fy + upper.Red * (1.0 - fy));
        t.Green = ChannelByte(lower.Green * fy + upper.Green * (1.0 - fy));
        t.Blue = ChannelByte(lower.Blue * fy + upper.Blue * (1.0 - fy));
    }
    for (int i = 0; i <= w1 - 2; ++i) {
        int xi;
        double fx;
        column(i, xi, fx);
        const ColorQuad right = S(xi + 1, h0 - 1), left = S(xi, h0 - 1);
        ColorQuad& t = target.At(i, h1 - 1);
        t.Red = ChannelByte(right.Red * fx + left.Red * (1.0 - fx));
        t.Green = ChannelByte(right.Green * fx + left.Green * (1.0 - fx));
        t.Blue = ChannelByte(right.Blue * fx + left.Blue * (1.0 - fx));
    }
    target.At(w1 - 1, h1 - 1) = S(w0 - 1, h0 - 1);
    return target;
}

std::string capturedDiagnostics;
int diagnosticCount = 0;

void CaptureDiagnostic(const char* text) {
    capturedDiagnostics += text;
    ++diagnosticCount;
}

// --- Block copies -----------------------------------------------------------

struct BlockCopy {
    std::int32_t left, right, rowBound1, rowBound2, targetLeft, targetTop;
    std::optional<ColorQuad> key;
};

// The documented procedure on plain data; source null: the target itself.
void ExpectedBlockCopy(const ImageModel* source, ImageModel& target, const BlockCopy& copy) {
    const ImageModel& from = source != nullptr ? *source : target;
    std::int64_t left = copy.left, right = copy.right;
    std::int64_t top = std::min(copy.rowBound1, copy.rowBound2), bottom = std::max(copy.rowBound1, copy.rowBound2);
    if (right >= from.width) right = from.width - 1;
    if (left < 0) left = 0;
    if (bottom >= from.height) bottom = from.height - 1;
    if (top < 0) top = 0;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kTrailerSize) return 0;
    const std::span<const std::uint8_t> bytes(data, size - kTrailerSize);
    const std::uint8_t* trailer = data + size - kTrailerSize;
    const char mode = static_cast<char>(trailer[0]);
    const std::uint8_t flags = trailer[1];
    const std::int32_t value = Int32At(trailer + 2);
    BlockCopy copy{Int32At(trailer + 6),  Int32At(trailer + 10), Int32At(trailer + 14),
                   Int32At(trailer + 18), Int32At(trailer + 22), Int32At(trailer + 26), std::nullopt};
    if (flags & 8) copy.key = ColorQuad{trailer[30], trailer[31], trailer[32], trailer[33]};

    if (TooLargeToFuzz(bytes)) return 0;
    BitmapImage image;
    platform::MemorySource file(bytes);
    if (!LoadBmp(file, image).Loaded()) return 0;

    // Duplication stores the default resolution into an unset field of the
    // source and passes the resolution through whole dots per inch.
    ImageModel original = Snapshot(image);
    if (original.ppmX == 0) original.ppmX = BitmapImage::kDefaultPixelsPerMetre;
    if (original.ppmY == 0) original.ppmY = BitmapImage::kDefaultPixelsPerMetre;
    BitmapImage duplicate(image);
    FUZZ_EXPECT_SAME(Snapshot(image), original, "source after duplication");
    ImageModel expectedDuplicate = original;
    expectedDuplicate.ppmX = ThroughWholeDpi(original.ppmX);
    expectedDuplicate.ppmY = ThroughWholeDpi(original.ppmY);
    FUZZ_EXPECT_SAME(Snapshot(duplicate), expectedDuplicate, "duplicate");

    // Rescaling, unless the result would be too large to fuzz quickly.
    const NewSize newSize = ExpectedSize(mode, original.width, original.height, value);
    if (newSize.kind != NewSize::kScaled || newSize.width * newSize.height <= MaxFuzzPixels()) {
        const bool diagnostics = (flags & 1) != 0;
        if (diagnostics) {
            EnableDiagnostics();
        } else {
            DisableDiagnostics();
        }
        FUZZ_CHECK(DiagnosticsEnabled() == diagnostics, "the diagnostics switch does not hold %d", diagnostics);
        SetDiagnosticSink(CaptureDiagnostic);
        capturedDiagnostics.clear();
        diagnosticCount = 0;
        const bool scaled = ScaleImage(image, mode, value);
        FUZZ_CHECK(scaled == (newSize.kind == NewSize::kScaled), "ScaleImage('%c' 0x%02x, %d) returned %d", mode,
                   static_cast<unsigned char>(mode), value, scaled);
        if (scaled) {
            FUZZ_EXPECT_SAME(Snapshot(image),
                            ExpectedScaled(original, static_cast<int>(newSize.width), static_cast<int>(newSize.height)),
                            "rescaled image");
        } else {
            FUZZ_EXPECT_SAME(Snapshot(image), original, "image after a refused rescale");
        }
        std::string expectedText;
        if (newSize.kind == NewSize::kUnknownMode && diagnostics) {
            expectedText = std::string("Rastrel Error: Unknown rescale mode ") + mode + " requested\n";
            expectedText.resize(std::strlen(expectedText.c_str()));  // the text ends at a NUL mode byte
        }
        FUZZ_CHECK(capturedDiagnostics == expectedText && diagnosticCount == (expectedText.empty() ? 0 : 1),
                   "%d diagnostics \"%s\"; expected \"%s\"", diagnosticCount, capturedDiagnostics.c_str(),
                   expectedText.c_str());
        SetDiagnosticSink(nullptr);
    }

    // A block copy within one image, or between the two.
    struct Pair {
        BitmapImage* source;
        BitmapImage* target;
    };
    const Pair pairs[4] = {{&image, &image}, {&duplicate, &image}, {&image, &duplicate}, {&duplicate, &duplicate}};
    const Pair pair = pairs[(flags >> 1) & 3];
    const bool within = pair.source == pair.target;
    const ImageModel source = Snapshot(*pair.source);
    ImageModel expectedTarget = within ? source : Snapshot(*pair.target);
    ExpectedBlockCopy(within ? nullptr : &source, expectedTarget, copy);
    if (copy.key) {
        CopyPixelBlockKeyed(*pair.source, copy.left, copy.right, copy.rowBound1, copy.rowBound2, *pair.target,
                            copy.targetLeft, copy.targetTop, *copy.key);
    } else {
        CopyPixelBlock(*pair.source, copy.left, copy.right, copy.rowBound1, copy.rowBound2, *pair.target,
                       copy.targetLeft, copy.targetTop);
    }
    FUZZ_EXPECT_SAME(Snapshot(*pair.target), expectedTarget, "block copy target");
    if (!within) FUZZ_EXPECT_SAME(Snapshot(*pair.source), source, "block copy source");
    return 0;
}
