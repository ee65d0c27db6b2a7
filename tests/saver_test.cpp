// SPDX-License-Identifier: MIT
// SaveToFile: the exact bytes of saved files, the nearest table entry of
// indexed pixels, load/save round trips, and how a failed save leaves the
// file system.

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/byte_order.h"
#include "bmp/loader.h"
#include "bmp/saver.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif
#include "support/color_quad_print.h"
#include "support/colours.h"

namespace korvexa {

namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Bytes;
using test::ReadFileBytes;
using test::Rgb;
using test::TempDir;
using test::TestTableColour;

// Reads the little-endian fields of a saved file at byte offsets; the offsets used below count
// from the file's start, so the 14-byte file header is followed by the info header at 14, with
// bfSize at 2, bfOffBits at 10, biHeight at 22, biBitCount at 28, biCompression at 30, biSizeImage
// at 34 and the resolutions at 38 and 42.
std::uint16_t Word16(const Bytes& bytes, std::size_t offset) { return LoadLE16(bytes.data() + offset); }
std::uint32_t Word32(const Bytes& bytes, std::size_t offset) { return LoadLE32(bytes.data() + offset); }

// Saves into dir under name, expects the save to succeed and returns the file's bytes; a test that
// calls it twice with the same name reads back only the later save.
Bytes Saved(const BitmapImage& image, const TempDir& dir, const std::string& name = "saved.bmp") {
    const std::string path = dir.Path(name);
    EXPECT_TRUE(image.SaveToFile(path.c_str()));
    return ReadFileBytes(path);
}

// --- Exact files -------------------------------------------------------------------

TEST(SaveToFile, OnePixelAt24BitsIsFiftyEightExactBytes) {
    // 58 bytes is 14 + 40 header bytes plus one row: the pixel's three bytes padded to a multiple
    // of four, so biSizeImage is 4.
    TempDir dir;
    BitmapImage image;  // 24 bits, 1 x 1
    // The Reserved value 0x77 must not reach the file: a 24-bit pixel stores only blue, green and
    // red.
    image.WritePixel(0, 0, ColorQuad{1, 2, 3, 0x77});
    image.SetPixelsPerMetre(2835, 1234);
    const Bytes expected = {
        0x42, 0x4D,              // bfType "BM"
        0x3A, 0x00, 0x00, 0x00,  // bfSize 58
        0x00, 0x00, 0x00, 0x00,  // bfReserved1, bfReserved2
        0x36, 0x00, 0x00, 0x00,  // bfOffBits 54
        0x28, 0x00, 0x00, 0x00,  // biSize 40
        0x01, 0x00, 0x00, 0x00,  // biWidth 1
        0x01, 0x00, 0x00, 0x00,  // biHeight 1
        0x01, 0x00,              // biPlanes 1
        0x18, 0x00,              // biBitCount 24
        0x00, 0x00, 0x00, 0x00,  // biCompression 0
        0x04, 0x00, 0x00, 0x00,  // biSizeImage 4
        0x13, 0x0B, 0x00, 0x00,  // biXPelsPerMeter 2835
        0xD2, 0x04, 0x00, 0x00,  // biYPelsPerMeter 1234
        0x00, 0x00, 0x00, 0x00,  // biClrUsed
        0x00, 0x00, 0x00, 0x00,  // biClrImportant
        0x01, 0x02, 0x03, 0x00,  // Blue Green Red, one byte of padding (no Reserved)
    };
    EXPECT_EQ(Saved(image, dir), expected);
}

// A resolution of 0 in the image is written as 3780 at both offsets, while the image itself keeps
// 0.
TEST(SaveToFile, UnsetResolutionIsWrittenAs3780) {
    TempDir dir;
    BitmapImage image;
    ASSERT_EQ(image.HorizontalPixelsPerMetre(), 0);
    const Bytes bytes = Saved(image, dir);
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(Word32(bytes, 38), 3780u);
    EXPECT_EQ(Word32(bytes, 42), 3780u);
    EXPECT_EQ(image.HorizontalPixelsPerMetre(), 0);  // the image is left as it was
    EXPECT_EQ(image.VerticalPixelsPerMetre(), 0);
}

// Pixels use colours taken from the table, so each is expected to be stored as exactly the index
// 100y + 7x it was drawn from; the largest, 163, stays within the 256 entries.
TEST(SaveToFile, EightBitFileHoldsTheWholeTableAndOneIndexAPixel) {
    TempDir dir;
    BitmapImage image;
    image.SetColorDepth(8);
    image.SetDimensions(10, 2);
    for (int i = 0; i < 256; ++i) image.SetPaletteColor(i, TestTableColour(i));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) image.WritePixel(x, y, TestTableColour(100 * y + 7 * x));
    }
    const Bytes bytes = Saved(image, dir);
    // 1078 is 54 header bytes plus 256 four-byte entries; each row of ten one-byte indices is
    // padded to 12, and two rows give the 24 of biSizeImage.
    ASSERT_EQ(bytes.size(), 1078u + 24u);
    EXPECT_EQ(Word32(bytes, 2), 1102u);   // bfSize
    EXPECT_EQ(Word32(bytes, 10), 1078u);  // bfOffBits
    EXPECT_EQ(Word16(bytes, 28), 8u);     // biBitCount
    EXPECT_EQ(Word32(bytes, 30), 0u);     // biCompression
    EXPECT_EQ(Word32(bytes, 34), 24u);    // biSizeImage
    for (int i = 0; i < 256; ++i) {
        const ColorQuad entry = TestTableColour(i);
        const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
        EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 4),
                  (Bytes{entry.Blue, entry.Green, entry.Red, entry.Reserved}))
            << "entry " << i;
    }
    // Bottom row (y = 1) first; 10 indices and 2 bytes of padding each.
    for (int stored = 0; stored < 2; ++stored) {
        // Rows are stored bottom-up, so the first stored row (stored = 0) is y = 1 and starts at
        // 1078.
        const int y = 1 - stored;
        const std::size_t row = 1078 + 12 * static_cast<std::size_t>(stored);
        for (int x = 0; x < 10; ++x) EXPECT_EQ(bytes[row + static_cast<std::size_t>(x)], 100 * y + 7 * x);
        EXPECT_EQ(bytes[row + 10], 0);
        EXPECT_EQ(bytes[row + 11], 0);
    }
}

