// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace korvexa {

class BmpReader;
struct Kernels;

// Brightness on the rows of a BMP file as the reader hands them out
// (canonical: uncompressed, 32-bit ones as Blue, Green, Red, alpha bytes),
// so that a file is brightened in one pass without an image in memory. For
// every row it gives exactly the bytes the saver gives the writer for that
// row of the loaded image after ScaleBrightness. Chosen once a file, it
// holds what the file's depth needs and the kernel that applies it:
//
//   24, 32 bits  the channel scale on Blue, Green and Red (the fourth byte
//                of a 32-bit pixel stays)
//   16 bits      the map from the stored word (under the file's masks) to
//                the saver's word for its colour brightened (WordMap)
//   1, 2, 4, 8   a map from each index to the index the saver picks for
//   bits         that entry's colour brightened (the nearest entry of the
//                same table), applied to whole bytes
//
// Padding and the bits of a last byte beyond the width come out 0, as
// the saver writes them. Pixels that never arrived are white brightened.
class RowBrightening {
public:
    // For the rows of the file whose headers, table and masks reader has
    // read, through kernels. Throws std::bad_alloc when it cannot have its
    // memory.
    static std::unique_ptr<const RowBrightening> For(const BmpReader& reader, float factor, const Kernels& kernels);
    virtual ~RowBrightening() = default;

    // Whole stored rows, in place: rows.size() is a multiple of the row
    // size.
    void ApplyToRows(std::span<std::uint8_t> rows) const;
    // The row the file ended in, in place: the bytes of the first
    // arrivedPixels pixels as they arrived, brightened; the rest as
    // missing.
    void ApplyToCutRow(std::span<std::uint8_t> row, std::size_t arrivedPixels) const;
    // A row that never arrived: every pixel white, brightened.
    std::span<const std::uint8_t> MissingRow() const { return missingRow_; }

protected:
    RowBrightening(int depth, std::size_t pixelBytes, std::uint8_t lastByteMask, std::vector<std::uint8_t> missingRow)
        : depth_(depth), pixelBytes_(pixelBytes), lastByteMask_(lastByteMask), missingRow_(std::move(missingRow)) {}

private:
    // count bytes from the start of a row, in place, through the kernel: a
    // row's pixel bytes, or a run of whole rows with their padding.
    virtual void Brighten(std::uint8_t* bytes, std::size_t count) const = 0;

    int depth_;
    std::size_t pixelBytes_;     // bytes of a row that carry pixels
    std::uint8_t lastByteMask_;  // bits of the last pixel byte that hold pixels
    std::vector<std::uint8_t> missingRow_;
};

}  // namespace korvexa
