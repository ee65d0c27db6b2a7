// SPDX-License-Identifier: MIT
// The kernels on 64-bit ARM, whose processors all have NEON, 16 bytes at
// a time: the channel scaling (neon_channel_scale.h), and the byte map and
// the word map, which look up in tables of 64 bytes with the
// four-register lookup (TBL).

#include "brightness/kernels.h"
#include "brightness/neon_channel_scale.h"
#include "image/palette_match.h"

namespace korvexa {
namespace {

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

using neon::ScaleBytes;
using neon::ScaleColours;
using neon::ScaleSixteen;

constexpr FamilyKernels kForms[] = {{kNeon,
                                     {"NEON", ScaleBytes<ScaleSixteen, EveryByteByTable>,
                                      ScaleBytes<ScaleColours, ColourBytesByTable>, ByteMapNeon, WordMapNeon, false,
                                      NearestIndexIn}}};

}  // namespace

std::span<const FamilyKernels> FamilyKernelForms() { return kForms; }

}  // namespace korvexa