// Rgb takes red, green, blue: Rgb(8, 4, 8) gives red 8 >> 3 = 1, green 4 >> 2 = 1 and blue 1, so
// (1 << 11) | (1 << 5) | 1 = 0x0821, and Rgb(0x80, 0x40, 0x20) gives 0x8000 | 0x0200 | 4 = 0x8204.
TEST(SaveToFile, SixteenBitsAreFiveSixFiveWords) {
    TempDir dir;
    BitmapImage image;
    image.SetColorDepth(16);
    image.SetDimensions(3, 3);
    for (int y = 0; y < 3; ++y) {
        image.WritePixel(0, y, Rgb(255, 255, 255));
        image.WritePixel(1, y, Rgb(8, 4, 8));  // each field holds 1
        image.WritePixel(2, y, Rgb(7, 3, 7));  // below every field's lowest bit
    }
    image.WritePixel(2, 0, Rgb(0x80, 0x40, 0x20));
    const Bytes bytes = Saved(image, dir);
    // Compression 3 puts three 4-byte masks after the 54 header bytes, moving the pixels to 66;
    // three two-byte pixels (6 bytes) pad to 8, times three rows is 24, so the file is 90 bytes.
    ASSERT_EQ(bytes.size(), 90u);
    EXPECT_EQ(Word32(bytes, 2), 90u);
    EXPECT_EQ(Word32(bytes, 10), 66u);
    EXPECT_EQ(Word16(bytes, 28), 16u);
    EXPECT_EQ(Word32(bytes, 30), 3u);
    EXPECT_EQ(Word32(bytes, 34), 24u);
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 66),
              (Bytes{0x00, 0xF8, 0x00, 0x00, 0xE0, 0x07, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}));
    // The row for y = 0 is stored last, so only the last row holds the 0x8204 written at (2, 0).
    const std::vector<std::vector<std::uint16_t>> rows = {// stored order: y = 2, 1, 0
                                                          {0xFFFF, 0x0821, 0x0000},
                                                          {0xFFFF, 0x0821, 0x0000},
                                                          {0xFFFF, 0x0821, 0x8204}};
    for (std::size_t r = 0; r < 3; ++r) {
        const std::size_t at = 66 + 8 * r;
        for (std::size_t x = 0; x < 3; ++x) EXPECT_EQ(Word16(bytes, at + 2 * x), rows[r][x]) << "row " << r;
        EXPECT_EQ(Word16(bytes, at + 6), 0u) << "padding of row " << r;
    }
}

