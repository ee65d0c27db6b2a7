// SPDX-License-Identifier: MIT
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
// duplicate. Each step must give exactly what the tests' reference model
// (tests/support/reference_ops.h) gives: the new size, every interpolated
// channel (in double precision, in the documented order of operations), the
// refusals, the diagnostic text, and every pixel of the copy's target.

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
#include "support/reference_ops.h"

using namespace korvexa;
using namespace korvexa::fuzz;
using namespace korvexa::test;

namespace {

constexpr std::size_t kTrailerSize = 34;

std::int32_t Int32At(const std::uint8_t* at) {
    return static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                                     std::uint32_t{at[3]} << 24);
}

std::string capturedDiagnostics;
int diagnosticCount = 0;

void CaptureDiagnostic(const char* text) {
    capturedDiagnostics += text;
    ++diagnosticCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kTrailerSize) return 0;
    const std::span<const std::uint8_t> bytes(data, size - kTrailerSize);
    const std::uint8_t* trailer = data + size - kTrailerSize;
    const char mode = static_cast<char>(trailer[0]);
    const std::uint8_t flags = trailer[1];
    const std::int32_t value = Int32At(trailer + 2);
    ReferenceBlock copy{Int32At(trailer + 6),  Int32At(trailer + 10), Int32At(trailer + 14),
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
    expectedDuplicate.ppmX = ReferenceThroughWholeDpi(original.ppmX);
    expectedDuplicate.ppmY = ReferenceThroughWholeDpi(original.ppmY);
    FUZZ_EXPECT_SAME(Snapshot(duplicate), expectedDuplicate, "duplicate");

    // Rescaling, unless the result would be too large to fuzz quickly.
    const ReferenceScaleSize newSize = ReferenceNewSize(mode, original.width, original.height, value);
    if (newSize.kind != ReferenceScaleSize::kScaled || newSize.width * newSize.height <= MaxFuzzPixels()) {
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
        FUZZ_CHECK(scaled == (newSize.kind == ReferenceScaleSize::kScaled), "ScaleImage('%c' 0x%02x, %d) returned %d",
                   mode, static_cast<unsigned char>(mode), value, scaled);
        if (scaled) {
            const std::optional<ImageModel> expected =
                ReferenceScaled(original, static_cast<int>(newSize.width), static_cast<int>(newSize.height));
            FUZZ_CHECK(expected.has_value(), "an interpolated channel left a byte's range");
            FUZZ_EXPECT_SAME(Snapshot(image), *expected, "rescaled image");
        } else {
            FUZZ_EXPECT_SAME(Snapshot(image), original, "image after a refused rescale");
        }
        std::string expectedText;
        if (newSize.kind == ReferenceScaleSize::kUnknownMode && diagnostics) {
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
    ReferenceBlockCopy(within ? nullptr : &source, expectedTarget, copy);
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
