// SPDX-License-Identifier: MIT
#pragma once

// The channel scaling in NEON registers, 16 bytes at a time, for the
// kernels of 64-bit ARM and of 32-bit ARM with NEON. The file that
// includes it builds it for NEON.
//
// A lane's steps are ScaleChannel's: the byte widened to a 32-bit
// integer, converted to single precision (exact), multiplied by the factor
// (rounded to nearest, as the scalar product is), clamped by FMAX against
// 0 and FMIN against 255, converted towards zero, and narrowed back to
// bytes. 32-bit ARM's NEON flushes subnormal numbers to zero, which
// changes nothing here: a product of a byte and a factor of at least 0.01
// in size is never subnormal (BrightnessFactor gives no smaller one but 0).

#include <arm_neon.h>

#include "brightness/kernels.h"

namespace korvexa::neon {

inline uint16x4_t ScaleFour(uint16x4_t values, float32x4_t factor) {
    const float32x4_t scaled = vmulq_f32(vcvtq_f32_u32(vmovl_u16(values)), factor);
    const float32x4_t clamped = vminq_f32(vmaxq_f32(scaled, vdupq_n_f32(0.0f)), vdupq_n_f32(255.0f));
    return vmovn_u32(vcvtq_u32_f32(clamped));
}

inline uint8x8_t ScaleEight(uint8x8_t bytes, float32x4_t factor) {
    const uint16x8_t values = vmovl_u8(bytes);
    return vmovn_u16(vcombine_u16(ScaleFour(vget_low_u16(values), factor), ScaleFour(vget_high_u16(values), factor)));
}

inline uint8x16_t ScaleSixteen(uint8x16_t bytes, float32x4_t factor) {
    return vcombine_u8(ScaleEight(vget_low_u8(bytes), factor), ScaleEight(vget_high_u8(bytes), factor));
}

// The fourth byte of every four: a 32-bit pixel's alpha, which stays.
inline uint8x16_t ScaleColours(uint8x16_t pixels, float32x4_t factor) {
    const uint8x16_t alpha = vreinterpretq_u8_u32(vdupq_n_u32(0xFF000000u));
    return vbslq_u8(alpha, pixels, ScaleSixteen(pixels, factor));
}

// Whole vectors of 16 bytes through Scale, then the rest through Rest.
template <uint8x16_t (*Scale)(uint8x16_t, float32x4_t), void (*Rest)(std::uint8_t*, std::size_t, const ChannelScale&)>
void ScaleBytes(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    const float32x4_t k = vdupq_n_f32(scale.factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) vst1q_u8(bytes + i, Scale(vld1q_u8(bytes + i), k));
    Rest(bytes + i, count - i, scale);
}

}  // namespace korvexa::neon