// Two table entries take 8 bytes, putting the pixels at 62; ten bits need two bytes, padded to
// four, for 8 bytes over two rows. The top row 1010010110 packs as 0xA5 0x80 and is stored second;
// in the bottom row near-black maps to entry 0 and only x = 9 is set, bit 6 of its second byte,
// 0x40.
TEST(SaveToFile, OneBitRowsPackTheLeftmostPixelHighest) {
    TempDir dir;
    BitmapImage image;
    image.SetColorDepth(1);  // entry 0 black, entry 1 white
    image.SetDimensions(10, 2);
    const int top[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    for (int x = 0; x < 10; ++x) {
        image.WritePixel(x, 0, top[x] ? kWhite : Rgb(0, 0, 0));
        image.WritePixel(x, 1, x == 9 ? kWhite : Rgb(10, 10, 10));  // near black
    }
    const Bytes bytes = Saved(image, dir);
    ASSERT_EQ(bytes.size(), 62u + 8u);
    EXPECT_EQ(Word32(bytes, 10), 62u);
    EXPECT_EQ(Word32(bytes, 34), 8u);
    EXPECT_EQ(Bytes(bytes.begin() + 62, bytes.end()), (Bytes{0x00, 0x40, 0x00, 0x00, 0xA5, 0x80, 0x00, 0x00}));
}

// Sixteen entries put the pixels at 54 + 64 = 118; indices 15, 14, 13 pack two to a byte with the
// leftmost pixel high, as 0xFE then 0xD0, and the row pads to four bytes.
TEST(SaveToFile, FourBitRowOfOddWidthEndsWithALowHalfOfZero) {
    TempDir dir;
    BitmapImage image;
    image.SetColorDepth(4);
    image.SetDimensions(3, 1);
    for (int x = 0; x < 3; ++x) image.WritePixel(x, 0, image.PaletteColor(15 - x));
    const Bytes bytes = Saved(image, dir);
    ASSERT_EQ(bytes.size(), 118u + 4u);
    EXPECT_EQ(Word32(bytes, 10), 118u);
    EXPECT_EQ(Bytes(bytes.begin() + 118, bytes.end()), (Bytes{0xFE, 0xD0, 0x00, 0x00}));
}

// --- Nearest table entry --------------------------------------------------------------

struct NearestCase {
    // Describes one lookup in a 16-entry table: entries lists the indices given a colour, colour
    // is the pixel looked up, and index is the entry expected.
    std::string name;
    std::map<int, ColorQuad> entries;  // of a 4-bit table whose other entries are white
    ColorQuad colour;
    int index;
};

// The cases trace the distance rule: for black, entry 1 (30, 0, 0) is 900 away squared and entry 2
// (0, 20, 20) is 800, so 2 wins although its summed difference, 40, exceeds 30. For 56 grey, 50 is
// 108 away and 60 is 48. Ties such as 105 between 100 and 110 (25 each) go to the lower index.
TEST(NearestPaletteIndex, FindsTheClosestEntryAndTheLowestOfEquals) {
    const std::vector<NearestCase> cases = {
        {"exact match", {{6, Rgb(10, 20, 30)}}, Rgb(10, 20, 30), 6},
        {"same colour at 5 and 9", {{5, Rgb(10, 20, 30)}, {9, Rgb(10, 20, 30)}}, Rgb(10, 20, 30), 5},
        {"equally far from 2 and 7", {{2, Rgb(100, 100, 100)}, {7, Rgb(110, 100, 100)}}, Rgb(105, 100, 100), 2},
        {"equally far from 2 and 7, other way", {{2, Rgb(110, 100, 100)}, {7, Rgb(100, 100, 100)}},
         Rgb(105, 100, 100), 2},
        {"squared distance, not summed differences", {{1, Rgb(30, 0, 0)}, {2, Rgb(0, 20, 20)}}, Rgb(0, 0, 0), 2},
        {"nearest below and above", {{3, Rgb(50, 50, 50)}, {4, Rgb(60, 60, 60)}}, Rgb(56, 56, 56), 4},
        {"entry Reserved ignored", {{3, ColorQuad{30, 20, 10, 200}}, {4, Rgb(10, 20, 31)}}, Rgb(10, 20, 30), 3},
        {"colour Reserved ignored", {{3, Rgb(10, 20, 29)}, {4, Rgb(10, 20, 30)}}, ColorQuad{30, 20, 10, 255}, 4},
        {"all entries equal: the first", {}, Rgb(0, 0, 0), 0},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        image.SetColorDepth(4);
        // Every entry starts white so that only the case's own entries can be nearest; with none
        // given, all sixteen tie and index 0 is expected.
        for (int i = 0; i < 16; ++i) image.SetPaletteColor(i, kWhite);
        for (const auto& [index, colour] : c.entries) image.SetPaletteColor(index, colour);
        EXPECT_EQ(image.NearestPaletteIndex(c.colour), c.index);
    }
}

// With a grey table, (101, 99, 100) is 2 away from grey 100; for (255, 0, 0) the distance (255 -
// g)^2 + 2g^2 is least at g = 85; (0, 0, 3) is 6 from grey 1 against 9 from grey 0 or 2.
TEST(SaveToFile, ColoursOutsideTheTableAreWrittenAsTheirNearestEntry) {
    // As after brightness scaling: the pixels no longer match the table.
    TempDir dir;
    BitmapImage image;
    image.SetColorDepth(8);
    image.FillGrayPalette();  // entry i is gray i
    image.SetDimensions(4, 1);
    image.WritePixel(0, 0, Rgb(101, 99, 100));
    image.WritePixel(1, 0, Rgb(255, 0, 0));  // the mean, 85, is nearest
    image.WritePixel(2, 0, Rgb(0, 0, 3));
    image.WritePixel(3, 0, ColorQuad{200, 200, 200, 9});
    const Bytes bytes = Saved(image, dir);
    // Four one-byte indices already fill a four-byte row, so there is no padding after the table's
    // 1078 bytes.
    ASSERT_EQ(bytes.size(), 1078u + 4u);
    EXPECT_EQ(Bytes(bytes.begin() + 1078, bytes.end()), (Bytes{100, 85, 1, 200}));
}

// A 2-bit image of width 5: four pixels a byte from the most significant
// bits, the fifth in bits 7-6 of the second byte, then zeros.
TEST(SaveToFile, TwoBitRowsPackFourPixelsAByte) {
    // Entries 0 to 3 of the default 2-bit table hold greys 0, 128, 192 and 255. Indices 3, 0, 2, 1
    // pack as 11 00 10 01, and index 2 in the fifth pixel gives 10 followed by six zero bits; the
    // ten bits pad to four bytes.
    TempDir dir;
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(2));
    ASSERT_TRUE(image.SetDimensions(5, 1));
    const int indices[] = {3, 0, 2, 1, 2};
    for (int x = 0; x < 5; ++x) image.WritePixel(x, 0, image.PaletteColor(indices[x]));
    const Bytes bytes = Saved(image, dir);
    ASSERT_EQ(bytes.size(), 54u + 16u + 4u);
    EXPECT_EQ(Word16(bytes, 28), 2u);
    EXPECT_EQ(Word32(bytes, 10), 70u);
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 70),
              (Bytes{0, 0, 0, 0, 128, 128, 128, 0, 192, 192, 192, 0, 255, 255, 255, 0}));
    EXPECT_EQ(Bytes(bytes.begin() + 70, bytes.end()), (Bytes{0b11001001, 0b10000000, 0, 0}));
}

