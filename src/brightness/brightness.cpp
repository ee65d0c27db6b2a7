// SPDX-License-Identifier: MIT
#include "brightness/brightness.h"

#include <array>

#include "image/bitmap_image.h"

namespace korvexa {

float BrightnessFactor(std::int32_t percent) {
    // 0.01f is the single-precision value nearest to one hundredth
    // (0x3C23D70A). Every step rounds to single precision.
    if (percent == 100) return 1.0f;
    const float value = static_cast<float>(percent);
    if (percent > 100) return (value - 100.0f) * 0.01f + 1.0f;
    return value * 0.01f;
}

std::uint8_t ScaleChannel(std::uint8_t value, float factor) {
    const float scaled = static_cast<float>(value) * factor;
    if (scaled < 0.0f) return 0;
    if (scaled > 255.0f) return 255;
    return static_cast<std::uint8_t>(scaled);
}

ChannelTable ChannelTableFor(float factor) {
    ChannelTable table;
    for (int value = 0; value < 256; ++value) {
        table[static_cast<std::size_t>(value)] = ScaleChannel(static_cast<std::uint8_t>(value), factor);
    }
    return table;
}

void ScaleBrightness(BitmapImage& image, float factor) {
    const ChannelTable scaled = ChannelTableFor(factor);
    // Column by column, top row first within a column; each pixel once.
    for (int x = 0; x < image.Width(); ++x) {
        for (ColorQuad& pixel : image.Column(x)) {
            pixel.Red = scaled[pixel.Red];
            pixel.Green = scaled[pixel.Green];
            pixel.Blue = scaled[pixel.Blue];
        }
    }
}

}  // namespace korvexa
