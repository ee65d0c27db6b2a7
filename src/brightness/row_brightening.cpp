// SPDX-License-Identifier: MIT
#include "brightness/row_brightening.h"

#include <algorithm>

#include "bmp/reader.h"
#include "bmp/row_codecs.h"
#include "brightness/kernels.h"
#include "image/palette_match.h"

namespace korvexa {
namespace {

ColorQuad Brightened(ColorQuad colour, const ChannelTable& channel) {
    return {channel[colour.Blue], channel[colour.Green], channel[colour.Red], colour.Reserved};
}

// The rows of one depth: Map is what the kernel applies.
template <typename Map>
class RowsThrough final : public RowBrightening {
public:
    using Kernel = void (*)(std::uint8_t*, std::size_t, const Map&);
    RowsThrough(Map map, Kernel kernel, const BmpReader& reader, std::uint8_t lastByteMask,
                std::vector<std::uint8_t> missingRow)
        : RowBrightening(reader.Depth(), PixelBytesOfRow(reader.Width(), reader.Depth()), lastByteMask,
                         std::move(missingRow)),
          map_(std::move(map)),
          kernel_(kernel) {}

private:
    void Brighten(std::uint8_t* bytes, std::size_t count) const override { kernel_(bytes, count, map_); }

    Map map_;
    Kernel kernel_;
};

// The index the saver stores for each index of the table: the nearest
// entry to that entry's colour brightened (NearestIndexIn's answer, by
// nearestIndex), applied to each of the 8 / depth indices of a whole byte.
ByteMap IndexMapOfBytes(std::span<const ColorQuad> table, const ChannelTable& channel, int depth,
                        const Kernels& kernels) {
    ByteMap indices{};
    for (std::size_t i = 0; i < table.size(); ++i) indices[i] = kernels.nearestIndex(table, Brightened(table[i], channel));
    ByteMap bytes{};
    const int mask = (1 << depth) - 1;
    for (int byte = 0; byte < 256; ++byte) {
        int mapped = 0;
        for (int shift = 8 - depth; shift >= 0; shift -= depth) mapped |= indices[(byte >> shift) & mask] << shift;
        bytes[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(mapped);
    }
    return bytes;
}

}  // namespace

std::unique_ptr<const RowBrightening> RowBrightening::For(const BmpReader& reader, float factor,
                                                          const Kernels& kernels) {
    const ChannelScale scale(factor);
    const int depth = reader.Depth();
    std::vector<std::uint8_t> missingRow(reader.RowSize(), 0);
    PaletteMatcher matcher(reader.ColorTable());
    EncodeRowOfColour(Brightened(kWhite, scale.table), reader.Width(), depth, matcher, missingRow.data());
    switch (depth) {
        case 32:
            return std::make_unique<RowsThrough<ChannelScale>>(scale, kernels.colourBytes, reader, 0xFF,
                                                               std::move(missingRow));
        case 24:
            return std::make_unique<RowsThrough<ChannelScale>>(scale, kernels.everyByte, reader, 0xFF,
                                                               std::move(missingRow));
        case 16:
            return std::make_unique<RowsThrough<WordMap>>(
                WordMap(reader.Masks(), scale.table, kernels.wordMapReadsEveryWord), kernels.wordMap, reader, 0xFF,
                std::move(missingRow));
        default: {
            const std::size_t usedBits = static_cast<std::size_t>(reader.Width()) * static_cast<std::size_t>(depth) % 8;
            const auto lastByteMask = static_cast<std::uint8_t>(usedBits == 0 ? 0xFF : 0xFF << (8 - usedBits));
            return std::make_unique<RowsThrough<ByteMap>>(IndexMapOfBytes(reader.ColorTable(), scale.table, depth, kernels),
                                                          kernels.byteMap, reader, lastByteMask,
                                                          std::move(missingRow));
        }
    }
}

void RowBrightening::ApplyToRows(std::span<std::uint8_t> rows) const {
    // The kernel takes the rows in one run, padding included (rows start
    // on whole pixels: a row's size is a multiple of 4), so that only the
    // end of the run, not the end of every row, is left to its scalar
    // form; the bits past the width and the padding are then set as the
    // saver writes them.
    Brighten(rows.data(), rows.size());
    const std::size_t rowSize = missingRow_.size();
    for (std::size_t row = 0; row < rows.size(); row += rowSize) {
        rows[row + pixelBytes_ - 1] &= lastByteMask_;
        std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(row + pixelBytes_), rowSize - pixelBytes_,
                    std::uint8_t{0});
    }
}

void RowBrightening::ApplyToCutRow(std::span<std::uint8_t> row, std::size_t arrivedPixels) const {
    // Whole bytes only: pixels arrive part-way only at 16 bits.
    const std::size_t arrivedBytes = std::min(arrivedPixels * static_cast<std::size_t>(depth_) / 8, pixelBytes_);
    Brighten(row.data(), arrivedBytes);
    std::copy(missingRow_.begin() + static_cast<std::ptrdiff_t>(arrivedBytes), missingRow_.end(),
              row.begin() + static_cast<std::ptrdiff_t>(arrivedBytes));
}

}  // namespace korvexa
