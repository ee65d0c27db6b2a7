// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "image/bitmap_image.h"

namespace korvexa::bench {

// Paints image (its present size) with a photo-like picture: broad smooth
// gradients in each channel, a few soft bright and dark patches, and a
// little per-pixel noise. Like a photograph it holds many distinct colours,
// most of them close to their neighbours, which gives a colour matcher and
// the row codecs realistic work; a flat or random picture would not. The
// same seed gives the same picture. Reserved is set to reserved.
void PaintPhotoLike(BitmapImage& image, std::uint32_t seed, std::uint8_t reserved);

// entries colours that represent the image: a median cut of its colours
// (5 bits a channel), each box giving the mean of its pixels. Fewer
// distinct colours than entries give the rest as black.
std::vector<ColorQuad> RepresentativeColors(const BitmapImage& image, int entries);

}  // namespace korvexa::bench
