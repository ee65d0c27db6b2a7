#include "bmp/writer.h"

#include <array>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "bmp/row_codecs.h"
#include "image/bitmap_image.h"
#include "image/integer_power.h"

namespace korvexa {

std::optional<BmpWriter> BmpWriter::For(platform::ByteSink& sink, const SavedImageShape& shape) {
    const std::optional<PixelLayout> layout = CheckedPixelLayout(shape.width, shape.height, shape.depth);
    if (!layout || shape.width < 1 || shape.height < 1) return std::nullopt;
    return BmpWriter(sink, shape, *layout);
}

bool BmpWriter::WriteHeaders(std::span<const ColorQuad> table) {
    const int depth = shape_.depth;
    const bool indexed = depth <= 8;
    const std::uint32_t tableBytes = indexed ? 4 * static_cast<std::uint32_t>(IntegerPower(2, depth))
                                   : depth == 16 ? 12
                                                 : 0;
    FileHeader file;
    file.bfOffBits = kHeadersSize + tableBytes;
    file.bfSize = file.bfOffBits + layout_.pixelBytes;
    InfoHeader info;
    info.biSize = kInfoHeaderSize;
    info.biWidth = shape_.width;
    info.biHeight = shape_.height;
    info.biBitCount = static_cast<std::uint16_t>(depth);
    info.biCompression = depth == 16 ? kCompressionBitFields : kCompressionNone;
    info.biSizeImage = layout_.pixelBytes;
    const auto orDefault = [](std::int32_t ppm) { return ppm != 0 ? ppm : BitmapImage::kDefaultPixelsPerMetre; };
    info.biXPelsPerMeter = orDefault(shape_.horizontalPixelsPerMetre);
    info.biYPelsPerMeter = orDefault(shape_.verticalPixelsPerMetre);

    std::array<std::uint8_t, kHeadersSize + 4 * 256> bytes{};
    const auto headers = SerializeHeaders(file, info);
    std::copy(headers.begin(), headers.end(), bytes.begin());
    std::uint8_t* after = bytes.data() + kHeadersSize;
    if (indexed) {
        for (std::size_t i = 0; i < tableBytes / 4; ++i) {
            const ColorQuad entry = i < table.size() ? table[i] : kWhite;
            after[4 * i + 0] = entry.Blue;
            after[4 * i + 1] = entry.Green;
            after[4 * i + 2] = entry.Red;
            after[4 * i + 3] = entry.Reserved;
        }
    } else if (depth == 16) {
        // Each mask is a 32-bit field: the 16-bit mask, then a zero half.
        StoreLE16(after + 0, kSaveRedMask);
        StoreLE16(after + 4, kSaveGreenMask);
        StoreLE16(after + 8, kSaveBlueMask);
    }
    return sink_.Write(std::span(bytes).first(kHeadersSize + tableBytes));
}

}  // namespace korvexa
