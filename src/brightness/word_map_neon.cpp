// SPDX-License-Identifier: MIT
// The 16-bit word map on 64-bit ARM, 8 words at a time: each 64-byte
// table of WordMap is one four-register table lookup (TBL), which gives 0
// for an index of 64 or more. 32-bit ARM's NEON looks up in 32 bytes at
// most; there the table of every word serves.
//
// A field's value is the word under the field's mask, shifted down by its
// shift, in the low byte of each 16-bit lane: a value v in a low byte picks
// entry v, and v + 32 in a high byte picks entry 32 + v (the tables'
// high-byte halves), which lands in the high byte.

#include "brightness/word_map.h"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace korvexa {
namespace {

uint16x8_t Field(uint16x8_t words, std::uint16_t mask, int shift) {
    // A shift by a negative count is a shift to the right.
    return vshlq_u16(vandq_u16(words, vdupq_n_u16(mask)), vdupq_n_s16(static_cast<std::int16_t>(-shift)));
}

uint8x16x4_t Table(const std::array<std::uint8_t, 64>& entries) {
    return {{vld1q_u8(entries.data()), vld1q_u8(entries.data() + 16), vld1q_u8(entries.data() + 32),
             vld1q_u8(entries.data() + 48)}};
}

void Words(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    const BitFieldMasks& masks = map.Masks();
    const uint8x16x4_t blueRed = Table(map.BlueRed());
    const uint8x16x4_t green = Table(map.Green());
    const uint16x8_t highHalf = vdupq_n_u16(0x2000);  // 32 in the high byte
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Bytes to lanes as they lie: ARM Linux runs little-endian.
        const uint16x8_t words = vreinterpretq_u16_u8(vld1q_u8(bytes + i));
        const uint16x8_t blueField = Field(words, masks.blueMask, masks.blueShift);
        const uint16x8_t greenField = Field(words, masks.greenMask, masks.greenShift);
        const uint16x8_t redField = Field(words, masks.redMask, masks.redShift);
        const uint16x8_t blueRedIndex = vorrq_u16(vorrq_u16(blueField, vshlq_n_u16(redField, 8)), highHalf);
        const uint16x8_t greenIndex = vorrq_u16(vorrq_u16(greenField, vshlq_n_u16(greenField, 8)), highHalf);
        vst1q_u8(bytes + i, vorrq_u8(vqtbl4q_u8(blueRed, vreinterpretq_u8_u16(blueRedIndex)),
                                     vqtbl4q_u8(green, vreinterpretq_u8_u16(greenIndex))));
    }
    WordsByMap(bytes + i, count - i, map);
}

constexpr WordMapping kNeon[] = {{"NEON", Words}};

}  // namespace

std::span<const WordMapping> NeonWordMappings() { return kNeon; }

}  // namespace korvexa

#else

namespace korvexa {
std::span<const WordMapping> NeonWordMappings() { return {}; }
}  // namespace korvexa

#endif
