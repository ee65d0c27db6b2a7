// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace korvexa {

// Where red, green, blue and alpha lie in a 32-bit pixel of a file with bit
// fields: one mask each, 0 for a channel the pixels do not carry.
struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;

    friend constexpr bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

// How the BMP codec stores an image's rows. The loader keeps the form of
// the file it read, so that a save writes the rows the same way; any other
// image has the plain form (the defaults).
struct StoredForm {
    // Top row first, as a file with a negative height has them; else
    // bottom row first.
    bool topDown = false;
    // At 32 bits: the masks of a file whose pixels carry alpha. A save
    // writes them again, with each pixel's Reserved byte as its alpha. All
    // 0: the plain form, the Reserved byte stored as it is.
    ChannelMasks alphaMasks;

    bool HasAlphaMasks() const { return alphaMasks.alpha != 0; }
    friend constexpr bool operator==(const StoredForm&, const StoredForm&) = default;
};

}  // namespace korvexa
