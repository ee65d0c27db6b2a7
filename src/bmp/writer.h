// SPDX-License-Identifier: MIT
#pragma once

// Writing a BMP file in one pass, in the layout the reader reads (drawn in
// reader.cpp), of which it writes one form: the 40-byte information header
// (biSize 40, the height negative for a top-down image, compression 0 or 3
// at 16 bits, biSizeImage, the resolution, 3780 when unset, 0 colours
// used); then the full table of 2^depth entries at depths 1, 2, 4 and 8,
// or the 5-6-5 masks F800, 07E0, 001F as 32-bit fields at 16 bits; then
// the rows from bfOffBits, right after those, with no gap. A 32-bit image
// whose stored form has alpha masks has instead a 124-byte header (version
// 5, compression 3) that carries them (see SerializeV5Extension), and
// bfOffBits 138; its rows are words under those masks.
//
// A 24-bit image of 1 x 1 pixel is a file of 58 bytes; an 8-bit one of
// 10 x 2 pixels has bfOffBits 1078 and 24 bytes of rows; a 16-bit one of
// 3 x 3 pixels is 90 bytes: 54 + 12 + 3 rows of 8.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "bmp/layout.h"
#include "bmp/row_codecs.h"
#include "image/color_quad.h"
#include "image/stored_form.h"
#include "platform/byte_streams.h"

namespace korvexa {

// What the headers of a saved file say about its picture.
struct SavedImageShape {
    int width;
    int height;
    int depth;
    std::int32_t horizontalPixelsPerMetre;  // 0: unset, written as 3780
    std::int32_t verticalPixelsPerMetre;
    StoredForm form;
};

class BmpWriter {
public:
    // A writer for an image of this shape, or nothing when its sizes are
    // beyond what the component keeps (see CheckedPixelLayout).
    static std::optional<BmpWriter> For(platform::ByteSink& sink, const SavedImageShape& shape);

    std::size_t RowSize() const { return layout_.rowSize; }
    // The order of the rows WriteRows takes: -1 bottom row first, 1 top
    // row first.
    int RowStep() const { return shape_.form.topDown ? 1 : -1; }

    // Both headers, with the colour table at depths 1, 2, 4 and 8 (its
    // 2^depth entries), the masks at 16 bits, in one write. Under alpha
    // masks it first takes the memory the rows' words go through: ENOMEM,
    // and nothing written, where that is not there.
    platform::WriteStatus WriteHeaders(std::span<const ColorQuad> table);
    // Whole rows, following the rows written before; 32-bit ones canonical
    // (Blue, Green, Red, alpha bytes), stored under the alpha masks where
    // the form has them.
    platform::WriteStatus WriteRows(std::span<const std::uint8_t> rows);

private:
    static constexpr std::size_t kWordBufferSize = std::size_t{1} << 16;

    BmpWriter(platform::ByteSink& sink, const SavedImageShape& shape, PixelLayout layout)
        : sink_(sink), shape_(shape), layout_(layout) {}

    platform::ByteSink& sink_;
    SavedImageShape shape_;
    PixelLayout layout_;
    // With alpha masks other than the canonical ones: the masks, and a
    // buffer the words go through.
    std::optional<BitFields32> alphaFields_;
    std::unique_ptr<std::uint8_t[]> words_;
};

}  // namespace korvexa