// The stored form: a top-down image has a negative height and its top row
// first; a 32-bit one with alpha masks a 124-byte header as ImageMagick
// writes it (compression 3, the masks, "BGRs", rendering intent 4, the
// rows from offset 138) and its pixels as words under the masks, alpha
// from the Reserved byte.
TEST(SaveToFile, StoredFormKeepsTheOrientationAndTheAlphaMasks) {
    // ColorQuad lists Blue, Green, Red, Reserved, so each pixel's four bytes appear unchanged in a
    // 32-bit row without masks.
    TempDir dir;
    BitmapImage image;
    ASSERT_TRUE(image.SetColorDepth(32));
    ASSERT_TRUE(image.SetDimensions(1, 2));
    image.WritePixel(0, 0, ColorQuad{0x11, 0x22, 0x33, 0x44});  // top
    image.WritePixel(0, 1, ColorQuad{0x55, 0x66, 0x77, 0x88});
    StoredForm form;
    form.topDown = true;
    image.SetForm(form);
    // Without masks the header stays 40 bytes and compression 0; two rows of one 4-byte pixel make
    // 8 bytes after 54.
    const Bytes topDown = Saved(image, dir);
    ASSERT_EQ(topDown.size(), 54u + 8u);
    EXPECT_EQ(static_cast<std::int32_t>(Word32(topDown, 22)), -2);
    EXPECT_EQ(Word32(topDown, 30), 0u);
    EXPECT_EQ(Bytes(topDown.begin() + 54, topDown.end()), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // Red in the low byte, alpha in 4 bits, green in the top 12, blue in
    // 8: 0x33 is 0x33, 0x44 is 4 as 4 bits, 0x22 is 0x220 as 12 bits.
    form.topDown = false;
    // The mask order is red, green, blue, alpha. The bottom pixel {0x55, 0x66, 0x77, 0x88} becomes
    // green 0x660 << 20, blue 0x55 << 12, alpha 8 << 8 and red 0x77, which sum to 0x66055877.
    form.alphaMasks = ChannelMasks{0x000000FF, 0xFFF00000, 0x000FF000, 0x00000F00};
    image.SetForm(form);
    // The same name is saved again, so these bytes replace the top-down file and the form now
    // stores the rows bottom-up.
    const Bytes alpha = Saved(image, dir);
    ASSERT_EQ(alpha.size(), 138u + 8u);
    // 14 + 124 header bytes put the rows at 138, and the four masks follow the 40-byte part of the
    // header from 54.
    EXPECT_EQ(Word32(alpha, 10), 138u);
    EXPECT_EQ(Word32(alpha, 14), 124u);
    EXPECT_EQ(static_cast<std::int32_t>(Word32(alpha, 22)), 2);
    EXPECT_EQ(Word16(alpha, 28), 32u);
    EXPECT_EQ(Word32(alpha, 30), 3u);
    EXPECT_EQ(Word32(alpha, 34), 8u);
    EXPECT_EQ(Word32(alpha, 54), 0x000000FFu);
    EXPECT_EQ(Word32(alpha, 58), 0xFFF00000u);
    EXPECT_EQ(Word32(alpha, 62), 0x000FF000u);
    EXPECT_EQ(Word32(alpha, 66), 0x00000F00u);
    EXPECT_EQ(Bytes(alpha.begin() + 70, alpha.begin() + 74), (Bytes{'B', 'G', 'R', 's'}));
    EXPECT_EQ(Word32(alpha, 122), 4u);
    // The zero ranges are the rest of the 124-byte header around the intent at 122, checked as
    // zeros.
    EXPECT_TRUE(std::all_of(alpha.begin() + 74, alpha.begin() + 122, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(alpha.begin() + 126, alpha.begin() + 138, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(Word32(alpha, 138), 0x66055877u);  // the bottom row first
    EXPECT_EQ(Word32(alpha, 142), 0x22011433u);
}

// --- Round trips ----------------------------------------------------------------------

TEST(SaveToFile, SavedFilesLoadAndSaveAgainToTheSameBytes) {
    TempDir dir;
    // Every supported depth is saved, loaded, compared pixel by pixel with what the depth can
    // hold, then saved again.
    for (const int depth : {1, 2, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        BitmapImage image;
        image.SetColorDepth(depth);
        image.SetDimensions(5, 3);  // odd width: padding at every depth
        image.SetPixelsPerMetre(1000, 2000);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const int k = 5 * y + x;
                // The channel values wrap modulo 256 through the casts, spreading the fifteen
                // pixels over the range; Reserved is k + 1, never zero.
                image.WritePixel(x, y,
                                 ColorQuad{static_cast<std::uint8_t>(53 * k + 1), static_cast<std::uint8_t>(97 * k + 2),
                                           static_cast<std::uint8_t>(211 * k + 3), static_cast<std::uint8_t>(k + 1)});
            }
        }
        // A nonzero Reserved in a table entry shows that the table is written and read back with
        // all four bytes.
        if (depth <= 8) image.SetPaletteColor(1, ColorQuad{11, 22, 33, 44});  // Reserved goes to the file

        const Bytes first = Saved(image, dir, "first.bmp");
        BitmapImage loaded;
        ASSERT_TRUE(loaded.LoadFromFile(dir.Path("first.bmp").c_str()));
        EXPECT_EQ(loaded.ColorDepth(), depth);
        EXPECT_EQ(loaded.Width(), 5);
        EXPECT_EQ(loaded.Height(), 3);
        EXPECT_EQ(loaded.HorizontalPixelsPerMetre(), 1000);
        EXPECT_EQ(loaded.VerticalPixelsPerMetre(), 2000);
        for (int i = 0; depth <= 8 && i < image.PaletteSize(); ++i) {
            EXPECT_EQ(loaded.PaletteColor(i), image.PaletteColor(i)) << "entry " << i;
        }
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const ColorQuad original = image.ReadPixel(x, y);
                ColorQuad expected = original;
                // Indexed depths store the nearest entry, so the loaded pixel is that entry's
                // colour, Reserved included.
                if (depth <= 8) expected = image.PaletteColor(image.NearestPaletteIndex(original));
                if (depth == 16) {
                    // At 16 bits each channel keeps its top five bits and Reserved is lost, so
                    // 0xF8 masks all three.
                    expected = ColorQuad{static_cast<std::uint8_t>(original.Blue & 0xF8),
                                         static_cast<std::uint8_t>(original.Green & 0xF8),
                                         static_cast<std::uint8_t>(original.Red & 0xF8), 0};
                }
                if (depth == 24) expected.Reserved = 0;
                EXPECT_EQ(loaded.ReadPixel(x, y), expected) << "x " << x << " y " << y;
            }
        }

        const Bytes second = Saved(loaded, dir, "second.bmp");
        // Every depth but 16 must give identical bytes on the second save, since the loaded image
        // holds exactly what the first file stored.
        if (depth != 16) {
            EXPECT_EQ(second, first);
            continue;
        }
        // 5-6-5: loading keeps the upper five green bits, so saving again
        // clears the lowest green bit and nothing else.
        ASSERT_EQ(second.size(), first.size());
        // Headers and masks, the first 66 bytes, are unchanged; each row is 5 × 2 = 10 bytes
        // padded to 12, with the two padding bytes at offset 10 of the row.
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + 66, second.begin()));
        bool someGreenBitCleared = false;
        for (std::size_t row = 0; row < 3; ++row) {
            for (std::size_t x = 0; x < 5; ++x) {
                const std::size_t at = 66 + 12 * row + 2 * x;
                EXPECT_EQ(Word16(second, at), Word16(first, at) & ~0x0020u) << "row " << row << " x " << x;
                // Checks that at least one first-save word had the 0x0020 bit set, or the
                // comparison above could not tell a cleared bit from one that was never set.
                someGreenBitCleared |= (Word16(first, at) & 0x0020u) != 0;
            }
            EXPECT_EQ(Word16(second, 66 + 12 * row + 10), 0u);
        }
        EXPECT_TRUE(someGreenBitCleared) << "the pixels should exercise the lowest green bit";
    }
}

