// Row codecs: stored pixel rows to and from image rows.
//
// A stored row holds the row's pixels from its first byte, left to right,
// with no gap between pixels, then zero padding up to a multiple of 4:
//
//   32 bits  B G R A | B G R A | ...          A: the Reserved byte
//   24 bits  B G R | B G R | ...
//   16 bits  lo hi | lo hi | ...              one little-endian word a pixel
//    8 bits  i0 | i1 | i2 | ...               colour-table indices
//    4 bits  i0 i1 | i2 i3 | ...              high nibble first
//    1 bit   i0 i1 i2 i3 i4 i5 i6 i7 | ...    most significant bit first
//
// Bits of the last byte beyond the width carry no pixel: decoders ignore
// them, encoders leave them 0. Each single-row codec refuses (false,
// nothing changed) a row too short for the width and touches no byte beyond
// the pixels.
//
// The loader and the saver move bands of several rows at once: in the
// column-by-column pixel store the band's pixels of one column lie next to
// each other, in one cache line for 16 rows. The per-pixel work is the same
// small kernels for bands and single rows.

#include "bmp/row_codecs.h"

#include <algorithm>
#include <cstring>

#include "bmp/byte_order.h"
#include "bmp/palette_match.h"
#include "image/bitmap_image.h"

namespace korvexa {
namespace {

// Bytes that hold width pixels of depth bits (the row before its padding).
std::size_t PixelBytes(int width, int depth) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8;
}

int ShiftForMask(std::uint16_t mask) {
    int shift = 0;
    while (mask > 31) {
        mask = static_cast<std::uint16_t>(mask >> 1);
        ++shift;
    }
    return shift;
}

std::size_t At(int x) { return static_cast<std::size_t>(x); }

// --- Per-pixel kernels ---------------------------------------------------------
// Decoders give pixel x of a stored row as a colour, Reserved 0 where the
// file has no fourth byte; encoders store a colour as pixel x of a row.

// A ColorQuad's bytes lie in file order (Blue, Green, Red, Reserved), so
// true-colour pixels move as plain byte copies, whatever the host.
struct Decode32 {
    ColorQuad operator()(const std::uint8_t* row, int x) const {
        ColorQuad pixel;
        std::memcpy(&pixel, row + 4 * At(x), 4);
        return pixel;
    }
};

struct Decode24 {
    ColorQuad operator()(const std::uint8_t* row, int x) const {
        const std::uint8_t* p = row + 3 * At(x);
        return {p[0], p[1], p[2], 0};
    }
};

struct Decode16 {
    const BitFieldMasks& masks;
    ColorQuad operator()(const std::uint8_t* row, int x) const {
        const std::uint16_t word = LoadLE16(row + 2 * At(x));
        // The shifted mask is at most 31, so a channel is at most 248.
        const auto channel = [word](std::uint16_t mask, int shift) {
            return static_cast<std::uint8_t>(((word & mask) >> shift) * 8);
        };
        return {channel(masks.blueMask, masks.blueShift), channel(masks.greenMask, masks.greenShift),
                channel(masks.redMask, masks.redShift), 0};
    }
};

template <int Depth>
int IndexAt(const std::uint8_t* row, int x) {
    if constexpr (Depth == 8) {
        return row[At(x)];
    } else if constexpr (Depth == 4) {
        const std::uint8_t byte = row[At(x) / 2];
        return x % 2 == 0 ? (byte & 0xF0) >> 4 : byte & 0x0F;
    } else {
        const std::uint8_t byte = row[At(x) / 8];
        return (byte >> (7 - x % 8)) & 1;
    }
}

// Indices of these depths always lie inside the table of 2^Depth entries.
template <int Depth>
struct DecodeIndexed {
    const ColorQuad* table;
    ColorQuad operator()(const std::uint8_t* row, int x) const { return table[IndexAt<Depth>(row, x)]; }
};

struct Encode32 {
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const { std::memcpy(row + 4 * At(x), &pixel, 4); }
};

struct Encode24 {
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const { std::memcpy(row + 3 * At(x), &pixel, 3); }
};

struct Encode565 {
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const {
        const auto word = static_cast<std::uint16_t>((pixel.Red >> 3) << 11 | (pixel.Green >> 2) << 5 | pixel.Blue >> 3);
        StoreLE16(row + 2 * At(x), word);
    }
};

// Stores the index of the pixel's nearest table colour. At 4 and 1 bits a
// byte is the sum of index * weight over its pixels (16 and 1; 128 down to
// 1), kept to 8 bits, so the row's pixel bytes must start at 0.
template <int Depth, typename Nearest>
struct EncodeIndexed {
    Nearest& nearest;
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const {
        const int index = nearest(pixel);
        if constexpr (Depth == 8) {
            row[At(x)] = static_cast<std::uint8_t>(index);
        } else if constexpr (Depth == 4) {
            std::uint8_t& byte = row[At(x) / 2];
            byte = static_cast<std::uint8_t>(byte + (x % 2 == 0 ? 16 : 1) * index);
        } else {
            std::uint8_t& byte = row[At(x) / 8];
            byte = static_cast<std::uint8_t>(byte + (128 >> (x % 8)) * index);
        }
    }
};

// --- Bands -----------------------------------------------------------------------
// Stored row i of a band is image row firstY - i. A band is walked row by
// row within tiles of 256 columns: the row bytes run in order, and each
// column's cache line of the band, fetched once, serves all the band's
// rows. Walking whole rows instead would need a line of every column at
// once, which the columns' regular stride makes the cache drop again
// (three to four times slower on 6000-column images).

template <typename Image, typename Bytes, typename Visit>
void ForEachPixelOfBand(Image& image, Bytes* rows, std::size_t rowSize, int firstY, int count, Visit visit) {
    constexpr int kTileColumns = 256;
    const std::size_t height = At(image.Height());
    const int width = image.Width();
    for (int tile = 0; tile < width; tile += kTileColumns) {
        const int end = std::min(width, tile + kTileColumns);
        for (int i = 0; i < count; ++i) {
            auto* pixel = image.Column(tile).data() + At(firstY - i);
            Bytes* row = rows + At(i) * rowSize;
            for (int x = tile; x < end; ++x, pixel += height) visit(*pixel, row, x);
        }
    }
}

template <typename Kernel>
void DecodeBandWith(BitmapImage& image, const std::uint8_t* rows, std::size_t rowSize, int firstY, int count,
                    Kernel kernel) {
    ForEachPixelOfBand(image, rows, rowSize, firstY, count,
                       [&kernel](ColorQuad& pixel, const std::uint8_t* row, int x) { pixel = kernel(row, x); });
}

template <typename Kernel>
void EncodeBandWith(const BitmapImage& image, std::uint8_t* rows, std::size_t rowSize, int firstY, int count,
                    Kernel kernel) {
    ForEachPixelOfBand(image, rows, rowSize, firstY, count,
                       [&kernel](const ColorQuad& pixel, std::uint8_t* row, int x) { kernel(pixel, row, x); });
}

}  // namespace

