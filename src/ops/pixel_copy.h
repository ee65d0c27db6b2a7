// SPDX-License-Identifier: MIT
#pragma once

#include "image/bitmap_image.h"

namespace korvexa {

// Pixel copying between images; source and target may be the same image.
// Every pixel is reached through the clamped PixelAt, so a coordinate
// outside an image reads or writes its nearest edge pixel. A copy moves
// all four bytes, Reserved included.

void CopyPixel(const BitmapImage& source, int sourceX, int sourceY, BitmapImage& target, int targetX, int targetY);

// As CopyPixel, except that a source pixel equal to key in Red, Green and
// Blue (Reserved is ignored) is not copied.
void CopyPixelKeyed(const BitmapImage& source, int sourceX, int sourceY, BitmapImage& target, int targetX,
                    int targetY, const ColorQuad& key);

// Copies the source columns left..right (never exchanged: left > right
// copies nothing) and the rows between the two row bounds (in either order)
// so that (left, top) lands on (targetLeft, targetTop). The block is cut to
// the source, and to the target on the right and at the bottom; the target
// corner itself is not moved, so columns or rows placed left of or above the
// target land on its column or row 0. No intermediate buffer: an
// overlapping copy within one image reads pixels it has already written.
void CopyPixelBlock(const BitmapImage& source, int left, int right, int rowBound1, int rowBound2, BitmapImage& target,
                    int targetLeft, int targetTop);

// As CopyPixelBlock, skipping source pixels that show the key colour.
void CopyPixelBlockKeyed(const BitmapImage& source, int left, int right, int rowBound1, int rowBound2,
                         BitmapImage& target, int targetLeft, int targetTop, const ColorQuad& key);

}  // namespace korvexa