TEST(SaveToFile, FiveFiveFiveFileIsSavedAsFiveSixFive) {
    TempDir dir;
    // A 16-bit file with compression 0 is the 5-5-5 layout: 0x7FFF sets all three fields to 31,
    // and 0x7C00 only red.
    BmpBuilder bmp(2, 1, 16);
    bmp.info.biCompression = 0;
    StoreLE16(bmp.Row(0).data(), 0x7FFF);
    StoreLE16(bmp.Row(0).data() + 2, 0x7C00);
    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(dir.Write("555.bmp", bmp.Build()).c_str()));
    const Bytes bytes = Saved(image, dir);
    ASSERT_EQ(bytes.size(), 66u + 4u);
    EXPECT_EQ(Word32(bytes, 10), 66u);
    EXPECT_EQ(Word32(bytes, 30), 3u);
    EXPECT_EQ(Word32(bytes, 38), 2835u);
    // The resolution carried by the built file is kept, not replaced by the 3780 written for an
    // unset one.
    EXPECT_EQ(Word32(bytes, 42), 2834u);
    EXPECT_EQ(Word32(bytes, 54), 0xF800u);
    EXPECT_EQ(Word32(bytes, 58), 0x07E0u);
    EXPECT_EQ(Word32(bytes, 62), 0x001Fu);
    // 31 in five bits loads as 248; saved as 5-6-5, green 248 >> 2 = 62 gives 0xF800 | (62 << 5) |
    // 31 = 0xFFDF.
    EXPECT_EQ(Word16(bytes, 66), 0xFFDFu);  // 248, 248, 248
    EXPECT_EQ(Word16(bytes, 68), 0xF800u);  // 248, 0, 0
}

