// SPDX-License-Identifier: MIT
// The BMP reader. A BMP file as this component reads it (the writer writes
// one form of it, see writer.h):
//
//   offset       size           content
//   0            14             FileHeader
//   14           biSize         information header: 12 bytes (OS/2 1.x: 16-bit
//                               width, height, planes, depth), 16 (the start of
//                               OS/2 2.x), else read as 40 bytes, a longer
//                               header's surplus lying before the table or in
//                               the gap
//   54           12 or 16       bit-field masks, 16 or 32 bits with compression
//                               3 or 6: red, green, blue (and alpha at 32 bits
//                               with compression 6 or a 56-byte header or
//                               longer), each 32 bits, of which at 16 bits the
//                               low 16 count; inside a longer header
//   14+biSize or 54  e * n      colour table, depths 1, 2, 4, 8: Blue Green Red
//                               (Reserved), e = 3 after a 12-byte header, else
//                               4; after the information header only for the
//                               sizes producers write (12, 16, 52, 56, 64,
//                               108, 124)
//   ...                         gap, skipped
//   bfOffBits                   the rows, bottom row first (top row first when
//                               biHeight is negative), each padded to 4
//                               bytes (see row_codecs.cpp); or RLE data (see
//                               rle_decoder.cpp)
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

std::size_t BmpReader::Read(std::span<std::uint8_t> destination, Want want) {
    // Bytes read with the headers beyond a short information header come
    // first.
    const std::size_t early = std::min(destination.size(), earlySize_ - earlyAt_);
    std::copy_n(early_.begin() + static_cast<std::ptrdiff_t>(earlyAt_), early, destination.begin());
    earlyAt_ += early;
    std::size_t arrived = early;
    if (arrived < destination.size()) arrived += source_.Read(destination.subspan(arrived));
    consumed_ += static_cast<std::int64_t>(arrived);
    if (arrived < destination.size() && want == Want::kAll) fellShort_ = true;
    return arrived;
}

// Reads and drops count bytes through a small buffer, so that a header
// field claiming a huge gap costs no memory. Stops at the end of the file.
void BmpReader::Skip(std::int64_t count) {
    std::array<std::uint8_t, 4096> scratch;
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, scratch.size()));
        if (Read(std::span(scratch).first(chunk)) < chunk) return;
        count -= static_cast<std::int64_t>(chunk);
    }
}

LoadResult BmpReader::ReadHeaders() {
    // The 54 bytes that hold the longest header parsed, in one read.
    earlySize_ = source_.Read(early_);
    headerBytes_ = earlySize_;
    const std::span<const std::uint8_t> arrived = std::span(early_).first(earlySize_);
    ParseHeaders(arrived, file_, info_);
    kind_ = HeaderKindOf(info_.biSize);
    const std::size_t headerEnd = kFileHeaderSize + ParsedInfoHeaderSize(kind_);
    // A read that failed inside the headers; one that failed only after a
    // short header's end counts where those bytes are wanted.
    fellShort_ = earlySize_ < headerEnd;
    if (ReadError() != 0) return {LoadStatus::kReadError, ReadError()};
    info_ = InfoHeader();
    ParseInfoHeader(arrived.subspan(std::min<std::size_t>(earlySize_, kFileHeaderSize)), ParsedInfoHeaderSize(kind_),
                    info_);
    // An empty file, or one of a single byte, leaves bfType at its default
    // and is a BMP file cut short.
    if (file_.bfType != kBmpFileType) return {LoadStatus::kNotBmp, 0, IdentifySignature(arrived)};
    headerBytes_ = std::min(earlySize_, headerEnd);
    if (earlySize_ < headerEnd) return {LoadStatus::kHeadersCutShort};
    earlyAt_ = headerEnd;
    consumed_ = static_cast<std::int64_t>(headerEnd);

    if (const LoadStatus status = CheckHeaders(kind_, info_); status != LoadStatus::kLoaded) return Refusal(status);
    if (const LoadResult masks = ReadMasks(); !masks.Loaded()) return masks;
    height_ = info_.biHeight < 0 ? -info_.biHeight : info_.biHeight;
    layout_ = *CheckedPixelLayout(info_.biWidth, height_, info_.biBitCount);
    return {LoadStatus::kLoaded};
}

LoadResult BmpReader::Refusal(LoadStatus status) const {
    // A header of a short size other than OS/2's two is read as 40 bytes: it
    // puts other fields where these are read, and whatever check they then
    // fail, the header is the reason.
    if (kind_ == HeaderKind::kOther && info_.biSize > 0 && info_.biSize < kInfoHeaderSize) {
        return {LoadStatus::kOs2Header, info_.biSize};
    }
    switch (status) {
        case LoadStatus::kUnsupportedDepth:
        case LoadStatus::kBitFieldsAtWrongDepth: return {status, info_.biBitCount};
        case LoadStatus::kUnsupportedCompression:
        case LoadStatus::kRleAtWrongDepth: return {status, info_.biCompression};
        default: return {status};
    }
}

