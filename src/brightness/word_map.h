// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/row_codecs.h"
#include "brightness/brightness.h"

namespace korvexa {

// The map of a 16-bit file's stored words to the 5-6-5 words the saver
// writes for their colours brightened. A word's colour is three fields
// read apart (see BitFieldMasks: each field is 0..31), and each field
// lands in fixed bits of the 5-6-5 word whatever the file's masks: red in
// the high byte, blue in the low byte, green across both. So a word maps
// to the OR of four byte lookups in tables of 32 entries, which are kept
// in pairs as two tables of 64 bytes, the shape the vector forms look up
// in:
//
//   blueRed  [0, 32)   the low byte that blue field v gives
//            [32, 64)  the high byte that red field v gives
//   green    [0, 32)   the low byte that green field v gives
//            [32, 64)  the high byte that green field v gives
class WordMap {
public:
    WordMap(const BitFieldMasks& masks, const ChannelTable& channel);

    std::uint16_t operator()(std::uint16_t word) const {
        const auto field = [word](std::uint16_t mask, int shift) { return (word & mask) >> shift; };
        const int blue = field(masks_.blueMask, masks_.blueShift);
        const int green = field(masks_.greenMask, masks_.greenShift);
        const int red = field(masks_.redMask, masks_.redShift);
        return static_cast<std::uint16_t>((blueRed_[blue] | green_[green]) |
                                          (blueRed_[32 + red] | green_[32 + green]) << 8);
    }

    const BitFieldMasks& Masks() const { return masks_; }
    const std::array<std::uint8_t, 64>& BlueRed() const { return blueRed_; }
    const std::array<std::uint8_t, 64>& Green() const { return green_; }

private:
    BitFieldMasks masks_;
    std::array<std::uint8_t, 64> blueRed_{};
    std::array<std::uint8_t, 64> green_{};
};

// The map on every word of a row's pixel bytes (count bytes, a multiple of
// 2), in place, in the processor's vector registers.
struct WordMapping {
    const char* name;  // the instruction set, for tests and benchmarks
    void (*words)(std::uint8_t* bytes, std::size_t count, const WordMap& map);
};

// The vector forms that this build has and this processor runs, fastest
// first: none where the processor lacks table lookups of the width they
// need (before AVX2 on x86-64, on 32-bit ARM); there a table of every
// word serves.
std::span<const WordMapping> VectorWordMappings();
const WordMapping* FastestWordMapping();

// The same one word at a time: what the vector forms do with the words
// after their last whole vector.
void WordsByMap(std::uint8_t* bytes, std::size_t count, const WordMap& map);

// The forms of each processor family, in their own files; each gives its
// own, those the processor runs (nothing on other processors).
std::span<const WordMapping> X86WordMappings();
std::span<const WordMapping> NeonWordMappings();

}  // namespace korvexa
