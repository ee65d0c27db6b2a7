// SPDX-License-Identifier: MIT
#include "brightness/channel_scale.h"

namespace korvexa {

// Picks the vector forms this processor runs and gives scalar fallbacks. The x86 list is tried
// first, and the NEON list only when it is empty. The Fastest functions take the first entry,
// which is the fastest, or null when there is none. The table and rule loops change every byte or,
// for 32-bit pixels, step by 4 and change bytes 0 to 2 of each four, so the fourth byte stays as
// it is.
std::span<const ChannelScaling> VectorChannelScalings() {
    // A build has the forms of one processor family at most.
    const std::span<const ChannelScaling> x86 = X86ChannelScalings();
    return x86.empty() ? NeonChannelScalings() : x86;
}

void EveryByteByTable(std::uint8_t* bytes, std::size_t count, const ChannelTable& table) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void ColourBytesByTable(std::uint8_t* bytes, std::size_t count, const ChannelTable& table) {
    for (std::size_t i = 0; i < count; i += 4) {
        bytes[i] = table[bytes[i]];
        bytes[i + 1] = table[bytes[i + 1]];
        bytes[i + 2] = table[bytes[i + 2]];
    }
}

void EveryByteByRule(std::uint8_t* bytes, std::size_t count, float factor) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = ScaleChannel(bytes[i], factor);
}

void ColourBytesByRule(std::uint8_t* bytes, std::size_t count, float factor) {
    for (std::size_t i = 0; i < count; i += 4) {
        // Bytes i, i + 1 and i + 2 of each pixel go through ScaleChannel, the same rule the table
        // holds.
        for (std::size_t channel = i; channel < i + 3; ++channel) bytes[channel] = ScaleChannel(bytes[channel], factor);
    }
}

std::span<const ByteTableLookup> VectorByteTableLookups() {
    const std::span<const ByteTableLookup> x86 = X86ByteTableLookups();
    return x86.empty() ? NeonByteTableLookups() : x86;
}

const ByteTableLookup* FastestByteTableLookup() {
    const std::span<const ByteTableLookup> forms = VectorByteTableLookups();
    return forms.empty() ? nullptr : &forms.front();
}

const ChannelScaling* FastestChannelScaling() {
    const std::span<const ChannelScaling> forms = VectorChannelScalings();
    return forms.empty() ? nullptr : &forms.front();
}

}  // namespace korvexa