BitFieldMasks::BitFieldMasks(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
    : redMask(red), greenMask(green), blueMask(blue),
      redShift(ShiftForMask(red)), greenShift(ShiftForMask(green)), blueShift(ShiftForMask(blue)) {}

int RowsPerBand(std::size_t rowSize, int height) {
    const std::size_t byBudget = std::max<std::size_t>(1, (std::size_t{1} << 20) / rowSize);
    return static_cast<int>(std::min<std::size_t>({16, byBudget, static_cast<std::size_t>(height)}));
}

void DecodeBand(BitmapImage& image, const std::uint8_t* rows, std::size_t rowSize, int firstY, int count,
                const BitFieldMasks& masks) {
    const ColorQuad* table = image.Palette().data();
    switch (image.ColorDepth()) {
        case 32: DecodeBandWith(image, rows, rowSize, firstY, count, Decode32{}); break;
        case 24: DecodeBandWith(image, rows, rowSize, firstY, count, Decode24{}); break;
        case 16: DecodeBandWith(image, rows, rowSize, firstY, count, Decode16{masks}); break;
        case 8: DecodeBandWith(image, rows, rowSize, firstY, count, DecodeIndexed<8>{table}); break;
        case 4: DecodeBandWith(image, rows, rowSize, firstY, count, DecodeIndexed<4>{table}); break;
        case 1: DecodeBandWith(image, rows, rowSize, firstY, count, DecodeIndexed<1>{table}); break;
    }
}

std::size_t DecodePartialRow16(BitmapImage& image, std::span<const std::uint8_t> row, int y,
                               const BitFieldMasks& masks) {
    const std::size_t count = std::min(At(image.Width()), row.size() / 2);
    const Decode16 decode{masks};
    for (std::size_t x = 0; x < count; ++x) {
        image.Column(static_cast<int>(x))[At(y)] = decode(row.data(), static_cast<int>(x));
    }
    return count;
}

void EncodeBand(const BitmapImage& image, std::uint8_t* rows, std::size_t rowSize, int firstY, int count,
                PaletteMatcher& matcher) {
    const int depth = image.ColorDepth();
    if (depth < 8) {
        for (int i = 0; i < count; ++i) std::fill_n(rows + At(i) * rowSize, PixelBytes(image.Width(), depth), 0);
    }
    auto nearest = [&matcher](ColorQuad pixel) { return matcher.Nearest(pixel); };
    using Nearest = decltype(nearest);
    switch (depth) {
        case 32: EncodeBandWith(image, rows, rowSize, firstY, count, Encode32{}); break;
        case 24: EncodeBandWith(image, rows, rowSize, firstY, count, Encode24{}); break;
        case 16: EncodeBandWith(image, rows, rowSize, firstY, count, Encode565{}); break;
        case 8: EncodeBandWith(image, rows, rowSize, firstY, count, EncodeIndexed<8, Nearest>{nearest}); break;
        case 4: EncodeBandWith(image, rows, rowSize, firstY, count, EncodeIndexed<4, Nearest>{nearest}); break;
        case 1: EncodeBandWith(image, rows, rowSize, firstY, count, EncodeIndexed<1, Nearest>{nearest}); break;
    }
}

// --- Single rows -------------------------------------------------------------------

bool BitmapImage::DecodeRow32(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 32)) return false;
    for (int x = 0; x < width_; ++x) Column(x)[At(y)] = Decode32{}(row.data(), x);
    return true;
}

