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
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"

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
    ASSERT_GE(file.size(), 54u) << bmpPath;
    const std::uint32_t headerSize = LittleEndian(file, 14, 4);
    ASSERT_EQ(headerSize, fixture.headerSize);
    ASSERT_EQ(LittleEndian(file, 28, 2), static_cast<std::uint32_t>(fixture.depth));
    ASSERT_EQ(LittleEndian(file, 30, 4), fixture.compression);
    if (fixture.depth <= 8) {
        ASSERT_EQ((LittleEndian(file, 10, 4) - 14 - headerSize) / 4, fixture.tableEntries);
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
INSTANTIATE_TEST_SUITE_P(interop, InteropLoad32, testing::Values("im-rgba32-h40", "pil-rgba32"),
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
        InteropFixture{"pil-rgb24", 24, 40, 0, 0}, InteropFixture{"pil-rgba32", 32, 40, 0, 0}),
    [](const testing::TestParamInfo<InteropFixture>& test) { return TestName(test.param.name); });

}  // namespace
}  // namespace korvexa
