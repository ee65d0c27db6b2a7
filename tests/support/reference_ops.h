// SPDX-License-Identifier: MIT
#pragma once

// The reference model of the image operations that the tests and the fuzz
// harnesses share: duplication's resolution, rescaling and the block copies,
// carried out on plain data (ImageModel) as the component documents them,
// in the documented order of floating-point operations. Like
// reference_bmp.h, nothing here reports a failure.

#include <cstdint>
#include <optional>

#include "support/reference_bmp.h"

namespace korvexa::test {

// A resolution field after duplication: through whole dots per inch,
// truncated on the way out (x 0.0254) and on the way back (x 39.37...).
// An unset field has read as 3780 before.
std::int32_t ReferenceThroughWholeDpi(std::int32_t pixelsPerMetre);

// The size ScaleImage gives an image of w0 x h0 for a mode letter and a
// value: an unknown mode, a size it refuses, or the new size.
struct ReferenceScaleSize {
    enum Kind { kUnknownMode, kRefused, kScaled } kind;
    std::int64_t width = 0, height = 0;
};
ReferenceScaleSize ReferenceNewSize(char mode, std::int64_t w0, std::int64_t h0, std::int32_t value);

// The bilinear rescale of source to w1 x h1: a 24-bit image with the
// source's resolution and orientation. Nothing when an interpolated
// channel falls outside a byte's range before truncation, which the
// documented weights never allow.
std::optional<ImageModel> ReferenceScaled(const ImageModel& source, int w1, int h1);

// A block copy with its clamping, optionally leaving out pixels of a key
// colour (Red, Green, Blue compared). source null: within target.
struct ReferenceBlock {
    std::int32_t left, right, rowBound1, rowBound2, targetLeft, targetTop;
    std::optional<ColorQuad> key;
};
void ReferenceBlockCopy(const ImageModel* source, ImageModel& target, const ReferenceBlock& copy);

}  // namespace korvexa::test
