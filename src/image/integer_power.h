// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace korvexa {

// base raised to exponent by repeated multiplication in wrapping 32-bit
// arithmetic: IntegerPower(2, 31) is INT32_MIN, IntegerPower(2, 32) is 0.
// A zero or negative exponent gives 1. 2 to the colour depth sizes a
// colour table.
std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent);

}  // namespace korvexa
