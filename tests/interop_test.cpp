// SPDX-License-Identifier: MIT
// Files written by other programs load with the pixels that those programs
// themselves decode from them. The fixtures (tests/fixtures/interop, made by
// make_fixtures.sh there) come from ImageMagick and Pillow: 1, 4 and 8 bits
// with full and short colour tables and 40-, 108- and 124-byte information
// headers, 16 bits as 5-5-5 and 5-6-5 bit fields, 24 and 32 bits. Beside
// each NAME.bmp lies NAME.rgb, the producing tool's own decoding (R, G, B,
// top row first), and for 32 bits NAME.alpha, the fourth byte of each pixel.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/loader.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "platform/byte_streams.h"
#include "support/color_quad_print.h"
#include "support/reference_bmp.h"

namespace korvexa {
namespace {

const std::string kInteropDir = std::string(KORVEXA_FIXTURES_DIR) + "/interop/";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t LittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(offset + static_cast<std::size_t>(i));
    return value;
}

struct InteropFixture {
    const char* name;
    int depth;
    std::uint32_t headerSize;  // biSize
    std::uint32_t tableEntries;  // colour-table entries before bfOffBits (0 beyond 8 bits)
    std::uint32_t compression;
};

void PrintTo(const InteropFixture& fixture, std::ostream* os) { *os << fixture.name; }

// A test name from a fixture name: GoogleTest takes letters, digits and '_'.
std::string TestName(std::string name) {
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

// 16-bit files: the loader expands a channel of n bits as (value >> (n - 5))
// times 8, where the tools spread the value over the full 0..255 range; so
// ours is up to 7 lower and never higher. Everything else is exact.
int AllowedShortfall(int depth) { return depth == 16 ? 7 : 0; }

class InteropLoad : public testing::TestWithParam<InteropFixture> {};

TEST_P(InteropLoad, PixelsMatchTheProducingTool) {
    const InteropFixture& fixture = GetParam();
    const std::string bmpPath = kInteropDir + fixture.name + ".bmp";
    const std::vector<std::uint8_t> file = ReadAll(bmpPath);
    const std::vector<std::uint8_t> expected = ReadAll(kInteropDir + fixture.name + ".rgb");
    constexpr int kWidth = 13, kHeight = 9;
    ASSERT_EQ(expected.size(), std::size_t{3 * kWidth * kHeight}) << "missing or short " << fixture.name << ".rgb";

    // The fixture is the kind of file this row of the table claims it is.
    ASSERT_GE(file.size(), 26u) << bmpPath;
    const std::uint32_t headerSize = LittleEndian(file, 14, 4);
    ASSERT_EQ(headerSize, fixture.headerSize);
    if (headerSize == 12) {
        // OS/2 1.x: 16-bit fields, no compression, 3-byte table entries.
        ASSERT_EQ(LittleEndian(file, 24, 2), static_cast<std::uint32_t>(fixture.depth));
    } else {
        ASSERT_EQ(LittleEndian(file, 28, 2), static_cast<std::uint32_t>(fixture.depth));
        ASSERT_EQ(LittleEndian(file, 30, 4), fixture.compression);
    }
    if (fixture.depth <= 8) {
        const std::uint32_t entrySize = headerSize == 12 ? 3 : 4;
        ASSERT_EQ((LittleEndian(file, 10, 4) - 14 - headerSize) / entrySize, fixture.tableEntries);
    }

    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(bmpPath.c_str()));
    EXPECT_EQ(image.ColorDepth(), fixture.depth);
    ASSERT_EQ(image.Width(), kWidth);
    ASSERT_EQ(image.Height(), kHeight);

    const int shortfall = AllowedShortfall(fixture.depth);
    int mismatches = 0;
    std::ostringstream report;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const ColorQuad ours = image.ReadPixel(x, y);
            const std::uint8_t* theirs = &expected[static_cast<std::size_t>(3 * (y * kWidth + x))];
            const int got[3] = {ours.Red, ours.Green, ours.Blue};
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                const int below = theirs[c] - got[c];
                same = same && below >= 0 && below <= shortfall;
            }
            if (!same && ++mismatches <= 5) {
                report << " (" << x << "," << y << "): ours R" << got[0] << " G" << got[1] << " B" << got[2]
                       << ", tool R" << int{theirs[0]} << " G" << int{theirs[1]} << " B" << int{theirs[2]} << ";";
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << fixture.name << ":" << report.str();
}

// 32-bit pixels keep their fourth byte (alpha to both tools) as the Reserved
// byte; the loader never interprets it.
class InteropLoad32 : public testing::TestWithParam<const char*> {};

TEST_P(InteropLoad32, PixelsKeepTheirFourthByte) {
    const std::string name = GetParam();
    const std::vector<std::uint8_t> alpha = ReadAll(kInteropDir + name + ".alpha");
    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile((kInteropDir + name + ".bmp").c_str()));
    ASSERT_EQ(alpha.size(), static_cast<std::size_t>(image.Width() * image.Height()));
    int mismatches = 0;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint8_t want = alpha[static_cast<std::size_t>(y * image.Width() + x)];
            if (image.ReadPixel(x, y).Reserved != want && ++mismatches <= 3) {
                ADD_FAILURE() << "(" << x << "," << y << "): Reserved " << int{image.ReadPixel(x, y).Reserved}
                              << ", file " << int{want};
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Test names start with "interop/" so that `ctest -R interop` selects them.
INSTANTIATE_TEST_SUITE_P(interop, InteropLoad32,
                         testing::Values("im-rgba32-h40", "pil-rgba32", "new-rgba32-h108", "new-rgba32-h124"),
                         [](const testing::TestParamInfo<const char*>& test) { return TestName(test.param); });

INSTANTIATE_TEST_SUITE_P(
    interop, InteropLoad,
    testing::Values(
        // ImageMagick 6.9.11: BMP3: writes 40-byte headers, BMP: 108 or 124.
        InteropFixture{"im-pal1-h40", 1, 40, 2, 0}, InteropFixture{"im-pal1-h108", 1, 108, 2, 0},
        InteropFixture{"im-pal1-h124", 1, 124, 2, 0}, InteropFixture{"im-pal4-h40", 4, 40, 16, 0},
        InteropFixture{"im-pal4-h108", 4, 108, 16, 0}, InteropFixture{"im-pal4-h124", 4, 124, 16, 0},
        InteropFixture{"im-pal8-h40", 8, 40, 256, 0}, InteropFixture{"im-pal8-h108", 8, 108, 256, 0},
        InteropFixture{"im-pal8-h124", 8, 124, 256, 0},
        // 16 bits: bit fields (compression 3) whose masks lie inside the long header.
        InteropFixture{"im-rgb555-h124", 16, 124, 0, 3}, InteropFixture{"im-rgb565-h108", 16, 108, 0, 3},
        InteropFixture{"im-rgb565-h124", 16, 124, 0, 3},
        // Long headers at 24 bits: the surplus lies between the header and bfOffBits.
        InteropFixture{"im-rgb24-h40", 24, 40, 0, 0}, InteropFixture{"im-rgb24-h108", 24, 108, 0, 0},
        InteropFixture{"im-rgb24-h124", 24, 124, 0, 0}, InteropFixture{"im-rgba32-h40", 32, 40, 0, 0},
        // Pillow 9.4: 40-byte headers; mode P writes only the palette's entries.
        InteropFixture{"pil-pal1", 1, 40, 2, 0}, InteropFixture{"pil-pal8-gray", 8, 40, 256, 0},
        InteropFixture{"pil-pal8-p16", 8, 40, 16, 0}, InteropFixture{"pil-pal8-p5", 8, 40, 5, 0},
        InteropFixture{"pil-rgb24", 24, 40, 0, 0}, InteropFixture{"pil-rgba32", 32, 40, 0, 0},
        // The newer forms, from ImageMagick, as Pillow decodes them: RLE8
        // (whose runs go on over each row's padding), OS/2 1.x (BMP2:), and
        // 32 bits with alpha in bit fields.
        InteropFixture{"new-rle8", 8, 40, 256, 1}, InteropFixture{"new-rle8-runs", 8, 40, 256, 1},
        InteropFixture{"new-os2-pal1", 1, 12, 2, 0}, InteropFixture{"new-os2-pal4", 4, 12, 16, 0},
        InteropFixture{"new-os2-pal8", 8, 12, 256, 0}, InteropFixture{"new-os2-rgb24", 24, 12, 0, 0},
        InteropFixture{"new-rgba32-h108", 32, 108, 0, 3}, InteropFixture{"new-rgba32-h124", 32, 124, 0, 3}),
    [](const testing::TestParamInfo<InteropFixture>& test) { return TestName(test.param.name); });

// --- The newer forms, brightened ------------------------------------------------

struct NewFormFixture {
    const char* name;
    bool alpha;  // beside it NAME.alpha; written again with its masks, in a 124-byte header
};

void PrintTo(const NewFormFixture& fixture, std::ostream* os) { *os << fixture.name; }

class InteropBrightened : public testing::TestWithParam<NewFormFixture> {};

// The one-pass brightening of a file of a newer form writes Pillow's
// decoding of it brightened by the documented single-precision rule: at
// the indexed depths the nearest colour of the file's table (the first of
// equals), which the output keeps; the alpha untouched. The output keeps
// the depth, uncompressed with a 40-byte header, or for alpha the masks in
// a 124-byte header with compression 3. The output is read back through
// the reference model.
TEST_P(InteropBrightened, PixelsArePillowsDecodingBrightened) {
    const NewFormFixture& fixture = GetParam();
    const std::vector<std::uint8_t> file = ReadAll(kInteropDir + fixture.name + ".bmp");
    const std::vector<std::uint8_t> rgb = ReadAll(kInteropDir + std::string(fixture.name) + ".rgb");
    const std::vector<std::uint8_t> alpha =
        fixture.alpha ? ReadAll(kInteropDir + std::string(fixture.name) + ".alpha") : std::vector<std::uint8_t>{};
    const test::ImageModel input = test::ReferenceLoad(file, test::Snapshot(BitmapImage())).image;
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * input.PixelCount()));

