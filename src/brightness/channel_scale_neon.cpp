// SPDX-License-Identifier: MIT
// The channel scaling on ARM with NEON, 16 bytes at a time: part of every
// 64-bit ARM processor; on 32-bit ARM an option, so this file is built for
// it and its functions are called only where the processor has it.
//
// A lane's steps are ScaleChannel's: the byte widened to a 32-bit integer,
// converted to single precision (exact), multiplied by the factor (rounded
// to nearest, as the scalar product is), clamped by FMAX against 0 and
// FMIN against 255, converted towards zero, and narrowed back to bytes.
// 32-bit ARM's NEON flushes subnormal numbers to zero, which changes
// nothing here: a product of a byte and a factor of at least 0.01 in size
// is never subnormal (BrightnessFactor gives no smaller one but 0).

#include "brightness/channel_scale.h"

#if defined(__aarch64__) || defined(__arm__)

#include "platform/processor_features.h"

// Only the vector code is built for NEON: code that other files share
// (the standard library's inline functions) stays as the target builds it.
#pragma GCC push_options
#if defined(__arm__)
#pragma GCC target("fpu=neon")
#endif
#include <arm_neon.h>

namespace korvexa {
namespace {

uint16x4_t ScaleFour(uint16x4_t values, float32x4_t factor) {
    const float32x4_t scaled = vmulq_f32(vcvtq_f32_u32(vmovl_u16(values)), factor);
    const float32x4_t clamped = vminq_f32(vmaxq_f32(scaled, vdupq_n_f32(0.0f)), vdupq_n_f32(255.0f));
    return vmovn_u32(vcvtq_u32_f32(clamped));
}

uint8x8_t ScaleEight(uint8x8_t bytes, float32x4_t factor) {
    const uint16x8_t values = vmovl_u8(bytes);
    return vmovn_u16(vcombine_u16(ScaleFour(vget_low_u16(values), factor), ScaleFour(vget_high_u16(values), factor)));
}

uint8x16_t ScaleSixteen(uint8x16_t bytes, float32x4_t factor) {
    return vcombine_u8(ScaleEight(vget_low_u8(bytes), factor), ScaleEight(vget_high_u8(bytes), factor));
}

// The fourth byte of every four: a 32-bit pixel's alpha, which stays.
uint8x16_t ScaleColours(uint8x16_t pixels, float32x4_t factor) {
    const uint8x16_t alpha = vreinterpretq_u8_u32(vdupq_n_u32(0xFF000000u));
    return vbslq_u8(alpha, pixels, ScaleSixteen(pixels, factor));
}

// Whole vectors of 16 bytes in place, then the last bytes by the scalar
// rule itself.
template <uint8x16_t (*Scale)(uint8x16_t, float32x4_t), void (*ByRule)(std::uint8_t*, std::size_t, float)>
void ScaleBytes(std::uint8_t* bytes, std::size_t count, float factor) {
    const float32x4_t k = vdupq_n_f32(factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) vst1q_u8(bytes + i, Scale(vld1q_u8(bytes + i), k));
    ByRule(bytes + i, count - i, factor);
}

void EveryByte(std::uint8_t* bytes, std::size_t count, float factor) {
    ScaleBytes<ScaleSixteen, EveryByteByRule>(bytes, count, factor);
}

void ColourBytes(std::uint8_t* bytes, std::size_t count, float factor) {
    ScaleBytes<ScaleColours, ColourBytesByRule>(bytes, count, factor);
}

#if defined(__aarch64__)
// The table in four groups of four registers; a four-register lookup
// (TBL) gives 0 for an index of 64 or more, and the extending form (TBX)
// keeps what is there, so each group fills in the bytes of its own 64.
uint8x16x4_t TableQuarter(const ChannelTable& table, std::size_t quarter) {
    const std::uint8_t* entries = table.data() + 64 * quarter;
    return {{vld1q_u8(entries), vld1q_u8(entries + 16), vld1q_u8(entries + 32), vld1q_u8(entries + 48)}};
}

void EveryByteByTableNeon(std::uint8_t* bytes, std::size_t count, const ChannelTable& table) {
    const uint8x16x4_t quarters[4] = {TableQuarter(table, 0), TableQuarter(table, 1), TableQuarter(table, 2),
                                      TableQuarter(table, 3)};
    const uint8x16_t sixtyFour = vdupq_n_u8(64);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8x16_t index = vld1q_u8(bytes + i);
        uint8x16_t looked = vqtbl4q_u8(quarters[0], index);
        for (int quarter = 1; quarter < 4; ++quarter) {
            index = vsubq_u8(index, sixtyFour);
            looked = vqtbx4q_u8(looked, quarters[quarter], index);
        }
        vst1q_u8(bytes + i, looked);
    }
    EveryByteByTable(bytes + i, count - i, table);
}
#endif

}  // namespace
}  // namespace korvexa
#pragma GCC pop_options

namespace korvexa {
namespace {

constexpr ChannelScaling kNeon[] = {{"NEON", EveryByte, ColourBytes}};

}  // namespace

std::span<const ChannelScaling> NeonChannelScalings() {
    static const bool neon = platform::ProcessorHasNeon();
    return neon ? std::span<const ChannelScaling>(kNeon) : std::span<const ChannelScaling>();
}

std::span<const ByteTableLookup> NeonByteTableLookups() {
#if defined(__aarch64__)
    static constexpr ByteTableLookup kLookups[] = {{"NEON", EveryByteByTableNeon}};
    return kLookups;
#else
    return {};
#endif
}

}  // namespace korvexa

#else

namespace korvexa {
std::span<const ChannelScaling> NeonChannelScalings() { return {}; }
std::span<const ByteTableLookup> NeonByteTableLookups() { return {}; }
}  // namespace korvexa

#endif
