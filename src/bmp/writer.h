#pragma once

// Writing a BMP file in one pass, as the saver lays it out:
//
//   offset  size           content
//   0       14             FileHeader: "BM", bfSize, 0, 0, bfOffBits
//   14      40             InfoHeader: biSize 40, compression 0 (3 at 16 bits),
//                          biSizeImage, the resolution (3780 when unset), 0 colours used
//   54      4 * 2^depth    colour table, depths 1, 4, 8: Blue Green Red Reserved
//   54      12             5-6-5 masks at 16 bits: F800, 07E0, 001F, each as 32 bits
//   bfOffBits              the rows, bottom row first, each padded with zeros to 4 bytes
//
// A 24-bit image of 1 x 1 pixel is a file of 58 bytes; an 8-bit one of
// 10 x 2 pixels has bfOffBits 1078 and 24 bytes of rows; a 16-bit one of
// 3 x 3 pixels is 90 bytes: 54 + 12 + 3 rows of 8.

#include <cstdint>
#include <optional>
#include <span>

#include "bmp/layout.h"
#include "image/color_quad.h"
#include "platform/byte_streams.h"

namespace korvexa {

// What the headers of a saved file say about its picture.
struct SavedImageShape {
    int width;
    int height;
    int depth;
    std::int32_t horizontalPixelsPerMetre;  // 0: unset, written as 3780
    std::int32_t verticalPixelsPerMetre;
};

class BmpWriter {
public:
    // A writer for an image of this shape, or nothing when its sizes are
    // beyond what the component keeps (see CheckedPixelLayout).
    static std::optional<BmpWriter> For(platform::ByteSink& sink, const SavedImageShape& shape);

    std::size_t RowSize() const { return layout_.rowSize; }

    // Both headers, with the colour table at depths 1, 4 and 8 (its 2^depth
    // entries) or the masks at 16 bits, in one write.
    bool WriteHeaders(std::span<const ColorQuad> table);
    // Whole stored rows, following the rows written before.
    bool WriteRows(std::span<const std::uint8_t> rows) { return sink_.Write(rows); }

private:
    BmpWriter(platform::ByteSink& sink, const SavedImageShape& shape, PixelLayout layout)
        : sink_(sink), shape_(shape), layout_(layout) {}

    platform::ByteSink& sink_;
    SavedImageShape shape_;
    PixelLayout layout_;
};

}  // namespace korvexa
