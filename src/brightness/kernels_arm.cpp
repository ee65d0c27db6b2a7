// SPDX-License-Identifier: MIT
// The kernels on ARM with NEON, 16 bytes at a time: part of every 64-bit
// ARM processor; on 32-bit ARM an option, so this file is built for it and
// its form runs only where the processor has it. The channel scaling runs
// on both; the byte map and the word map look up in tables of 64 bytes,
// which only 64-bit ARM's four-register lookup (TBL) does (32-bit ARM's
// looks up in 32 bytes at most), so on 32-bit ARM the scalar forms serve.
//
// A channel lane's steps are ScaleChannel's: the byte widened to a 32-bit
// integer, converted to single precision (exact), multiplied by the factor
// (rounded to nearest, as the scalar product is), clamped by FMAX against
// 0 and FMIN against 255, converted towards zero, and narrowed back to
// bytes. 32-bit ARM's NEON flushes subnormal numbers to zero, which
// changes nothing here: a product of a byte and a factor of at least 0.01
// in size is never subnormal (BrightnessFactor gives no smaller one but 0).

#include "brightness/kernels.h"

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

// Whole vectors of 16 bytes through Scale, then the rest through Rest.
template <uint8x16_t (*Scale)(uint8x16_t, float32x4_t), void (*Rest)(std::uint8_t*, std::size_t, const ChannelScale&)>
void ScaleBytes(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    const float32x4_t k = vdupq_n_f32(scale.factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) vst1q_u8(bytes + i, Scale(vld1q_u8(bytes + i), k));
    Rest(bytes + i, count - i, scale);
}

#if defined(__aarch64__)
uint8x16x4_t SixtyFourEntries(const std::uint8_t* entries) {
    return {{vld1q_u8(entries), vld1q_u8(entries + 16), vld1q_u8(entries + 32), vld1q_u8(entries + 48)}};
}

// The map in four groups of four registers; a four-register lookup (TBL)
// gives 0 for an index of 64 or more, and the extending form (TBX) keeps
// what is there, so each group fills in the bytes of its own 64.
void ByteMapNeon(std::uint8_t* bytes, std::size_t count, const ByteMap& map) {
    const uint8x16x4_t quarters[4] = {SixtyFourEntries(map.data()), SixtyFourEntries(map.data() + 64),
                                      SixtyFourEntries(map.data() + 128), SixtyFourEntries(map.data() + 192)};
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
    EveryByteByMap(bytes + i, count - i, map);
}

// A field's value is the word under the field's mask, shifted down by its
// shift, in the low byte of each 16-bit lane: a value v in a low byte picks
// entry v, and v + 32 in a high byte picks entry 32 + v (the tables'
// high-byte halves), which lands in the high byte.
uint16x8_t Field(uint16x8_t words, std::uint16_t mask, int shift) {
    // A shift by a negative count is a shift to the right.
    return vshlq_u16(vandq_u16(words, vdupq_n_u16(mask)), vdupq_n_s16(static_cast<std::int16_t>(-shift)));
}

// The index bytes of a lookup: the field value low in the low byte, high
// + 32 in the high byte.
uint8x16_t IndexBytes(uint16x8_t low, uint16x8_t high) {
    return vreinterpretq_u8_u16(vorrq_u16(vorrq_u16(low, vshlq_n_u16(high, 8)), vdupq_n_u16(0x2000)));
}

void WordMapNeon(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    const BitFieldMasks& masks = map.Masks();
    const uint8x16x4_t blueRed = SixtyFourEntries(map.BlueRed().data());
    const uint8x16x4_t green = SixtyFourEntries(map.Green().data());
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Bytes to lanes as they lie: ARM Linux runs little-endian.
        const uint16x8_t words = vreinterpretq_u16_u8(vld1q_u8(bytes + i));
        const uint16x8_t greenField = Field(words, masks.greenMask, masks.greenShift);
        const uint8x16_t blueRedIndex =
            IndexBytes(Field(words, masks.blueMask, masks.blueShift), Field(words, masks.redMask, masks.redShift));
        vst1q_u8(bytes + i, vorrq_u8(vqtbl4q_u8(blueRed, blueRedIndex),
                                     vqtbl4q_u8(green, IndexBytes(greenField, greenField))));
    }
    WordsByMap(bytes + i, count - i, map);
}

constexpr FamilyKernels kForms[] = {{kNeon,
                                     {"NEON", ScaleBytes<ScaleSixteen, EveryByteByTable>,
                                      ScaleBytes<ScaleColours, ColourBytesByTable>, ByteMapNeon, WordMapNeon, false}}};
#else
constexpr FamilyKernels kForms[] = {{kNeon,
                                     {"NEON", ScaleBytes<ScaleSixteen, EveryByteByTable>,
                                      ScaleBytes<ScaleColours, ColourBytesByTable>, EveryByteByMap, WordsByEveryWord, true}}};
#endif

}  // namespace
}  // namespace korvexa
#pragma GCC pop_options

namespace korvexa {

std::span<const FamilyKernels> FamilyKernelForms() { return kForms; }

}  // namespace korvexa
