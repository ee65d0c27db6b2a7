// SPDX-License-Identifier: MIT
#pragma once

// How GoogleTest shows a ColorQuad in a failure message.

#include <ostream>

#include "image/color_quad.h"

namespace korvexa {

inline void PrintTo(const ColorQuad& c, std::ostream* os) {
    *os << "{B" << int{c.Blue} << " G" << int{c.Green} << " R" << int{c.Red} << " A" << int{c.Reserved} << "}";
}

}  // namespace korvexa
