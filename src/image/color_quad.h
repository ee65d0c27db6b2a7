// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvexa {

// One colour: the four bytes of a BMP colour-table entry, in file order.
// Pixels and colour-table entries are ColorQuads, passed by value.
struct ColorQuad {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    std::uint8_t Reserved = 0;

    friend constexpr bool operator==(ColorQuad, ColorQuad) = default;
};

static_assert(sizeof(ColorQuad) == 4, "a ColorQuad is exactly four bytes");
static_assert(offsetof(ColorQuad, Blue) == 0 && offsetof(ColorQuad, Green) == 1 &&
                  offsetof(ColorQuad, Red) == 2 && offsetof(ColorQuad, Reserved) == 3,
              "ColorQuad fields lie in the order Blue, Green, Red, Reserved");

// White as the image model makes it: Reserved is 0.
inline constexpr ColorQuad kWhite{255, 255, 255, 0};

}  // namespace korvexa
