// SPDX-License-Identifier: MIT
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
//    2 bits  i0 i1 i2 i3 | ...                most significant bits first
//    1 bit   i0 i1 i2 i3 i4 i5 i6 i7 | ...    most significant bit first
//
// Bits of the last byte beyond the width carry no pixel: decoders ignore
// them, encoders leave them 0. A 32-bit file with bit fields holds one
// little-endian word a pixel, its channels where the masks say; its rows
// are turned into the 32-bit layout above (BitFields32) before they are
// decoded, and back after they are encoded.
//
// The codecs move bands of several rows at once: in the column-by-column
// pixel store the band's pixels of one column lie next to each other, in
// one cache line for 16 rows.

#include "bmp/row_codecs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bmp/byte_order.h"
#include "image/bitmap_image.h"
#include "image/palette_match.h"

namespace korvexa {
namespace {

int ShiftForMask(std::uint16_t mask) {
    int shift = 0;
    while (mask > 31) {
        mask = static_cast<std::uint16_t>(mask >> 1);
        ++shift;
    }
    return shift;
}

// Left shifts that bring the top bit of a shifted mask (31 or less) up to
// bit 4; none for a mask of 0.
int LiftForMask(std::uint16_t mask) {
    const int shifted = mask >> ShiftForMask(mask);
    return shifted == 0 ? 0 : 5 - std::bit_width(static_cast<unsigned>(shifted));
}

std::size_t At(int x) { return static_cast<std::size_t>(x); }

// --- Per-pixel kernels ---------------------------------------------------------
// Decoders give pixel x of a stored row its colour; encoders store a colour
// as pixel x of a row.

// A ColorQuad's bytes lie in file order (Blue, Green, Red, Reserved), so
// true-colour pixels move as plain byte copies, whatever the host.
struct Decode32 {
    void operator()(ColorQuad& pixel, const std::uint8_t* row, int x) const { std::memcpy(&pixel, row + 4 * At(x), 4); }
};

template <bool KeepReserved>
struct Decode24 {
    void operator()(ColorQuad& pixel, const std::uint8_t* row, int x) const {
        const std::uint8_t* p = row + 3 * At(x);
        pixel = ColorQuad{p[0], p[1], p[2], KeepReserved ? pixel.Reserved : std::uint8_t{0}};
    }
};

struct Decode16 {
    const BitFieldMasks& masks;
    void operator()(ColorQuad& pixel, const std::uint8_t* row, int x) const {
        pixel = masks.Decode(LoadLE16(row + 2 * At(x)));
    }
};

template <int Depth>
int IndexAt(const std::uint8_t* row, int x) {
    if constexpr (Depth == 8) {
        return row[At(x)];
    } else if constexpr (Depth == 4) {
        const std::uint8_t byte = row[At(x) / 2];
        return x % 2 == 0 ? (byte & 0xF0) >> 4 : byte & 0x0F;
    } else if constexpr (Depth == 2) {
        const std::uint8_t byte = row[At(x) / 4];
        return (byte >> (6 - 2 * (x % 4))) & 3;
    } else {
        const std::uint8_t byte = row[At(x) / 8];
        return (byte >> (7 - x % 8)) & 1;
    }
}

// The table has a colour for every index the depth can store.
template <int Depth>
struct DecodeIndexed {
    const ColorQuad* table;
    void operator()(ColorQuad& pixel, const std::uint8_t* row, int x) const { pixel = table[IndexAt<Depth>(row, x)]; }
};

struct Encode32 {
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const { std::memcpy(row + 4 * At(x), &pixel, 4); }
};

struct Encode24 {
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const { std::memcpy(row + 3 * At(x), &pixel, 3); }
};

struct Encode16 {
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const { StoreLE16(row + 2 * At(x), Encode565(pixel)); }
};

// Stores the index of the pixel's nearest table colour. At 4, 2 and 1 bits
// a byte is the sum of index * weight over its pixels (16 and 1; 64, 16, 4
// and 1; 128 down to 1), kept to 8 bits, so the row's pixel bytes must
// start at 0.
template <int Depth>
struct EncodeIndexed {
    PaletteMatcher& matcher;
    void operator()(ColorQuad pixel, std::uint8_t* row, int x) const {
        const int index = matcher.Nearest(pixel);
        if constexpr (Depth == 8) {
            row[At(x)] = static_cast<std::uint8_t>(index);
        } else if constexpr (Depth == 4) {
            std::uint8_t& byte = row[At(x) / 2];
            byte = static_cast<std::uint8_t>(byte + (x % 2 == 0 ? 16 : 1) * index);
        } else if constexpr (Depth == 2) {
            std::uint8_t& byte = row[At(x) / 4];
            byte = static_cast<std::uint8_t>(byte + (64 >> (2 * (x % 4))) * index);
        } else {
            std::uint8_t& byte = row[At(x) / 8];
            byte = static_cast<std::uint8_t>(byte + (128 >> (x % 8)) * index);
        }
    }
};

// --- Bands -----------------------------------------------------------------------
// Stored row i of a band is image row band.Y(i). A band is walked row by
// row within tiles of 256 columns: the row bytes run in order, and each
// column's cache line of the band, fetched once, serves all the band's
// rows. Walking whole rows instead would need a line of every column at
// once, which the columns' regular stride makes the cache drop again
// (three to four times slower on 6000-column images).

template <typename Image, typename Bytes, typename Visit>
void ForEachPixelOfBand(Image& image, Bytes* rows, std::size_t rowSize, BandRows band, Visit visit) {
    constexpr int kTileColumns = 256;
    const std::size_t height = At(image.Height());
    const int width = image.Width();
    for (int tile = 0; tile < width; tile += kTileColumns) {
        const int end = std::min(width, tile + kTileColumns);
        for (int i = 0; i < band.count; ++i) {
            auto* pixel = image.Column(tile).data() + At(band.Y(i));
            Bytes* row = rows + At(i) * rowSize;
            for (int x = tile; x < end; ++x, pixel += height) visit(*pixel, row, x);
        }
    }
}

template <typename Kernel>
void DecodeBandWith(BitmapImage& image, const std::uint8_t* rows, std::size_t rowSize, BandRows band,
                    Kernel kernel) {
    ForEachPixelOfBand(image, rows, rowSize, band,
                       [&kernel](ColorQuad& pixel, const std::uint8_t* row, int x) { kernel(pixel, row, x); });
}

template <typename Kernel>
void EncodeBandWith(const BitmapImage& image, std::uint8_t* rows, std::size_t rowSize, BandRows band,
                    Kernel kernel) {
    ForEachPixelOfBand(image, rows, rowSize, band,
                       [&kernel](const ColorQuad& pixel, std::uint8_t* row, int x) { kernel(pixel, row, x); });
}

// Calls use with the per-pixel encoder of depth.
template <typename Use>
void WithEncoder(int depth, PaletteMatcher& matcher, Use use) {
    switch (depth) {
        case 32: use(Encode32{}); break;
        case 24: use(Encode24{}); break;
        case 16: use(Encode16{}); break;
        case 8: use(EncodeIndexed<8>{matcher}); break;
        case 4: use(EncodeIndexed<4>{matcher}); break;
        case 2: use(EncodeIndexed<2>{matcher}); break;
        case 1: use(EncodeIndexed<1>{matcher}); break;
    }
}

// The canonical masks of 32-bit pixels: the bytes Blue, Green, Red, alpha.
constexpr ChannelMasks kCanonicalMasks32{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

}  // namespace

BitFieldMasks::BitFieldMasks(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
    : redMask(red), greenMask(green), blueMask(blue),
      redShift(ShiftForMask(red)), greenShift(ShiftForMask(green)), blueShift(ShiftForMask(blue)),
      redLift(LiftForMask(red)), greenLift(LiftForMask(green)), blueLift(LiftForMask(blue)) {}

ChannelField::ChannelField(std::uint32_t mask)
    : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), bits_(std::popcount(mask)) {}

BitFields32::BitFields32(const ChannelMasks& masks)
    : red_(masks.red), green_(masks.green), blue_(masks.blue), alpha_(masks.alpha),
      canonical_(masks == kCanonicalMasks32) {}

void BitFields32::ToCanonical(std::span<std::uint8_t> pixels) const {
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        std::uint8_t* pixel = pixels.data() + i;
        const std::uint32_t word = LoadLE32(pixel);
        pixel[0] = blue_.Decode(word);
        pixel[1] = green_.Decode(word);
        pixel[2] = red_.Decode(word);
        pixel[3] = alpha_.Decode(word);
    }
}

void BitFields32::FromCanonical(std::span<const std::uint8_t> from, std::uint8_t* to) const {
    for (std::size_t i = 0; i + 4 <= from.size(); i += 4) {
        const std::uint8_t* pixel = from.data() + i;
        StoreLE32(to + i, blue_.Encode(pixel[0]) | green_.Encode(pixel[1]) | red_.Encode(pixel[2]) |
                              alpha_.Encode(pixel[3]));
    }
}

std::size_t PixelBytesOfRow(int width, int depth) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8;
}

