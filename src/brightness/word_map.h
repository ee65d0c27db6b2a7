// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bmp/row_codecs.h"
#include "brightness/brightness.h"

namespace korvexa {

// The map of a 16-bit file's stored words to the words the saver writes
// for their colours brightened. A word's colour is three fields read
// apart, each (word & mask) >> shift, 0..31 (see BitFieldMasks), and the
// saver's word is the OR of what each channel gives. So a word maps to
// the OR of four byte lookups in tables of 32 entries, kept in pairs as
// two tables of 64 bytes, the shape the vector forms look up in:
//
//   blueRed  [0, 32)   the low byte that blue field v gives
//            [32, 64)  the high byte that red field v gives
//   green    [0, 32)   the low byte that green field v gives
//            [32, 64)  the high byte that green field v gives
//
// (The saver's blue lies in the low byte and its red in the high one.)
// Where no vector form serves, a table of all 65,536 words, looked up
// once a word, is several times faster than the four lookups; a map holds
// it when asked to.
class WordMap {
public:
    // Each entry is the row codecs' own decoding of a word holding field
    // value v, brightened through channel and encoded again. Throws
    // std::bad_alloc when the table of every word cannot have its memory.
    WordMap(const BitFieldMasks& masks, const ChannelTable& channel, bool withEveryWord);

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
    // The map of every word, where the map was asked to hold it; else empty.
    std::span<const std::uint16_t> EveryWord() const { return everyWord_; }

private:
    BitFieldMasks masks_;
    std::array<std::uint8_t, 64> blueRed_{};
    std::array<std::uint8_t, 64> green_{};
    std::vector<std::uint16_t> everyWord_;
};

}  // namespace korvexa
