// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "image/bitmap_image.h"

namespace korvexa {

// Rescales image in place by bilinear interpolation; the result is a
// 24-bit image without a colour table. The mode letter (any case) says how
// the new size follows from value:
//   'P'  both sides scaled by value percent
//   'W'  new width value, the height in proportion
//   'H'  new height value, the width in proportion
//   'F'  the longer side becomes value ('W' when wider than high, else 'H')
// A side that would be below 1 pixel becomes 1.
//
// False, with the image's size, depth, table and pixels unchanged, for an
// unknown mode letter (which reports "Rastrel Error: Unknown rescale mode
// %c requested\n" when diagnostics are on), for a 'P' product W * value or
// H * value beyond the 32-bit range, for a new size above the component's
// 2^28-pixel bound and when the memory for it cannot be had. The duplicate
// that every call makes first stores the default resolution into an unset
// resolution field of the image, on every path.
bool ScaleImage(BitmapImage& image, char mode, std::int32_t value);

// As ScaleImage, except that every side derived from value is rounded to
// the nearest whole pixel (halves up) instead of down, as image tools do:
// 800 x 526 at 'W' 500 becomes 500 x 329, not 500 x 328.
bool ScaleImageRounded(BitmapImage& image, char mode, std::int32_t value);

}  // namespace korvexa
