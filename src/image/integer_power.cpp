// SPDX-License-Identifier: MIT
#include "image/integer_power.h"

namespace korvexa {

std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent) {
    // Products modulo 2^32 do not depend on how the factors are grouped, so
    // squaring gives exactly the wrapped result of repeated multiplication,
    // in 32 steps at most. Unsigned arithmetic wraps by definition; the
    // conversion back to a signed value is modular since C++20.
    std::uint32_t result = 1;
    std::uint32_t factor = static_cast<std::uint32_t>(base);
    for (std::int32_t remaining = exponent; remaining > 0; remaining >>= 1) {
        if (remaining & 1) result *= factor;
        factor *= factor;
    }
    return static_cast<std::int32_t>(result);
}

}  // namespace korvexa