    // Pillow's pixels in the input's image: depth, size, table.
    test::ImageModel decoded = input;
    for (std::size_t i = 0; i < decoded.pixels.size(); ++i) {
        const std::uint8_t alphaOf = alpha.empty() ? std::uint8_t{0} : alpha[i];
        decoded.pixels[i] = ColorQuad{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], alphaOf};
    }
    for (const std::int32_t percent : {0, 50, 99, 150, 255}) {
        SCOPED_TRACE(testing::Message() << "percent " << percent);
        platform::MemorySource source(file);
        platform::MemorySink sink;
        ASSERT_TRUE(BrightenBmp(source, sink, percent).Saved());
        const std::vector<std::uint8_t>& out = sink.Bytes();
        ASSERT_GE(out.size(), 54u);
        EXPECT_EQ(LittleEndian(out, 14, 4), fixture.alpha ? 124u : 40u);
        EXPECT_EQ(LittleEndian(out, 30, 4), fixture.alpha ? 3u : 0u);
        const test::ImageModel output = test::ReferenceLoad(out, test::Snapshot(BitmapImage())).image;
        ASSERT_EQ(output.depth, input.depth);
        ASSERT_EQ(output.width, input.width);
        ASSERT_EQ(output.height, input.height);
        EXPECT_TRUE(output.table == input.table) << "the table changed";

        const test::ImageModel brightened = test::ReferenceBrightened(decoded, percent);
        int mismatches = 0;
        for (int y = 0; y < input.height; ++y) {
            for (int x = 0; x < input.width; ++x) {
                ColorQuad expected = brightened.At(x, y);
                if (input.depth <= 8) {
                    const ColorQuad nearest = input.table[test::ReferenceNearestIndex(input.table, expected)];
                    expected = ColorQuad{nearest.Blue, nearest.Green, nearest.Red, expected.Reserved};
                }
                const ColorQuad ours = output.At(x, y);
                const bool sameColour =
                    ours.Red == expected.Red && ours.Green == expected.Green && ours.Blue == expected.Blue;
                const bool same = sameColour && (!fixture.alpha || ours.Reserved == expected.Reserved);
                if (!same && ++mismatches <= 3) {
                    ADD_FAILURE() << "(" << x << "," << y << "): ours " << testing::PrintToString(ours) << ", expected "
                                  << testing::PrintToString(expected);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(interop, InteropBrightened,
                         testing::Values(NewFormFixture{"new-rle8", false}, NewFormFixture{"new-rle8-runs", false},
                                         NewFormFixture{"new-os2-pal1", false}, NewFormFixture{"new-os2-pal4", false},
                                         NewFormFixture{"new-os2-pal8", false}, NewFormFixture{"new-os2-rgb24", false},
                                         NewFormFixture{"new-rgba32-h108", true},
                                         NewFormFixture{"new-rgba32-h124", true}),
                         [](const testing::TestParamInfo<NewFormFixture>& test) { return TestName(test.param.name); });

// ImageMagick's RLE8 files cut at every byte of their data: the rows whose
// data arrived whole, bottom row first, are Pillow's; the rest, from the
// row the data ended in, are white, as in a cut uncompressed file.
TEST(InteropRle, CutFileKeepsTheRowsBeforeTheCut) {
    for (const char* name : {"new-rle8", "new-rle8-runs"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> file = ReadAll(kInteropDir + name + ".bmp");
        const std::vector<std::uint8_t> rgb = ReadAll(kInteropDir + std::string(name) + ".rgb");
        const std::size_t dataStart = LittleEndian(file, 10, 4);
        int rowsBefore = 0;
        for (std::size_t length = dataStart; length <= file.size(); ++length) {
            SCOPED_TRACE(testing::Message() << length << " bytes");
            platform::MemorySource source(std::span<const std::uint8_t>(file).first(length));
            BitmapImage image;
            ASSERT_TRUE(LoadBmp(source, image).Loaded());
            // Rows from the bottom: Pillow's, then white.
            int whole = 0;
            for (int y = image.Height() - 1; y >= 0; --y) {
                bool pillows = true, white = true;
                for (int x = 0; x < image.Width(); ++x) {
                    const ColorQuad pixel = image.ReadPixel(x, y);
                    const std::uint8_t* theirs = &rgb[static_cast<std::size_t>(3 * (y * image.Width() + x))];
                    pillows = pillows && pixel.Red == theirs[0] && pixel.Green == theirs[1] && pixel.Blue == theirs[2];
                    white = white && pixel == kWhite;
                }
                if (whole == image.Height() - 1 - y && pillows && !white) {
                    ++whole;
                } else {
                    ASSERT_TRUE(white) << "row " << y << " after " << whole << " whole rows";
                }
            }
            EXPECT_GE(whole, rowsBefore);
            rowsBefore = whole;
        }
        EXPECT_EQ(rowsBefore, 9);
    }
}

}  // namespace
}  // namespace korvexa