int RowsPerBand(std::size_t rowSize, int height) {
    const std::size_t byBudget = std::max<std::size_t>(1, kBandBudgetBytes / rowSize);
    return static_cast<int>(std::min<std::size_t>({16, byBudget, static_cast<std::size_t>(height)}));
}

std::size_t RowsPerStreamBand(std::size_t rowSize, int height) {
    // At most this much, small enough that the band stays in the
    // processor's cache on its way through. (On the 2-core AMD EPYC of
    // bench/compare.sh a band of 1 MiB cost 10-25 % more time per file than
    // one of 256 KiB, 128 KiB no less.)
    constexpr std::uint64_t kLargest = std::uint64_t{256} << 10;
    // A smaller file gets a smaller band, but no less than this: each page
    // of the band costs its first touch once a run (several microseconds on
    // a virtual machine), which for a file of 0.26 MB in a band of 256 KiB
    // was a sixth of its run. A sixteenth makes no more reads and writes
    // than a large file makes.
    constexpr std::uint64_t kSmallest = std::uint64_t{64} << 10;
    const auto rows = static_cast<std::uint64_t>(height);
    const std::uint64_t bandBytes = std::clamp<std::uint64_t>(std::uint64_t{rowSize} * rows / 16, kSmallest, kLargest);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(bandBytes / rowSize, 1, rows));
}

