// SPDX-License-Identifier: MIT
#include "brightness/word_map.h"

#include <cstddef>

namespace korvexa {
namespace {

// The saver's word for a colour of one channel alone, brightened.
std::uint16_t EncodedAlone(std::uint8_t ColorQuad::*channel, std::uint8_t value) {
    ColorQuad colour{0, 0, 0, 0};
    colour.*channel = value;
    return Encode565(colour);
}

// The stored word that holds v in the field of mask (shift as BitFieldMasks
// gives it).
std::uint16_t WordWithField(std::uint16_t mask, int shift, std::size_t v) {
    return static_cast<std::uint16_t>((v << shift) & mask);
}

}  // namespace

WordMap::WordMap(const BitFieldMasks& masks, const ChannelTable& channel, bool withEveryWord) : masks_(masks) {
    for (std::size_t v = 0; v < 32; ++v) {
        const std::uint8_t blue = channel[masks.Decode(WordWithField(masks.blueMask, masks.blueShift, v)).Blue];
        const std::uint8_t green = channel[masks.Decode(WordWithField(masks.greenMask, masks.greenShift, v)).Green];
        const std::uint8_t red = channel[masks.Decode(WordWithField(masks.redMask, masks.redShift, v)).Red];
        const std::uint16_t greenWord = EncodedAlone(&ColorQuad::Green, green);
        blueRed_[v] = static_cast<std::uint8_t>(EncodedAlone(&ColorQuad::Blue, blue));
        blueRed_[32 + v] = static_cast<std::uint8_t>(EncodedAlone(&ColorQuad::Red, red) >> 8);
        green_[v] = static_cast<std::uint8_t>(greenWord & 0xFF);
        green_[32 + v] = static_cast<std::uint8_t>(greenWord >> 8);
    }
    if (!withEveryWord) return;
    everyWord_.resize(std::size_t{1} << 16);
    for (std::size_t word = 0; word < everyWord_.size(); ++word) everyWord_[word] = (*this)(static_cast<std::uint16_t>(word));
}

}  // namespace korvexa
