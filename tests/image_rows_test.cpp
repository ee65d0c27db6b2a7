// SPDX-License-Identifier: MIT
// BitmapImage's one-row codecs and the headers' byte swapping: the row
// layouts of each depth, bit order, trailing bits, and rows or row numbers
// refused with nothing read or written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "image/bitmap_image.h"
#include "image/color_quad.h"
#include "support/color_quad_print.h"
#include "support/sample_headers.h"
#include "support/reference_bmp.h"

namespace korvexa {
namespace {

using test::Bytes;
using test::ImageModel;
using test::Snapshot;

// Every pixel holds kMarker before a codec runs, so a pixel the codec leaves alone still compares
// equal and any pixel it writes shows up as a change; its Reserved byte, 44, is what the 24-bit
// decode case expects to survive.
constexpr ColorQuad kMarker{11, 22, 33, 44};
// What MakeImage puts at entry 1 of an indexed table: a Reserved byte
// that is not 0 shows that a decoder takes the whole entry.
constexpr ColorQuad kEntryOne{10, 20, 30, 40};
// Every encode buffer starts filled with this byte, so any byte still equal to it afterwards was
// not written.
constexpr std::uint8_t kUntouched = 0xEE;

// width x 2 pixels of kMarker at depth, the standard table but entry 1.
void MakeImage(BitmapImage& image, int depth, int width) {
    image.SetColorDepth(depth);
    image.SetDimensions(width, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < width; ++x) image.WritePixel(x, y, kMarker);
    }
    // Entry 1 is replaced after the pixels are written; Entry() relies on this for index 1 and
    // reads every other index from StandardColorTable.
    image.SetPaletteColor(1, kEntryOne);
}

// The colour of index i in a table of MakeImage's.
ColorQuad Entry(int depth, int i) { return i == 1 ? kEntryOne : StandardColorTable(depth)[static_cast<std::size_t>(i)]; }

using Decoder = bool (BitmapImage::*)(const std::uint8_t*, std::int32_t, int);

// One row handed to one decoder; the expected image is the snapshot taken before the call with
// only the first row.size() pixels of row y replaced, so an empty row means the call must return
// false and leave the whole image as it was.
struct DecodeCase {
    const char* name;
    Decoder decode;
    int depth;  // the image's
    int width;
    Bytes bytes;
    std::int32_t count;  // what the decoder is told the row holds
    int y;
    std::vector<ColorQuad> row;  // row y afterwards; empty: refused
};

TEST(ImageRowCodecs, DecodersReadTheirLayoutOrRefuseAndChangeNothing) {
    // DecodeRow24 supplies only Blue, Green and Red, so each pixel's Reserved stays kMarker's 44.
    const ColorQuad keptReserved1{1, 2, 3, kMarker.Reserved}, keptReserved2{4, 5, 6, kMarker.Reserved};
    // Worked layouts: at 4 bits, {0x12, 0x3F} gives indices 1, 2, 3 and the low nibble F is past
    // the width. At 1 bit, 0xA5 is 10100101, pixels 0 to 7 from the top bit down, and 0x80 gives 1
    // then 0 for pixels 8 and 9. Width 10 needs two bytes, so one byte is refused.
    const DecodeCase cases[] = {
        {"32 bits: B G R Reserved", &BitmapImage::DecodeRow32, 32, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 1,
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"32 bits: bytes past the width unread", &BitmapImage::DecodeRow32, 32, 1, {1, 2, 3, 4, 9, 9}, 6, 0,
         {{1, 2, 3, 4}}},
        {"32 bits: one byte short", &BitmapImage::DecodeRow32, 32, 2, {1, 2, 3, 4, 5, 6, 7}, 7, 0, {}},
        {"24 bits: B G R, Reserved kept", &BitmapImage::DecodeRow24, 24, 2, {1, 2, 3, 4, 5, 6}, 6, 0,
         {keptReserved1, keptReserved2}},
        {"24 bits: one byte short", &BitmapImage::DecodeRow24, 24, 2, {1, 2, 3, 4, 5}, 5, 0, {}},
        {"8 bits: an index a byte, the whole entry", &BitmapImage::DecodeRow8, 8, 3, {1, 0, 255}, 3, 1,
         {Entry(8, 1), Entry(8, 0), Entry(8, 255)}},
        {"8 bits: one byte short", &BitmapImage::DecodeRow8, 8, 3, {1, 0}, 2, 1, {}},
        {"8 bits on a 4-bit image: past the table is white", &BitmapImage::DecodeRow8, 4, 2, {200, 15}, 2, 0,
         {kWhite, Entry(4, 15)}},
        {"4 bits: high nibble first, the last low nibble ignored", &BitmapImage::DecodeRow4, 4, 3, {0x12, 0x3F}, 2, 0,
         {Entry(4, 1), Entry(4, 2), Entry(4, 3)}},
        {"4 bits: width 3 in one byte", &BitmapImage::DecodeRow4, 4, 3, {0x12}, 1, 0, {}},
        {"1 bit: most significant bit first", &BitmapImage::DecodeRow1, 1, 10, {0xA5, 0x80}, 2, 1,
         {Entry(1, 1), Entry(1, 0), Entry(1, 1), Entry(1, 0), Entry(1, 0), Entry(1, 1), Entry(1, 0), Entry(1, 1),
          Entry(1, 1), Entry(1, 0)}},
        {"1 bit: trailing bits ignored", &BitmapImage::DecodeRow1, 1, 10, {0x00, 0x7F}, 2, 0,
         {Entry(1, 0), Entry(1, 0), Entry(1, 0), Entry(1, 0), Entry(1, 0), Entry(1, 0), Entry(1, 0), Entry(1, 0),
          Entry(1, 0), Entry(1, 1)}},
        {"1 bit: width 10 in one byte", &BitmapImage::DecodeRow1, 1, 10, {0xA5}, 1, 0, {}},
        {"a negative count", &BitmapImage::DecodeRow8, 8, 1, {1}, -1, 0, {}},
        {"row y below the image", &BitmapImage::DecodeRow24, 24, 1, {1, 2, 3}, 3, 2, {}},
        {"row y above the image", &BitmapImage::DecodeRow32, 32, 1, {1, 2, 3, 4}, 4, -1, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        MakeImage(image, c.depth, c.width);
        ImageModel expected = Snapshot(image);
        // Pixels past row.size() and every other row keep their snapshot value, so a decoder
        // writing beyond its row fails the comparison below.
        for (int x = 0; x < static_cast<int>(c.row.size()); ++x) expected.At(x, c.y) = c.row[static_cast<std::size_t>(x)];
        // The return must be true exactly when the case expects a row.
        EXPECT_EQ((image.*c.decode)(c.bytes.data(), c.count, c.y), !c.row.empty());
        // The whole image is compared, so a refused call that wrote anything is caught too.
        EXPECT_EQ(test::FirstDifference(Snapshot(image), expected), "");
    }
}

using Encoder = bool (BitmapImage::*)(std::uint8_t*, std::int32_t, int) const;

// Row 0 stays kMarker while row 1 holds the case's colours, so an encoder reading the wrong row
// produces different bytes.
struct EncodeCase {
    const char* name;
    Encoder encode;
    int depth;  // the image's
    std::vector<ColorQuad> row;  // row 1 of the image, its width
    std::int32_t size;           // the buffer's, every byte kUntouched before
    Bytes buffer;                // afterwards; empty: refused, nothing written
};

TEST(ImageRowCodecs, EncodersWriteThePixelBytesAloneOrRefuse) {
    const std::uint8_t u = kUntouched;
    const ColorQuad a{1, 2, 3, 4}, b{5, 6, 7, 8};
    // Near the 8-bit standard entry 10 (Blue 0, Green 32, Red 64) and 255.
    const ColorQuad nearTen{2, 30, 66, 0}, nearWhite{250, 251, 252, 9};
    const ColorQuad black{0, 0, 0, 0};
    // With white as index 1 and black as 0 this is 1010010110, which packs to 0xA5 then 0x80 with
    // six zero bits after it.
    const std::vector<ColorQuad> oneBitRow{kWhite, black, kWhite, black, black, kWhite, black,
                                           kWhite, kWhite, black};
    // At 4 bits, entries 2, 12 and 15 give the nibbles 2, C and F, packed as 0x2C, 0xF0 with the
    // trailing nibble 0. At 24 bits, 2 x 3 = 6 bytes are needed, so a size of 5 is refused.
    const EncodeCase cases[] = {
        {"32 bits: B G R Reserved, the padding untouched", &BitmapImage::EncodeRow32, 32, {a, b}, 9,
         {1, 2, 3, 4, 5, 6, 7, 8, u}},
        {"32 bits: one byte short", &BitmapImage::EncodeRow32, 32, {a, b}, 7, {}},
        {"24 bits: B G R, no Reserved", &BitmapImage::EncodeRow24, 24, {a, b}, 8, {1, 2, 3, 5, 6, 7, u, u}},
        {"24 bits: one byte short", &BitmapImage::EncodeRow24, 24, {a, b}, 5, {}},
        {"8 bits: the nearest entries", &BitmapImage::EncodeRow8, 8, {nearTen, nearWhite, black}, 4, {10, 255, 0, u}},
        {"8 bits: one byte short", &BitmapImage::EncodeRow8, 8, {nearTen, nearWhite, black}, 2, {}},
        {"4 bits: high nibble first, the trailing nibble 0", &BitmapImage::EncodeRow4, 4,
         {Entry(4, 2), Entry(4, 12), Entry(4, 15)}, 3, {0x2C, 0xF0, u}},
        {"4 bits: width 3 in one byte", &BitmapImage::EncodeRow4, 4, {a, b, a}, 1, {}},
        {"1 bit: most significant bit first, trailing bits 0", &BitmapImage::EncodeRow1, 1, oneBitRow, 3,
         {0xA5, 0x80, u}},
        {"1 bit: width 10 in one byte", &BitmapImage::EncodeRow1, 1, oneBitRow, 1, {}},
        {"4 bits from an 8-bit table: an index would not fit", &BitmapImage::EncodeRow4, 8, {a, b}, 4, {}},
        {"a negative size", &BitmapImage::EncodeRow24, 24, {a}, -3, {}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        MakeImage(image, c.depth, static_cast<int>(c.row.size()));
        // Called only at the indexed depths; the expected indices, such as 10 and 255 at 8 bits,
        // are taken against the table it sets.
        if (c.depth <= 8) image.FillStandardPalette();
        for (int x = 0; x < image.Width(); ++x) image.WritePixel(x, 1, c.row[static_cast<std::size_t>(x)]);
        const ImageModel before = Snapshot(image);
        // A negative size yields an empty buffer, so the encoder is handed a size that no real
        // buffer matches and must refuse.
        Bytes buffer(c.size > 0 ? static_cast<std::size_t>(c.size) : 0, kUntouched);
        EXPECT_EQ((image.*c.encode)(buffer.data(), c.size, 1), !c.buffer.empty());
        // A refused call must leave every byte of the buffer as kUntouched.
        EXPECT_EQ(test::FirstDifference(buffer, c.buffer.empty() ? Bytes(buffer.size(), kUntouched) : c.buffer), "");
        // The encoders are const, and this snapshot also confirms that encoding left the pixels
        // and table unchanged.
        EXPECT_EQ(test::FirstDifference(Snapshot(image), before), "");
    }
}

TEST(ImageRowCodecs, EncodersRefuseARowOutsideTheImage) {
    BitmapImage image;
    MakeImage(image, 24, 1);
    Bytes buffer(4, kUntouched);
    // The image has rows 0 and 1, so -1 and 2 lie just outside it on either side.
    for (const int y : {-1, 2}) {
        SCOPED_TRACE(y);
        EXPECT_FALSE(image.EncodeRow24(buffer.data(), 4, y));
        EXPECT_EQ(buffer, Bytes(4, kUntouched));
    }
}

TEST(ImageRowCodecs, AnEncodedRowDecodesToTheNearestEntries) {
    // Through the pair at every indexed depth: a colour off the table comes
    // back as the entry NearestPaletteIndex names.
    for (const auto& [depth, encode, decode] :
         {std::tuple{1, &BitmapImage::EncodeRow1, &BitmapImage::DecodeRow1},
          std::tuple{4, &BitmapImage::EncodeRow4, &BitmapImage::DecodeRow4},
          std::tuple{8, &BitmapImage::EncodeRow8, &BitmapImage::DecodeRow8}}) {
        SCOPED_TRACE(depth);
        BitmapImage image;
        MakeImage(image, depth, 9);
        for (int x = 0; x < 9; ++x) {
            // v runs 0, 31, ... 248 with Green 255 - v, so most colours lie off the table; for
            // example x = 3 gives {93, 162, 93, 0}.
            const auto v = static_cast<std::uint8_t>(31 * x);
            image.WritePixel(x, 0, ColorQuad{v, static_cast<std::uint8_t>(255 - v), v, 0});
        }
        // Twelve bytes are enough for nine pixels at each depth: 9 at 8 bits, 5 at 4 bits and 2 at
        // 1 bit.
        Bytes row(12, 0);
        ASSERT_TRUE((image.*encode)(row.data(), 12, 0));
        // Decoding into row 1 keeps row 0, the source, available for the comparison below.
        ASSERT_TRUE((image.*decode)(row.data(), 12, 1));
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(image.ReadPixel(x, 1), image.PaletteColor(image.NearestPaletteIndex(image.ReadPixel(x, 0))))
                << "pixel " << x;
        }
    }
}

TEST(HeaderByteOrder, SwapsReverseEachFieldsBytesAndTwiceRestoreIt) {
    // A 16-bit swap exchanges the two bytes, so 0x4D42 becomes 0x424D.
    EXPECT_EQ(SwapBytes16(0x4D42), 0x424D);
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBytes32(0x000000FFu), 0xFF000000u);

    const FileHeader file = test::SampleFileHeader();
    const InfoHeader info = test::SampleInfoHeader();

    // The headers as this host's integers, serialised little-endian, then
    // swapped: serialised again, each field's bytes stand reversed.
    const auto bytes = SerializeHeaders(file, info);
    FileHeader swappedFile = file;
    InfoHeader swappedInfo = info;
    swappedFile.SwapByteOrder();
    swappedInfo.SwapByteOrder();
    // The five FileHeader fields total 14 bytes and the eleven InfoHeader fields 40, which adds up
    // to the 54 serialised bytes.
    constexpr std::size_t kFieldSizes[] = {2, 4, 2, 2, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4};  // bfType to biClrImportant
    auto reversed = bytes;
    std::size_t at = 0;
    for (const std::size_t size : kFieldSizes) {
        std::reverse(reversed.begin() + static_cast<std::ptrdiff_t>(at),
                     reversed.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    // This holds only if the field sizes cover the serialised headers exactly, with no gap or
    // overlap.
    ASSERT_EQ(at, bytes.size());
    EXPECT_EQ(SerializeHeaders(swappedFile, swappedInfo), reversed);

    // Swapping a second time must give back the original serialisation, byte for byte.
    swappedFile.SwapByteOrder();
    swappedInfo.SwapByteOrder();
    EXPECT_EQ(SerializeHeaders(swappedFile, swappedInfo), bytes);
}

}  // namespace
}  // namespace korvexa