bool BitmapImage::DecodeRow24(std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(width_, 24)) return false;
    for (int x = 0; x < width_; ++x) {
        const ColorQuad colour = Decode24{}(row.data(), x);
        ColorQuad& pixel = Column(x)[At(y)];
        pixel = ColorQuad{colour.Blue, colour.Green, colour.Red, pixel.Reserved};  // Reserved keeps its value
    }
    return true;
}

template <int Depth>
static bool DecodeIndexedRow(BitmapImage& image, std::span<const std::uint8_t> row, int y) {
    if (row.size() < PixelBytes(image.Width(), Depth)) return false;
    for (int x = 0; x < image.Width(); ++x) image.PixelAt(x, y) = image.PaletteColor(IndexAt<Depth>(row.data(), x));
    return true;
}

bool BitmapImage::DecodeRow8(std::span<const std::uint8_t> row, int y) { return DecodeIndexedRow<8>(*this, row, y); }
bool BitmapImage::DecodeRow4(std::span<const std::uint8_t> row, int y) { return DecodeIndexedRow<4>(*this, row, y); }
bool BitmapImage::DecodeRow1(std::span<const std::uint8_t> row, int y) { return DecodeIndexedRow<1>(*this, row, y); }

template <typename Kernel>
static bool EncodeRowWith(const BitmapImage& image, std::span<std::uint8_t> row, int y, int depth, Kernel kernel) {
    const std::size_t bytes = PixelBytes(image.Width(), depth);
    if (row.size() < bytes) return false;
    if (depth < 8) std::fill_n(row.begin(), bytes, std::uint8_t{0});
    for (int x = 0; x < image.Width(); ++x) kernel(image.Column(x)[At(y)], row.data(), x);
    return true;
}

bool BitmapImage::EncodeRow32(std::span<std::uint8_t> row, int y) const {
    return EncodeRowWith(*this, row, y, 32, Encode32{});
}

bool BitmapImage::EncodeRow24(std::span<std::uint8_t> row, int y) const {
    return EncodeRowWith(*this, row, y, 24, Encode24{});
}

bool BitmapImage::EncodeRow8(std::span<std::uint8_t> row, int y) const {
    auto nearest = [this](ColorQuad pixel) { return NearestPaletteIndex(pixel); };
    return EncodeRowWith(*this, row, y, 8, EncodeIndexed<8, decltype(nearest)>{nearest});
}

bool BitmapImage::EncodeRow4(std::span<std::uint8_t> row, int y) const {
    auto nearest = [this](ColorQuad pixel) { return NearestPaletteIndex(pixel); };
    return EncodeRowWith(*this, row, y, 4, EncodeIndexed<4, decltype(nearest)>{nearest});
}

bool BitmapImage::EncodeRow1(std::span<std::uint8_t> row, int y) const {
    auto nearest = [this](ColorQuad pixel) { return NearestPaletteIndex(pixel); };
    return EncodeRowWith(*this, row, y, 1, EncodeIndexed<1, decltype(nearest)>{nearest});
}

std::uint8_t BitmapImage::NearestPaletteIndex(ColorQuad colour) const {
    // Without a table every entry reads as white, so entry 0 is the first
    // and, ties going to the lowest index, the final answer.
    return NearestIndexIn(palette_, colour);
}

}  // namespace korvexa