void DecodeBand(BitmapImage& image, const StoredPixelFormat& format, const std::uint8_t* rows, std::size_t rowSize,
                BandRows band) {
    const ColorQuad* table = format.table.data();
    switch (format.depth) {
        case 32: DecodeBandWith(image, rows, rowSize, band, Decode32{}); break;
        case 24:
            if (format.keepReserved) {
                DecodeBandWith(image, rows, rowSize, band, Decode24<true>{});
            } else {
                DecodeBandWith(image, rows, rowSize, band, Decode24<false>{});
            }
            break;
        case 16: DecodeBandWith(image, rows, rowSize, band, Decode16{format.masks}); break;
        case 8: DecodeBandWith(image, rows, rowSize, band, DecodeIndexed<8>{table}); break;
        case 4: DecodeBandWith(image, rows, rowSize, band, DecodeIndexed<4>{table}); break;
        case 2: DecodeBandWith(image, rows, rowSize, band, DecodeIndexed<2>{table}); break;
        case 1: DecodeBandWith(image, rows, rowSize, band, DecodeIndexed<1>{table}); break;
    }
}

void DecodePartialRow16(BitmapImage& image, const BitFieldMasks& masks, const std::uint8_t* row, int y,
                        std::size_t pixels) {
    const Decode16 decode{masks};
    for (std::size_t x = 0; x < pixels; ++x) decode(image.Column(static_cast<int>(x))[At(y)], row, static_cast<int>(x));
}

void EncodeBand(const BitmapImage& image, int depth, PaletteMatcher& matcher, std::uint8_t* rows,
                std::size_t rowSize, BandRows band) {
    if (depth < 8) {
        for (int i = 0; i < band.count; ++i) {
            std::fill_n(rows + At(i) * rowSize, PixelBytesOfRow(image.Width(), depth), 0);
        }
    }
    WithEncoder(depth, matcher, [&](auto kernel) { EncodeBandWith(image, rows, rowSize, band, kernel); });
}

void EncodeRowOfColour(ColorQuad colour, int width, int depth, PaletteMatcher& matcher, std::uint8_t* row) {
    // One colour repeats with the period of a whole byte of pixels (8 / depth
    // of them below 8 bits, else one pixel): the first period is encoded and
    // copied along the row, and the pixels of a last byte in part are
    // encoded on their own.
    const int period = depth < 8 ? 8 / depth : 1;
    const std::size_t periodBytes = depth < 8 ? 1 : At(depth / 8);
    const int wholePeriods = width / period;
    std::fill_n(row, PixelBytesOfRow(width, depth), 0);
    WithEncoder(depth, matcher, [&](auto kernel) {
        for (int x = 0; x < std::min(width, period); ++x) kernel(colour, row, x);
        for (std::size_t i = periodBytes; i < periodBytes * At(wholePeriods); ++i) row[i] = row[i - periodBytes];
        for (int x = std::max(wholePeriods, 1) * period; x < width; ++x) kernel(colour, row, x);
    });
}

}  // namespace korvexa
