// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace korvexa {

class BitmapImage;

// The factor for a brightness of percent of the present one, in single
// precision: exactly 1 at 100; above 100, (percent - 100) * 0.01 + 1; below
// 100 (negatives included), percent * 0.01. The two formulas differ above
// 100: 108 gives 1.0800000429, where 108 * 0.01 would be 1.0799999237.
float BrightnessFactor(std::int32_t percent);

// One channel scaled by factor in single precision and clamped to 0..255,
// truncated towards zero.
std::uint8_t ScaleChannel(std::uint8_t value, float factor);

// ScaleChannel of every channel value: a channel's result depends on its
// value alone, so these 256 results serve every pixel, the same bytes
// without the per-pixel arithmetic and clamping.
using ChannelTable = std::array<std::uint8_t, 256>;
ChannelTable ChannelTableFor(float factor);

// Scales Red, Green and Blue of every pixel; Reserved and the colour table
// stay as they are.
void ScaleBrightness(BitmapImage& image, float factor);

}  // namespace korvexa
