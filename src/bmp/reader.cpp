// The BMP reader. A file as it reads it:
//
//   offset       size           content
//   0            14             FileHeader
//   14           40             InfoHeader; a longer header's surplus lies in the gap
//   54           12             bit-field masks, 16 bits with compression 3:
//                               red, green, blue, each 32 bits of which the low 16 count
//   54 or 14+biSize  4 * n      colour table, depths 1, 4, 8: Blue Green Red Reserved;
//                               after the information header only for the sizes
//                               producers write (52, 56, 64, 108, 124)
//   ...                         gap, skipped
//   bfOffBits                   the rows, bottom row first, each padded to 4 bytes
//
// n is the number of whole entries between the table's start and
// bfOffBits, at most 2^depth. The gap counts a full table of 2^depth
// entries even when the file holds fewer: the rows of such a file follow
// its last entry. bfOffBits is taken as a signed 32-bit offset.

#include "bmp/reader.h"

#include <algorithm>

#include "bmp/byte_order.h"
#include "image/bitmap_image.h"
#include "image/integer_power.h"

namespace korvexa {

std::size_t BmpReader::Read(std::span<std::uint8_t> destination) {
    const std::size_t arrived = source_.Read(destination);
    consumed_ += static_cast<std::int64_t>(arrived);
    return arrived;
}

// Reads and drops count bytes through a small buffer, so that a header
// field claiming a huge gap costs no memory. Stops at the end of the file.
void BmpReader::Skip(std::int64_t count) {
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0 && !source_.AtEnd()) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, scratch.size()));
        if (Read(std::span(scratch).first(chunk)) < chunk) return;
        count -= static_cast<std::int64_t>(chunk);
    }
}

LoadResult BmpReader::ReadHeaders() {
    std::array<std::uint8_t, kHeadersSize> bytes{};
    headerBytes_ = Read(bytes);
    if (ReadError() != 0) return {LoadStatus::kReadError, ReadError()};
    const std::span<const std::uint8_t> arrived = std::span(bytes).first(headerBytes_);
    ParseHeaders(arrived, file_, info_);
    // An empty file, or one of a single byte, leaves bfType at its default
    // and is a BMP file cut short.
    if (file_.bfType != kBmpFileType) return {LoadStatus::kNotBmp, 0, IdentifySignature(arrived)};
    if (headerBytes_ < kHeadersSize) return {LoadStatus::kHeadersCutShort};

    const LoadStatus status = CheckHeaders(info_);
    if (status != LoadStatus::kLoaded) {
        // The header is read as 40 bytes whatever biSize says: a shorter
        // (OS/2) one puts other fields where these are read, and whatever
        // check they then fail, the header is the reason.
        if (info_.biSize > 0 && info_.biSize < kInfoHeaderSize) return {LoadStatus::kOs2Header, info_.biSize};
        switch (status) {
            case LoadStatus::kUnsupportedDepth:
            case LoadStatus::kBitFieldsNotAt16: return {status, info_.biBitCount};
            case LoadStatus::kUnsupportedCompression:
            case LoadStatus::kCompressedRle: return {status, info_.biCompression};
            default: return {status};
        }
    }
    layout_ = *CheckedPixelLayout(info_.biWidth, info_.biHeight, info_.biBitCount);
    nextY_ = info_.biHeight - 1;
    return {LoadStatus::kLoaded};
}

// Three 32-bit masks at offset 54, red, green, blue, also when they lie
// inside a longer information header. A mask whose low half the file does
// not hold keeps its 5-5-5 default.
void BmpReader::ReadMasks() {
    std::array<std::uint8_t, 12> bytes{};
    const std::size_t arrived = Read(bytes);
    const auto mask = [&](std::size_t at, std::uint16_t fallback) {
        return at + 2 <= arrived ? LoadLE16(bytes.data() + at) : fallback;
    };
    const BitFieldMasks defaults = DefaultMasks16();
    masks_ = BitFieldMasks(mask(0, defaults.redMask), mask(4, defaults.greenMask), mask(8, defaults.blueMask));
}

std::int64_t BmpReader::ReadColorTable() {
    const int depth = Depth();
    const auto fullTable = static_cast<std::size_t>(IntegerPower(2, depth));
    const std::span<const ColorQuad> standard = StandardColorTable(depth);
    std::copy(standard.begin(), standard.end(), table_.begin());
    tableEntries_ = fullTable;

    // The surplus of a longer information header, at most up to bfOffBits.
    Skip(std::min(ColorTableOffset(info_) - kHeadersSize, BytesBeforePixels(file_.bfOffBits, kHeadersSize)));
    const std::int64_t tableStart = consumed_;
    const auto entries =
        static_cast<std::size_t>(std::min<std::int64_t>(BytesBeforePixels(file_.bfOffBits, tableStart) / 4, fullTable));
    std::array<std::uint8_t, 4 * 256> bytes;
    const std::size_t arrived = Read(std::span(bytes).first(4 * entries));
    // Entries that arrived whole are the file's; the one the file ended in,
    // and those after it, keep their standard colours.
    for (std::size_t i = 0; i < arrived / 4; ++i) {
        table_[i] = ColorQuad{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    }
    std::fill(table_.begin() + static_cast<std::ptrdiff_t>(entries),
              table_.begin() + static_cast<std::ptrdiff_t>(fullTable), kWhite);
    return tableStart;
}

void BmpReader::ReadColorTableOrMasks() {
    std::int64_t rowsFrom = kHeadersSize;
    if (Depth() == 16 && info_.biCompression == kCompressionBitFields) {
        ReadMasks();
        rowsFrom += 12;
    } else if (Depth() <= 8) {
        rowsFrom = ReadColorTable() + 4 * static_cast<std::int64_t>(tableEntries_);
    }
    Skip(BytesBeforePixels(file_.bfOffBits, rowsFrom));
}

RowBand BmpReader::ReadBand(std::span<std::uint8_t> buffer) {
    const std::size_t rowSize = RowSize();
    const int wanted =
        static_cast<int>(std::min<std::size_t>(buffer.size() / rowSize, static_cast<std::size_t>(RowsToCome())));
    RowBand band{nextY_, 0, fileEnded_, 0};
    if (wanted <= 0) return band;
    const std::size_t arrived = Read(buffer.first(rowSize * static_cast<std::size_t>(wanted)));
    band.rows = static_cast<int>(arrived / rowSize);
    nextY_ -= band.rows;
    if (band.rows < wanted) {
        fileEnded_ = band.fileEnded = true;
        // A 16-bit file is read word by word: the words of the cut row that
        // arrived in full still count. Other rows count whole or not at all.
        if (Depth() == 16) {
            band.partialPixels = std::min<std::size_t>(arrived % rowSize / 2, static_cast<std::size_t>(Width()));
        }
    }
    return band;
}

}  // namespace korvexa
