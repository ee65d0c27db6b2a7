// SPDX-License-Identifier: MIT
#include "brightness/word_map.h"

#include "bmp/byte_order.h"

namespace korvexa {

WordMap::WordMap(const BitFieldMasks& masks, const ChannelTable& channel) : masks_(masks) {
    // Field v decodes to the channel value v * 8 (BitFieldMasks::Decode);
    // Encode565 keeps the brightened value's upper 5 bits (6 for green)
    // at their place in the 5-6-5 word.
    for (std::size_t v = 0; v < 32; ++v) {
        const std::uint8_t brightened = channel[v * 8];
        const auto green565 = static_cast<unsigned>(brightened >> 2) << 5;
        blueRed_[v] = static_cast<std::uint8_t>(brightened >> 3);
        blueRed_[32 + v] = static_cast<std::uint8_t>(brightened >> 3 << 3);
        green_[v] = static_cast<std::uint8_t>(green565 & 0xFF);
        green_[32 + v] = static_cast<std::uint8_t>(green565 >> 8);
    }
}

void WordsByMap(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    for (std::size_t i = 0; i < count; i += 2) StoreLE16(bytes + i, map(LoadLE16(bytes + i)));
}

std::span<const WordMapping> VectorWordMappings() {
    // A build has the forms of one processor family at most.
    const std::span<const WordMapping> x86 = X86WordMappings();
    return x86.empty() ? NeonWordMappings() : x86;
}

const WordMapping* FastestWordMapping() {
    const std::span<const WordMapping> forms = VectorWordMappings();
    return forms.empty() ? nullptr : &forms.front();
}

}  // namespace korvexa
