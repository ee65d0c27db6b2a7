// SPDX-License-Identifier: MIT
// The kernels on 32-bit ARM, where NEON is an option: the channel scaling
// in NEON registers (neon_channel_scale.h), run only where the processor
// has it. The byte map and the word map keep their scalar forms: 32-bit
// ARM's table lookup reaches 32 bytes at most, the maps' tables are 64.

#include "brightness/kernels.h"

// Only the vector code is built for NEON: code that other files share
// (the standard library's inline functions) stays as the target builds it.
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include "brightness/neon_channel_scale.h"
#include "image/palette_match.h"

namespace korvexa {
namespace {

using neon::ScaleBytes;
using neon::ScaleColours;
using neon::ScaleSixteen;

constexpr FamilyKernels kForms[] = {{kNeon,
                                     {"NEON", ScaleBytes<ScaleSixteen, EveryByteByTable>,
                                      ScaleBytes<ScaleColours, ColourBytesByTable>, EveryByteByMap, WordsByEveryWord,
                                      true, NearestIndexIn}}};

}  // namespace
}  // namespace korvexa
#pragma GCC pop_options

namespace korvexa {

std::span<const FamilyKernels> FamilyKernelForms() { return kForms; }

}  // namespace korvexa
