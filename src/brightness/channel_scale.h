// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "brightness/brightness.h"

namespace korvexa {

// ScaleChannel on many channel bytes at once, in the processor's vector
// registers: each byte widened to single precision, multiplied by the
// factor, clamped to 0..255 and truncated towards zero. Every lane does
// the same IEEE single-precision multiply as ScaleChannel, so the bytes
// are the channel table's. The factor is a finite number (as
// BrightnessFactor gives).
struct ChannelScaling {
    const char* name;  // the instruction set, for tests and benchmarks
    // Every byte of bytes: the pixel bytes of a 24-bit row.
    void (*everyByte)(std::uint8_t* bytes, std::size_t count, float factor);
    // The first three of every four bytes, the fourth kept: the Blue,
    // Green, Red and alpha bytes of 32-bit pixels. count is a multiple of 4.
    void (*colourBytes)(std::uint8_t* bytes, std::size_t count, float factor);
};

// The vector forms that this build has and this processor runs, fastest
// first; none on processors without them, where the channel table serves.
std::span<const ChannelScaling> VectorChannelScalings();

// The first of them, or null.
const ChannelScaling* FastestChannelScaling();

// The same through a table on any processor, one byte looked up at a
// time: every byte, or the first three of every four.
void EveryByteByTable(std::uint8_t* bytes, std::size_t count, const ChannelTable& table);
void ColourBytesByTable(std::uint8_t* bytes, std::size_t count, const ChannelTable& table);
// The same by ScaleChannel itself, byte by byte: what the vector forms do
// with the bytes after their last whole vector.
void EveryByteByRule(std::uint8_t* bytes, std::size_t count, float factor);
void ColourBytesByRule(std::uint8_t* bytes, std::size_t count, float factor);

// A table of 256 bytes looked up by every byte, in vector registers: the
// map of whole index bytes at 1, 2, 4 and 8 bits. Each form gives the
// bytes EveryByteByTable gives.
struct ByteTableLookup {
    const char* name;  // the instruction set, for tests and benchmarks
    void (*everyByte)(std::uint8_t* bytes, std::size_t count, const ChannelTable& table);
};

// The vector forms that this build has and this processor runs: none
// where the processor cannot look up in 64 bytes or more at once (before
// AVX-512 VBMI on x86-64, on 32-bit ARM), where EveryByteByTable serves.
std::span<const ByteTableLookup> VectorByteTableLookups();
const ByteTableLookup* FastestByteTableLookup();

// The forms of each processor family, in their own files; each gives its
// own, those the processor runs (nothing on other processors).
std::span<const ChannelScaling> X86ChannelScalings();
std::span<const ChannelScaling> NeonChannelScalings();
std::span<const ByteTableLookup> X86ByteTableLookups();
std::span<const ByteTableLookup> NeonByteTableLookups();

}  // namespace korvexa