// --- File system: failures leave everything as it was ------------------------------------

// POSIX's own faults and file kinds (file-size limits, /dev/full, modes,
// symbolic links, FIFOs); windows_save_test.cpp has Windows' forms.
#ifndef _WIN32

using test::RunInChild;

// What a directory holds: for each entry its type, permission bits, and
// the bytes of a regular file or the target of a link.
using Listing = std::map<std::string, std::tuple<fs::file_type, fs::perms, Bytes, std::string>>;

// Reads each entry through symlink_status so links are recorded, not followed, and a link loop
// lists without error; comparing two listings catches new files, changed bytes or modes, and
// replaced links.
Listing List(const std::string& directory) {
    Listing listing;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const auto status = fs::symlink_status(entry.path());
        const bool link = status.type() == fs::file_type::symlink;
        listing[entry.path().filename().string()] = {
            status.type(), status.permissions(),
            status.type() == fs::file_type::regular ? ReadFileBytes(entry.path().string()) : Bytes{},
            link ? fs::read_symlink(entry.path()).string() : std::string{}};
    }
    return listing;
}

// Builds a 24-bit image whose pixels vary only in red, by x.
BitmapImage SomeImage(int width, int height) {
    BitmapImage image;
    image.SetDimensions(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.WritePixel(x, y, Rgb(static_cast<std::uint8_t>(x), 7, 9));
    }
    return image;
}

// Text that is not a picture, so any change to the old file shows in its bytes.
const Bytes kOldContent = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// Saves in a child whose files may hold at most 4096 bytes; the image's
// file needs more, so a write fails part-way.
bool SaveWithFileSizeLimit(const BitmapImage& image, const std::string& path) {
    // The limit is set in a child so it cannot affect the test process; ignoring SIGXFSZ makes a
    // write past 4096 bytes fail with an error rather than kill the child. Exit 3 means the limit
    // could not be set and fails the EXPECT below.
    const int code = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        return image.SaveToFile(path.c_str()) ? 0 : 1;
    });
    EXPECT_TRUE(code == 0 || code == 1) << "child exit " << code;
    return code == 0;
}

// Saves as a user without write permission on a read-only file: in a child
// that gives up root, if the tests run as root.
bool SaveAsPlainUser(const BitmapImage& image, const std::string& path) {
    const int code = RunInChild([&] {
        // Root ignores the file's read-only mode, so a root child drops to uid and gid 65534; the
        // group is changed first, since after setuid the process can no longer change it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        return image.SaveToFile(path.c_str()) ? 0 : 1;
    });
    EXPECT_TRUE(code == 0 || code == 1) << "child exit " << code;
    return code == 0;
}