// The masks at offset 54, also when they lie inside a longer information
// header. At 16 bits a mask whose low half the file does not hold keeps its
// 5-5-5 default; at 32 bits masks cut short, or that are no runs of bits or
// overlap, refuse the file.
LoadResult BmpReader::ReadMasks() {
    const int count = MaskCount(kind_, info_);
    if (count == 0) return {LoadStatus::kLoaded};
    std::array<std::uint8_t, 16> bytes{};
    const std::size_t arrived = Read(std::span(bytes).first(4 * static_cast<std::size_t>(count)));
    headerBytes_ += arrived;
    const auto mask = [&](std::size_t at) { return LoadLE32(bytes.data() + at); };
    if (Depth() == 16) {
        const auto low = [&](std::size_t at, std::uint16_t fallback) {
            return at + 2 <= arrived ? static_cast<std::uint16_t>(mask(at)) : fallback;
        };
        const BitFieldMasks defaults = DefaultMasks16();
        masks_ = BitFieldMasks(low(0, defaults.redMask), low(4, defaults.greenMask), low(8, defaults.blueMask));
        fileMasks_ = ChannelMasks{masks_.redMask, masks_.greenMask, masks_.blueMask, 0};
        return {LoadStatus::kLoaded};
    }
    if (arrived < 4 * static_cast<std::size_t>(count)) {
        if (ReadError() != 0) return {LoadStatus::kReadError, ReadError()};
        return {LoadStatus::kHeadersCutShort};
    }
    fileMasks_ = ChannelMasks{mask(0), mask(4), mask(8), count == 4 ? mask(12) : 0};
    if (const LoadStatus status = CheckMasks32(*fileMasks_); status != LoadStatus::kLoaded) return {status};
    bitFields32_.emplace(*fileMasks_);
    return {LoadStatus::kLoaded};
}

StoredForm BmpReader::Form() const {
    StoredForm form;
    form.topDown = TopDown();
    if (bitFields32_ && fileMasks_->alpha != 0) form.alphaMasks = *fileMasks_;
    return form;
}

std::int64_t BmpReader::ReadColorTable() {
    const int depth = Depth();
    const auto fullTable = static_cast<std::size_t>(IntegerPower(2, depth));
    const std::span<const ColorQuad> standard = StandardColorTable(depth);
    std::copy(standard.begin(), standard.end(), table_.begin());
    tableEntries_ = fullTable;

    // The surplus of a longer information header, at most up to bfOffBits.
    Skip(std::min(ColorTableOffset(kind_, info_.biSize) - consumed_, BytesBeforePixels(file_.bfOffBits, consumed_)));
    const std::int64_t tableStart = consumed_;
    const auto entrySize = static_cast<std::size_t>(ColorTableEntrySize(kind_));
    const auto entries = static_cast<std::size_t>(std::min<std::int64_t>(
        BytesBeforePixels(file_.bfOffBits, tableStart) / static_cast<std::int64_t>(entrySize), fullTable));
    std::array<std::uint8_t, 4 * 256> bytes;
    const std::size_t arrived = Read(std::span(bytes).first(entrySize * entries));
    // Entries that arrived whole are the file's; the one the file ended in,
    // and those after it, keep their standard colours.
    for (std::size_t i = 0; i < arrived / entrySize; ++i) {
        const std::uint8_t* entry = bytes.data() + entrySize * i;
        table_[i] = ColorQuad{entry[0], entry[1], entry[2], entrySize == 4 ? entry[3] : std::uint8_t{0}};
    }
    std::fill(table_.begin() + static_cast<std::ptrdiff_t>(entries),
              table_.begin() + static_cast<std::ptrdiff_t>(fullTable), kWhite);
    return tableStart;
}

void BmpReader::ReadUpToRows() {
    std::int64_t rowsFrom = consumed_;  // after the headers and masks
    if (Depth() <= 8) {
        rowsFrom = ReadColorTable() + ColorTableEntrySize(kind_) * static_cast<std::int64_t>(tableEntries_);
    }
    Skip(BytesBeforePixels(file_.bfOffBits, rowsFrom));
    const PixelCoding coding = Coding();
    if (coding == PixelCoding::kRle8 || coding == PixelCoding::kRle4 || coding == PixelCoding::kRle24) {
        rle_.emplace(Width(), Height(), Depth(), RowSize(),
                     [this](std::span<std::uint8_t> bytes) { return Read(bytes, Want::kAhead); });
    }
}

// Stored rows into rows, as many as arrive whole: the count. Of a 16-bit
// row cut short, partialPixels whole words arrived.
int BmpReader::ReadStoredRows(std::span<std::uint8_t> rows, std::size_t& partialPixels) {
    const std::size_t rowSize = RowSize();
    const std::size_t arrived = Read(rows);
    const auto whole = static_cast<int>(arrived / rowSize);
    if (arrived < rows.size() && Depth() == 16) {
        partialPixels = std::min<std::size_t>(arrived % rowSize / 2, static_cast<std::size_t>(Width()));
    }
    if (bitFields32_ && !bitFields32_->IsCanonical()) {
        bitFields32_->ToCanonical(rows.first(static_cast<std::size_t>(whole) * rowSize));
    }
    return whole;
}

RowBand BmpReader::ReadBand(std::span<std::uint8_t> buffer) {
    const std::size_t rowSize = RowSize();
    const int wanted =
        static_cast<int>(std::min<std::size_t>(buffer.size() / rowSize, static_cast<std::size_t>(RowsToCome())));
    RowBand band;
    band.step = TopDown() ? 1 : -1;
    band.firstY = TopDown() ? rowsHandedOut_ : height_ - 1 - rowsHandedOut_;
    band.fileEnded = fileEnded_;
    if (wanted <= 0) return band;
    const std::span<std::uint8_t> rows = buffer.first(rowSize * static_cast<std::size_t>(wanted));
    band.rows = rle_ ? rle_->Decode(rows.data(), wanted) : ReadStoredRows(rows, band.partialPixels);
    rowsHandedOut_ += band.rows;
    if (band.rows < wanted) fileEnded_ = band.fileEnded = true;
    return band;
}

}  // namespace korvexa
