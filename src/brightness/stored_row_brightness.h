// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightness/word_map.h"

namespace korvexa {

class BmpReader;
struct ByteTableLookup;
struct ChannelScaling;

// Brightness on the rows of a BMP file as the reader hands them out
// (canonical: uncompressed, 32-bit ones as Blue, Green, Red, alpha bytes),
// so that a file is brightened in one pass without an image in memory. For
// every row it gives exactly the bytes the saver gives the writer for that
// row of the loaded image after ScaleBrightness, chosen per file:
//
//   24, 32 bits  the channel scaling on Blue, Green and Red, in vector
//                registers where the processor has them (see
//                ChannelScaling), else through the 256-entry channel
//                table; the fourth byte of a 32-bit pixel stays
//   16 bits      the map from the stored word (under the file's masks)
//                to the 5-6-5 word of its colour brightened (WordMap), in
//                vector registers where the processor has them, else
//                through a 65,536-entry table of every word
//   1, 2, 4, 8   a map from each index to the index the saver picks for
//   bits         that entry's colour brightened (the nearest entry of the
//                same table); below 8 bits applied to whole bytes; looked
//                up in vector registers where the processor can
//
// Padding and the bits of a last byte beyond the width come out 0, as
// the saver writes them. Pixels that never arrived are white brightened.
class StoredRowBrightness {
public:
    // For the rows of the file whose headers, table and masks reader has
    // read. Throws std::bad_alloc when its tables cannot have their memory.
    StoredRowBrightness(const BmpReader& reader, float factor);

    // A whole stored row, in place.
    void Apply(std::span<std::uint8_t> row) const;
    // The row the file ended in, in place: the first arrivedPixels pixels
    // as they arrived, brightened; the rest as missing.
    void ApplyToCutRow(std::span<std::uint8_t> row, std::size_t arrivedPixels) const;
    // A row that never arrived: every pixel white, brightened.
    std::span<const std::uint8_t> MissingRow() const { return missingRow_; }

private:
    // The first size bytes of a 16-bit row, word by word, in place.
    void BrightenWords(std::uint8_t* bytes, std::size_t size) const;

    int depth_;
    float factor_;
    const ChannelScaling* vector_;  // 24, 32 bits: the vector form, or null where the table serves
    const WordMapping* vectorWords_;  // 16 bits: the same
    const ByteTableLookup* vectorLookup_;  // 1, 2, 4, 8 bits: the same
    std::size_t pixelBytes_;  // bytes of a row that carry pixels
    std::uint8_t lastByteMask_;  // bits of the last pixel byte that hold pixels
    std::array<std::uint8_t, 256> byteTable_{};  // channels (24, 32 bits) or whole index bytes (1, 2, 4, 8)
    std::optional<WordMap> wordMap_;           // 16 bits
    std::vector<std::uint16_t> wordTable_;     // 16 bits, without a vector form
    std::vector<std::uint8_t> missingRow_;
};

}  // namespace korvexa