// One failure scenario: prepare builds the files in the test folder and returns the path to save
// to, save performs the save and reports success.
struct FaultCase {
    std::string name;
    std::function<std::string(TempDir&)> prepare;  // gives the target path
    std::function<bool(const BitmapImage&, const std::string&)> save;
    // 64 × 3 = 192 bytes per row needs no padding, so 54 + 64 × 192 = 12342.
    int side = 64;  // of the square 24-bit image saved: 64 gives 12342 bytes
};

// Saves in the test process itself, for faults that need no limit or change of user.
bool SaveHere(const BitmapImage& image, const std::string& path) { return image.SaveToFile(path.c_str()); }

// Each case saves into a failing target; the save must report false, and the folder must list
// exactly as before, with no leftover private file and no old file or link altered.
TEST(SaveToFile, FailedSaveReturnsFalseAndChangesNothing) {
    const std::vector<FaultCase> cases = {
        {"/dev/full", [](TempDir&) { return std::string("/dev/full"); }, SaveHere},
        {"/dev/full, a file small enough that only the flush fails", [](TempDir&) { return std::string("/dev/full"); },
         SaveHere, 1},
        {"directory missing", [](TempDir& d) { return d.Path("missing/out.bmp"); }, SaveHere},
        {"target is a directory",
         [](TempDir& d) {
             fs::create_directory(d.Path("sub"));
             return d.Path("sub");
         },
         SaveHere},
        {"empty path", [](TempDir&) { return std::string(); }, SaveHere},
        {"write fails part-way, existing target",
         [](TempDir& d) { return d.Write("out.bmp", kOldContent); }, SaveWithFileSizeLimit},
        {"write fails part-way, new target", [](TempDir& d) { return d.Path("new.bmp"); }, SaveWithFileSizeLimit},
        {"write fails part-way, through a link",
         [](TempDir& d) {
             d.Write("real.bmp", kOldContent);
             fs::create_symlink("real.bmp", d.Path("link.bmp"));
             return d.Path("link.bmp");
         },
         SaveWithFileSizeLimit},
        {"read-only existing file",
         [](TempDir& d) {
             // The folder is opened to everyone so the plain user could create a file beside the
             // target; the save must still fail on the read-only file itself.
             fs::permissions(d.Path(), fs::perms::all);  // the plain user may create files here
             const std::string path = d.Write("ro.bmp", kOldContent);
             fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return path;
         },
         SaveAsPlainUser},
        {"link loop",
         [](TempDir& d) {
             fs::create_symlink("b.bmp", d.Path("a.bmp"));
             fs::create_symlink("a.bmp", d.Path("b.bmp"));
             return d.Path("a.bmp");
         },
         SaveHere},
        {"link into a missing directory",
         [](TempDir& d) {
             fs::create_symlink("missing/x.bmp", d.Path("dangling.bmp"));
             return d.Path("dangling.bmp");
         },
         SaveHere},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BitmapImage image = SomeImage(c.side, c.side);
        TempDir dir;
        const std::string path = c.prepare(dir);
        // A system without the device skips the case instead of saving to a path that does not
        // exist.
        if (path.starts_with("/dev/") && !fs::exists(path)) continue;
        const Listing before = List(dir.Path());
        EXPECT_FALSE(c.save(image, path));
        EXPECT_TRUE(List(dir.Path()) == before) << "the directory changed";
        // The device must still be a character device afterwards, not replaced by a regular file
        // moved over its name.
        if (path.starts_with("/dev/")) {
            EXPECT_TRUE(fs::is_character_file(path));
        }
    }
}

// A sink that takes limit bytes, then fails every write with error.
class FailingSink final : public platform::ByteSink {
public:
    // Sums the sizes of accepted writes; a write that would take the total past limit fails whole
    // with error, so with limit 0 the first write of any bytes fails.
    FailingSink(std::size_t limit, int error) : limit_(limit), error_(error) {}
    platform::WriteStatus Write(std::span<const std::uint8_t> bytes) override {
        if (taken_ + bytes.size() > limit_) return {error_};
        taken_ += bytes.size();
        return {};
    }

private:
    std::size_t limit_;
    int error_;
    std::size_t taken_ = 0;
};

