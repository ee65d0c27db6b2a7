// SPDX-License-Identifier: MIT
#pragma once

// A colour written in the order people name it.

#include <cstdint>

#include "image/color_quad.h"

namespace korvexa::test {

// The colour red, green, blue, with Reserved 0.
constexpr ColorQuad Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return ColorQuad{blue, green, red, 0};
}

}  // namespace korvexa::test
