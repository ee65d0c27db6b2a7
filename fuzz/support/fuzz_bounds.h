// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace korvexa::fuzz {

// Images above this many pixels are not fuzzed: a run's cost grows with the
// pixels (the component's, and the oracles' model images, encodings and
// comparisons), and inputs of a few hundred bytes readily claim tens of
// thousands of white pixels. The component itself accepts up to 2^28
// pixels (1 GiB), which together with a reload or a duplicate would pass
// libFuzzer's default -rss_limit_mb of 2048; so harnesses skip (return
// early from) inputs whose header would be accepted with more pixels than
// this. Headers refused for their size still run: they allocate nothing.
//
// 2^12 unless the environment variable KORVEXA_FUZZ_MAX_PIXELS gives
// another bound (at most 2^24). What the codecs do depends on the width,
// the depth, the table and where the file ends, all of which fit; 2^16
// roughly quarters load_roundtrip's executions a second, and a run with
// 2^22 reaches the pixel stores large enough to be mapped from the kernel
// (1M pixels and more).
std::int64_t MaxFuzzPixels();

// Whether a harness skips this file (see MaxFuzzPixels), by its header.
bool TooLargeToFuzz(std::span<const std::uint8_t> bytes);

}  // namespace korvexa::fuzz