// A failed write's own reason reaches the caller of a save and of a
// brightening, whatever write fails: the headers, the rows, the rows as
// words under alpha masks (in chunks), the missing rows of a cut file.
TEST(SaveBmp, AFailedWriteGivesItsOwnReason) {
    BmpBuilder plain(300, 200, 24);
    plain.FillPixels(7, 3);
    BmpBuilder alpha(300, 200, 32);
    alpha.SetInfoHeaderSize(124).SetMasks32(0x000000FF, 0xFFF00000, 0x000FF000, 0x00000F00).FillPixels(5, 1);
    BmpBuilder cut(300, 200, 24);
    cut.FillPixels(3, 2).TruncateTo(54 + 900 * 20);
    struct Case {
        const char* what;
        Bytes file;
        std::size_t limit;
        int error;
    };
    const Case cases[] = {
        {"24 bits, the headers", plain.Build(), 0, EDQUOT},
        {"24 bits, the rows", plain.Build(), 54 + 900 * 10, ENOSPC},
        {"32 bits under alpha masks, the rows", alpha.Build(), 138 + 1200 * 100, EFBIG},
        {"a cut file, the missing rows", cut.Build(), 54 + 900 * 150, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MemorySource source(c.file);
        FailingSink brightened(c.limit, c.error);
        // The brightening reads and writes in one pass, so the load must still count as done while
        // the save carries the sink's own error.
        const BrightnessResult result = BrightenBmp(source, brightened, 150);
        EXPECT_TRUE(result.load.Loaded());
        EXPECT_FALSE(result.Saved());
        EXPECT_EQ(result.save.error, c.error);

        platform::MemorySource again(c.file);
        BitmapImage image;
        ASSERT_TRUE(LoadBmp(again, image).Loaded());
        FailingSink saved(c.limit, c.error);
        // The same limit is applied to a save of the fully loaded image, which must report the
        // same error as the brightening did.
        EXPECT_EQ(SaveBmp(image, saved).error, c.error);
    }
}

TEST(SaveToFile, ReplacedFileKeepsItsPermissionBits) {
    const BitmapImage image = SomeImage(3, 2);
    for (const auto mode : {fs::perms(0640), fs::perms(0751), fs::perms(0600)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir dir;
        // The reference save gives the expected bytes, so the folder ends with two files.
        const Bytes expected = Saved(image, dir, "reference.bmp");
        const std::string path = dir.Write("out.bmp", kOldContent);
        fs::permissions(path, mode);
        // The file is replaced by a new one, and its mode must be carried over, including the
        // execute bits of 0751.
        ASSERT_TRUE(image.SaveToFile(path.c_str()));
        EXPECT_EQ(ReadFileBytes(path), expected);
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(List(dir.Path()).size(), 2u) << "a temporary file was left behind";
    }
}

TEST(SaveToFile, LinkStaysALinkAndItsFileGetsTheNewContent) {
    const BitmapImage image = SomeImage(3, 2);
    TempDir dir;
    const Bytes expected = Saved(image, dir, "reference.bmp");
    dir.Write("real.bmp", kOldContent);
    fs::create_symlink("real.bmp", dir.Path("relative.bmp"));
    // The second link points by absolute path to the first, so the save follows a chain of two
    // links to reach real.bmp.
    fs::create_symlink(dir.Path("relative.bmp"), dir.Path("absolute-chain.bmp"));
    for (const std::string name : {"relative.bmp", "absolute-chain.bmp"}) {
        SCOPED_TRACE(name);
        dir.Write("real.bmp", kOldContent);
        ASSERT_TRUE(image.SaveToFile(dir.Path(name).c_str()));
        EXPECT_TRUE(fs::is_symlink(dir.Path(name)));
        EXPECT_TRUE(fs::is_symlink(dir.Path("relative.bmp")));
        EXPECT_EQ(fs::read_symlink(dir.Path("relative.bmp")), "real.bmp");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path("real.bmp"))));
        EXPECT_EQ(ReadFileBytes(dir.Path("real.bmp")), expected);
        // Four entries: the reference, real.bmp and the two links, and no leftover private file.
        EXPECT_EQ(List(dir.Path()).size(), 4u) << "a temporary file was left behind";
    }
}

TEST(SaveToFile, FifoIsWrittenInPlace) {
    const BitmapImage image = SomeImage(3, 2);
    TempDir dir;
    const Bytes expected = Saved(image, dir, "reference.bmp");
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string copy = dir.Path("copy");

    // Flushes stdio before fork so output buffered in the parent is not written a second time by
    // the child.
    std::fflush(nullptr);
    const pid_t reader = ::fork();
    // The reader copies everything from the FIFO into copy until the writer closes it; exit codes
    // 2, 3 and 4 mark a failed open, a short write and a failed read.
    if (reader == 0) {
        ::alarm(10);  // never wait for ever on a FIFO that nobody opens
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) ::_exit(2);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(in, buffer, sizeof buffer)) > 0) {
            if (::write(out, buffer, static_cast<std::size_t>(n)) != n) ::_exit(3);
        }
        ::_exit(n == 0 ? 0 : 4);
    }
    // Opening a FIFO to write blocks until a reader opens it, which is why the reader is forked
    // first; the bytes go through the FIFO instead of replacing it.
    EXPECT_TRUE(image.SaveToFile(fifo.c_str()));
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The name must still be a FIFO after the save, not a regular file moved over it.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(ReadFileBytes(copy), expected);
}

#endif  // _WIN32

}  // namespace
}  // namespace korvexa
