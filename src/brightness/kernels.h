// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "brightness/brightness.h"
#include "brightness/word_map.h"
#include "image/color_quad.h"

namespace korvexa {

// The channel scaling of one brightening: the factor, which the vector
// forms multiply by lane by lane (the IEEE single-precision product
// ScaleChannel takes), and its channel table, which the scalar form looks
// up in. Both give the same bytes.
struct ChannelScale {
    explicit ChannelScale(float f) : factor(f), table(ChannelTableFor(f)) {}
    float factor;
    ChannelTable table;
};

// A map of 256 bytes applied to whole bytes: the indices of 1 to 8 bits.
using ByteMap = std::array<std::uint8_t, 256>;

// The transforms of a row's pixel bytes, in place, and the search that
// prepares the map of an indexed file, in one form each: an instruction
// set's, or the scalar one that every processor runs. Each form gives the
// scalar form's bytes (or index), at any count and alignment.
struct Kernels {
    const char* name;  // the instruction set, for tests and benchmarks
    // Every byte: the pixel bytes of a 24-bit row.
    void (*everyByte)(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale);
    // The first three of every four bytes, the fourth kept: the Blue,
    // Green, Red and alpha bytes of 32-bit pixels. count is a multiple of 4.
    void (*colourBytes)(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale);
    // Every byte through the map: whole index bytes at 1, 2, 4 and 8 bits.
    void (*byteMap)(std::uint8_t* bytes, std::size_t count, const ByteMap& map);
    // Every little-endian word through the map: 16-bit pixels. count is a
    // multiple of 2.
    void (*wordMap)(std::uint8_t* bytes, std::size_t count, const WordMap& map);
    // Whether wordMap looks words up in the map's table of every word,
    // which a map then holds (see WordMap).
    bool wordMapReadsEveryWord;
    // NearestIndexIn's answer, which the map of an indexed file asks for
    // once for each entry of its table.
    std::uint8_t (*nearestIndex)(std::span<const ColorQuad> table, ColorQuad colour);
};

// The scalar forms, one byte or word at a time; the vector forms use them
// for the bytes after their last whole vector (the word maps WordsByMap,
// which needs no table of every word).
void EveryByteByTable(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale);
void ColourBytesByTable(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale);
void EveryByteByMap(std::uint8_t* bytes, std::size_t count, const ByteMap& map);
// The first three of every four bytes through the map, the fourth kept.
void ColourBytesByMap(std::uint8_t* bytes, std::size_t count, const ByteMap& map);
void WordsByMap(std::uint8_t* bytes, std::size_t count, const WordMap& map);
void WordsByEveryWord(std::uint8_t* bytes, std::size_t count, const WordMap& map);

// Every form this processor runs, fastest first, the scalar form last.
std::span<const Kernels> KernelForms();
// The first of them: the one the brightening uses, chosen once a process.
const Kernels& ChosenKernels();

// The instruction sets a form of the processor family may need.
enum InstructionSet : unsigned {
    kBaseline = 0,  // what every processor the build targets has
    kAvx2 = 1u << 0,
    kAvx512 = 1u << 1,      // AVX-512 Foundation
    kAvx512Vbmi = 1u << 2,  // AVX-512 byte and word instructions and byte permutes
    kNeon = 1u << 3,
};

// A form of the processor family and what it needs to run.
struct FamilyKernels {
    unsigned needs;  // InstructionSet bits, all of them
    Kernels kernels;
};

// The forms of the processor family this build targets, fastest first:
// defined in the family's own file, which the build picks per target.
std::span<const FamilyKernels> FamilyKernelForms();

}  // namespace korvexa
