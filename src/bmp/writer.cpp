// SPDX-License-Identifier: MIT
#include "bmp/writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "bmp/row_codecs.h"
#include "image/bitmap_image.h"
#include "image/integer_power.h"

namespace korvexa {

// Builds a writer that emits a BMP in one pass: For checks the sizes and keeps the alpha-mask
// fields only when they differ from the canonical ones. WriteHeaders must come first: it takes the
// word buffer, fills the headers, then the table, masks or version-5 extension, and writes them
// together. WriteRows follows with whole rows in RowStep order. Rows go out unchanged unless
// alphaFields_ is set; then they pass through words_ to become words under the alpha masks.
std::optional<BmpWriter> BmpWriter::For(platform::ByteSink& sink, const SavedImageShape& shape) {
    const std::optional<PixelLayout> layout = CheckedPixelLayout(shape.width, shape.height, shape.depth);
    if (!layout || shape.width < 1 || shape.height < 1) return std::nullopt;
    BmpWriter writer(sink, shape, *layout);
    if (shape.depth == 32 && shape.form.HasAlphaMasks()) {
        const BitFields32 fields(shape.form.alphaMasks);
        if (!fields.IsCanonical()) writer.alphaFields_ = fields;
    }
    return writer;
}

platform::WriteStatus BmpWriter::WriteHeaders(std::span<const ColorQuad> table) {
    // The buffer is taken before any byte goes out, so an ENOMEM leaves the sink untouched; a
    // later call reuses it.
    if (alphaFields_ && !words_) {
        words_.reset(new (std::nothrow) std::uint8_t[kWordBufferSize]);
        if (!words_) return {ENOMEM};
    }
    const int depth = shape_.depth;
    const bool indexed = depth <= 8;
    const bool alphaMasks = depth == 32 && shape_.form.HasAlphaMasks();
    const std::uint32_t infoSize = alphaMasks ? kV5HeaderSize : kInfoHeaderSize;
    // 2^depth entries of 4 bytes: depth 8 gives 1024, depth 1 gives 8; at 16 bits, three 4-byte
    // mask fields.
    const std::uint32_t tableBytes = indexed ? 4 * static_cast<std::uint32_t>(IntegerPower(2, depth))
                                   : depth == 16 ? 12
                                                 : 0;
    FileHeader file;
    // For 8 bits with the 40-byte header: 14 + 40 + 1024 = 1078.
    file.bfOffBits = kFileHeaderSize + infoSize + tableBytes;
    file.bfSize = file.bfOffBits + layout_.pixelBytes;
    InfoHeader info;
    info.biSize = infoSize;
    info.biWidth = shape_.width;
    // A negative height marks the rows as stored top row first.
    info.biHeight = shape_.form.topDown ? -shape_.height : shape_.height;
    info.biBitCount = static_cast<std::uint16_t>(depth);
    info.biCompression = depth == 16 || alphaMasks ? kCompressionBitFields : kCompressionNone;
    info.biSizeImage = layout_.pixelBytes;
    // A resolution of 0 is unset and is written as the default.
    const auto orDefault = [](std::int32_t ppm) { return ppm != 0 ? ppm : BitmapImage::kDefaultPixelsPerMetre; };
    info.biXPelsPerMeter = orDefault(shape_.horizontalPixelsPerMetre);
    info.biYPelsPerMeter = orDefault(shape_.verticalPixelsPerMetre);

    // Value-initialised, so the upper halves of the 16-bit mask fields stay 0.
    std::array<std::uint8_t, kHeadersSize + 4 * 256> bytes{};
    const auto headers = SerializeHeaders(file, info);
    std::copy(headers.begin(), headers.end(), bytes.begin());
    std::uint8_t* after = bytes.data() + kHeadersSize;
    if (alphaMasks) {
        const auto extension = SerializeV5Extension(shape_.form.alphaMasks);
        std::copy(extension.begin(), extension.end(), after);
    } else if (indexed) {
        for (std::size_t i = 0; i < tableBytes / 4; ++i) {
            // An image table shorter than 2^depth is padded with white, so the file always has the
            // full table.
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
    // Only the first bfOffBits bytes are written, so the unused tail of the buffer never goes out.
    return sink_.Write(std::span(bytes).first(file.bfOffBits));
}

platform::WriteStatus BmpWriter::WriteRows(std::span<const std::uint8_t> rows) {
    // Without alpha fields the canonical rows are already the stored bytes.
    if (!alphaFields_) return sink_.Write(rows);
    // 32-bit rows have no padding: the words go out in chunks of whole
    // pixels, whatever rows they belong to.
    for (std::size_t at = 0; at < rows.size(); at += kWordBufferSize) {
        // Only the last chunk can be shorter than the buffer.
        const std::span<const std::uint8_t> chunk = rows.subspan(at, std::min(kWordBufferSize, rows.size() - at));
        alphaFields_->FromCanonical(chunk, words_.get());
        const std::span<const std::uint8_t> words(words_.get(), chunk.size());
        // Stops at the first failed write, returning its reason.
        if (const platform::WriteStatus written = sink_.Write(words); !written) return written;
    }
    return {};
}

}  // namespace korvexa
