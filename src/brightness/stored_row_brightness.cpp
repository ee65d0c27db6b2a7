// SPDX-License-Identifier: MIT
#include "brightness/stored_row_brightness.h"

#include <algorithm>
#include <cstring>

#include "bmp/byte_order.h"
#include "image/palette_match.h"
#include "bmp/reader.h"
#include "bmp/row_codecs.h"
#include "brightness/brightness.h"
#include "brightness/channel_scale.h"
#include "brightness/word_map.h"
#include "image/color_quad.h"

namespace korvexa {
namespace {

// Blue, Green and Red each go through the channel table; the Reserved byte passes through
// unchanged.
ColorQuad Brightened(ColorQuad colour, const ChannelTable& channel) {
    return {channel[colour.Blue], channel[colour.Green], channel[colour.Red], colour.Reserved};
}

// The index the saver stores for each index of the table: the nearest
// entry to that entry's colour brightened.
std::array<std::uint8_t, 256> BrightenedIndices(std::span<const ColorQuad> table, const ChannelTable& channel) {
    std::array<std::uint8_t, 256> indices{};
    // Entries past the end of a table shorter than 256 stay 0 from the value-initialisation above.
    for (std::size_t i = 0; i < table.size(); ++i) indices[i] = NearestIndexIn(table, Brightened(table[i], channel));
    return indices;
}

// Whole bytes of 8 / depth indices each, every index mapped.
std::array<std::uint8_t, 256> MapEveryIndexOfAByte(const std::array<std::uint8_t, 256>& indices, int depth) {
    std::array<std::uint8_t, 256> bytes{};
    const int mask = (1 << depth) - 1;
    for (int byte = 0; byte < 256; ++byte) {
        int mapped = 0;
        // The first pixel sits in the highest bits. At depth 4, byte 0x3A becomes indices[3] << 4
        // | indices[10]; at depth 1 the shifts run 7 down to 0, one bit per pixel.
        for (int shift = 8 - depth; shift >= 0; shift -= depth) mapped |= indices[(byte >> shift) & mask] << shift;
        bytes[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(mapped);
    }
    return bytes;
}

// A byte of 8 / depth pixels all of one index.
std::uint8_t ByteOfOneIndex(std::uint8_t index, int depth) {
    int byte = 0;
    // The index is repeated in every pixel slot: index 2 at depth 2 fills shifts 6, 4, 2 and 0,
    // giving 0b10101010.
    for (int shift = 8 - depth; shift >= 0; shift -= depth) byte |= index << shift;
    return static_cast<std::uint8_t>(byte);
}

}  // namespace

// Every per-file table and the missing row are built once here, so Apply and ApplyToCutRow only
// look up and copy.
StoredRowBrightness::StoredRowBrightness(const BmpReader& reader, float factor)
    : depth_(reader.Depth()),
      factor_(factor),
      vector_(FastestChannelScaling()),
      vectorWords_(FastestWordMapping()),
      vectorLookup_(FastestByteTableLookup()),
      pixelBytes_(PixelBytesOfRow(reader.Width(), reader.Depth())),
      lastByteMask_(0xFF),
      missingRow_(reader.RowSize(), 0) {
    const ChannelTable channel = ChannelTableFor(factor);
    const ColorQuad white = Brightened(kWhite, channel);
    const auto pixels = static_cast<std::size_t>(reader.Width());
    std::uint8_t* missing = missingRow_.data();
    switch (depth_) {
        case 24:
        case 32:
            byteTable_ = channel;
            // Each pixel takes the first depth / 8 bytes of the brightened white quad: three at 24
            // bits, four at 32.
            for (std::size_t x = 0; x < pixels; ++x) std::memcpy(missing + x * static_cast<std::size_t>(depth_ / 8), &white, depth_ / 8);
            break;
        case 16:
            wordMap_.emplace(reader.Masks(), channel);
            // The full table of every word is built only when no vector word mapping exists,
            // because BrightenWords reads it only then.
            if (vectorWords_ == nullptr) {
                wordTable_.resize(std::size_t{1} << 16);
                for (std::size_t word = 0; word < wordTable_.size(); ++word) {
                    wordTable_[word] = (*wordMap_)(static_cast<std::uint16_t>(word));
                }
            }
            // Missing pixels at 16 bits are the 5-6-5 encoding of brightened white, stored
            // little-endian.
            for (std::size_t x = 0; x < pixels; ++x) StoreLE16(missing + 2 * x, Encode565(white));
            break;
        default: {
            const std::array<std::uint8_t, 256> indices = BrightenedIndices(reader.ColorTable(), channel);
            // At 8 bits a byte is one index, so the index map serves directly. Below 8 bits each
            // byte of packed indices is mapped whole.
            byteTable_ = depth_ == 8 ? indices : MapEveryIndexOfAByte(indices, depth_);
            const std::size_t usedBits = pixels * static_cast<std::size_t>(depth_) % 8;
            // The mask keeps the high bits that hold pixels. Width 3 at 4 bits uses 12 bits, 4 of
            // them in the last byte, giving 0xF0. Width 8 at 1 bit uses whole bytes, so the mask
            // stays 0xFF.
            if (usedBits != 0) lastByteMask_ = static_cast<std::uint8_t>(0xFF << (8 - usedBits));
            const std::uint8_t whiteIndex = NearestIndexIn(reader.ColorTable(), white);
            std::fill_n(missing, pixelBytes_, ByteOfOneIndex(whiteIndex, depth_));
            // The unused low bits of the last byte are cleared, matching what Apply leaves in a
            // brightened row.
            missing[pixelBytes_ - 1] &= lastByteMask_;
            break;
        }
    }
}

void StoredRowBrightness::BrightenWords(std::uint8_t* bytes, std::size_t size) const {
    if (vectorWords_ != nullptr) {
        vectorWords_->words(bytes, size, *wordMap_);
        return;
    }
    // A local, so that the compiler need not reload it after every store.
    const std::uint16_t* const wordTable = wordTable_.data();
    // The loop steps one 2-byte word at a time. Each little-endian word is replaced by its entry
    // in the table of every word.
    for (std::size_t i = 0; i < size; i += 2) StoreLE16(bytes + i, wordTable[LoadLE16(bytes + i)]);
}

void StoredRowBrightness::Apply(std::span<std::uint8_t> row) const {
    std::uint8_t* const bytes = row.data();
    switch (depth_) {
        case 32:
            if (vector_ != nullptr) {
                // At 32 bits only the colour bytes are scaled, and the fourth byte of each pixel
                // stays.
                vector_->colourBytes(bytes, pixelBytes_, factor_);
            } else {
                ColourBytesByTable(bytes, pixelBytes_, byteTable_);
            }
            break;
        case 24:
            if (vector_ != nullptr) {
                // At 24 bits every pixel byte is a channel, so all of them are scaled alike.
                vector_->everyByte(bytes, pixelBytes_, factor_);
            } else {
                EveryByteByTable(bytes, pixelBytes_, byteTable_);
            }
            break;
        case 16:
            BrightenWords(bytes, pixelBytes_);
            break;
        default:
            if (vectorLookup_ != nullptr) {
                vectorLookup_->everyByte(bytes, pixelBytes_, byteTable_);
            } else {
                EveryByteByTable(bytes, pixelBytes_, byteTable_);
            }
            // The lookup can turn the zero bits past the width into a nonzero index, so they are
            // cleared again.
            bytes[pixelBytes_ - 1] &= lastByteMask_;
            break;
    }
    // Row padding past the pixel bytes is zeroed, as the saver writes it.
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(pixelBytes_), row.end(), std::uint8_t{0});
}

void StoredRowBrightness::ApplyToCutRow(std::span<std::uint8_t> row, std::size_t arrivedPixels) const {
    // Pixels arrive in a cut row only at 16 bits (the reader gives none at
    // other depths), one word each.
    const std::size_t arrivedBytes = 2 * arrivedPixels;
    BrightenWords(row.data(), arrivedBytes);
    // The rest of the row, including its zero padding, comes from the missing row. With 5 of 10
    // pixels arrived, bytes 0 to 9 are brightened and byte 10 onward is copied.
    std::copy(missingRow_.begin() + static_cast<std::ptrdiff_t>(arrivedBytes), missingRow_.end(),
              row.begin() + static_cast<std::ptrdiff_t>(arrivedBytes));
}

}  // namespace korvexa
