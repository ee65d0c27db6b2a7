// SPDX-License-Identifier: MIT
#include "support/fuzz_bounds.h"

#include <cstdlib>

#include "support/fuzz_check.h"
#include "support/reference_bmp.h"

namespace korvexa::fuzz {

std::int64_t MaxFuzzPixels() {
    // Computed once, on the first call, and reused afterwards, so changing the variable later in a
    // run has no effect.
    static const std::int64_t bound = [] {
        const char* text = std::getenv("KORVEXA_FUZZ_MAX_PIXELS");
        // An unset or empty variable gives 4096 pixels.
        if (text == nullptr || *text == '\0') return std::int64_t{1} << 12;
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // Text such as "100x" leaves end on 'x' and aborts the run, as does any value outside 1 to
        // 16777216.
        FUZZ_CHECK(*end == '\0' && value >= 1 && value <= (std::int64_t{1} << 24),
                   "KORVEXA_FUZZ_MAX_PIXELS=%s is not a number from 1 to 2^24", text);
        return std::int64_t{value};
    }();
    return bound;
}

bool TooLargeToFuzz(std::span<const std::uint8_t> bytes) {
    const InfoHeader info = test::InfoHeaderFromBytes(bytes);
    // Only headers the model accepts can be skipped; a refused header returns false whatever pixel
    // count it claims.
    return test::ExpectedHeaderStatus(info) == LoadStatus::kLoaded && test::ExpectedPixelCount(info) > MaxFuzzPixels();
}

}  // namespace korvexa::fuzz
