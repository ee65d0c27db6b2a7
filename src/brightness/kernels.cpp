// SPDX-License-Identifier: MIT
#include "brightness/kernels.h"

#include <vector>

#include "bmp/byte_order.h"
#include "image/palette_match.h"
#include "platform/processor_features.h"

namespace korvexa {
namespace {

constexpr Kernels kScalar{"scalar", EveryByteByTable, ColourBytesByTable, EveryByteByMap, WordsByEveryWord, true,
                          NearestIndexIn};

// The instruction sets this processor offers and the system lets a
// program use.
unsigned ProcessorInstructionSets() {
    return (platform::ProcessorHasAvx2() ? kAvx2 : 0u) | (platform::ProcessorHasAvx512() ? kAvx512 : 0u) |
           (platform::ProcessorHasAvx512Vbmi() ? kAvx512Vbmi : 0u) | (platform::ProcessorHasNeon() ? kNeon : 0u);
}

// Keeps each family form whose needed instruction sets are all offered, in the family's
// fastest-first order. For example, needs kAvx512 | kAvx2 (3) with only kAvx2 (1) offered gives 3
// & 1 = 1, not 3, so that form is skipped; kBaseline (0) always passes.
std::vector<Kernels> FormsThatRun() {
    const unsigned offered = ProcessorInstructionSets();
    std::vector<Kernels> forms;
    for (const FamilyKernels& form : FamilyKernelForms()) {
        if ((form.needs & offered) == form.needs) forms.push_back(form.kernels);
    }
    // The scalar form always goes last, so the list is never empty.
    forms.push_back(kScalar);
    return forms;
}

}  // namespace

void EveryByteByTable(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    EveryByteByMap(bytes, count, scale.table);
}

void ColourBytesByTable(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    ColourBytesByMap(bytes, count, scale.table);
}

void ColourBytesByMap(std::uint8_t* bytes, std::size_t count, const ByteMap& map) {
    // Steps by whole pixels; count must be a multiple of 4, or the last step reads and writes past
    // the end.
    for (std::size_t i = 0; i < count; i += 4) {
        bytes[i] = map[bytes[i]];
        bytes[i + 1] = map[bytes[i + 1]];
        bytes[i + 2] = map[bytes[i + 2]];
    }
}

void EveryByteByMap(std::uint8_t* bytes, std::size_t count, const ByteMap& map) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = map[bytes[i]];
}

void WordsByMap(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    for (std::size_t i = 0; i < count; i += 2) StoreLE16(bytes + i, map(LoadLE16(bytes + i)));
}

void WordsByEveryWord(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    // A local, so that the compiler need not reload it after every store.
    const std::uint16_t* const everyWord = map.EveryWord().data();
    // Any 16-bit word indexes the table of every word, so the map must hold it; kScalar declares
    // that with wordMapReadsEveryWord.
    for (std::size_t i = 0; i < count; i += 2) StoreLE16(bytes + i, everyWord[LoadLE16(bytes + i)]);
}

std::span<const Kernels> KernelForms() {
    // A function-local static, built once on first call; the returned span views it for the rest
    // of the process.
    static const std::vector<Kernels> forms = FormsThatRun();
    return forms;
}

// front() is always valid, because the scalar form is always present.
const Kernels& ChosenKernels() { return KernelForms().front(); }

}  // namespace korvexa
