// SPDX-License-Identifier: MIT
// Pixel and block copying between images: clamped coordinates, the key
// colour (Red, Green and Blue only), block bounds cut to source and target,
// the unmoved target corner, overlapping copies and extreme coordinates.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <vector>

#include "image/bitmap_image.h"
#include "ops/pixel_copy.h"
#include "support/color_quad_print.h"

namespace korvexa {

namespace {

constexpr int kSourceWidth = 8;
constexpr int kSourceHeight = 6;
constexpr std::uint8_t kSourceRed = 0xa0;
const ColorQuad kBackground{1, 2, 3, 4};

// Source pixel (x, y): Blue x, Green y, a Red no target pixel has, and a
// Reserved byte unique to the position.
ColorQuad Tag(int x, int y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), kSourceRed,
            static_cast<std::uint8_t>(0x40 + x + 8 * y)};
}

void MakeSource(BitmapImage& image) {
    ASSERT_TRUE(image.SetDimensions(kSourceWidth, kSourceHeight));
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) ASSERT_TRUE(image.WritePixel(x, y, Tag(x, y)));
    }
}

void MakeTarget(BitmapImage& image, int width, int height) {
    ASSERT_TRUE(image.SetDimensions(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_TRUE(image.WritePixel(x, y, kBackground));
    }
}

// Target rectangle [x0, x1] x [y0, y1] holds the source pixels starting at
// (sourceX, sourceY); every target pixel outside all rectangles keeps the
// background.
struct Placed {
    int x0, x1, y0, y1, sourceX, sourceY;
};

ColorQuad Expected(const std::vector<Placed>& placed, int x, int y) {
    for (const Placed& p : placed) {
        if (x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1) return Tag(p.sourceX + x - p.x0, p.sourceY + y - p.y0);
    }
    return kBackground;
}

void ExpectTarget(const BitmapImage& target, const std::vector<Placed>& placed) {
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = 0; x < target.Width(); ++x) {
            EXPECT_EQ(target.ReadPixel(x, y), Expected(placed, x, y)) << "target " << x << "," << y;
        }
    }
}

TEST(CopyPixel, ClampsSourceAndTargetCoordinatesToTheNearestEdge) {
    struct Case {
        int sourceX, sourceY, targetX, targetY;
        int readX, readY, writtenX, writtenY;
    };
    const Case cases[] = {
        {2, 3, 1, 4, 2, 3, 1, 4},
        {-5, 3, 1, 1, 0, 3, 1, 1},
        {2, 1, 5, 2, 2, 1, 4, 2},  // target column equal to the width
        {100, 100, -1, -1, 7, 5, 0, 0},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, 5, 4, 0},
    };
    BitmapImage source;
    MakeSource(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.sourceX << "," << c.sourceY << " target " << c.targetX << ","
                                        << c.targetY);
        BitmapImage target;
        MakeTarget(target, 5, 5);
        CopyPixel(source, c.sourceX, c.sourceY, target, c.targetX, c.targetY);
        ExpectTarget(target, {{c.writtenX, c.writtenX, c.writtenY, c.writtenY, c.readX, c.readY}});
    }
}

TEST(CopyPixelKeyed, ComparesRedGreenAndBlueOnly) {
    const ColorQuad pixel{10, 20, 30, 40};
    struct Case {
        const char* name;
        ColorQuad key;
        bool copied;
    };
    const Case cases[] = {
        {"equal in all four bytes", {10, 20, 30, 40}, false},
        {"differs only in Reserved", {10, 20, 30, 99}, false},
        {"differs only in Blue", {11, 20, 30, 40}, true},
        {"differs only in Green", {10, 21, 30, 40}, true},
        {"differs only in Red", {10, 20, 31, 40}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage source;
        BitmapImage target;
        ASSERT_TRUE(source.WritePixel(0, 0, pixel));
        ASSERT_TRUE(target.WritePixel(0, 0, kBackground));
        CopyPixelKeyed(source, 0, 0, target, 0, 0, c.key);
        EXPECT_EQ(target.ReadPixel(0, 0), c.copied ? pixel : kBackground);
    }
}

TEST(CopyPixelBlock, CutsTheBlockAndPlacesItAtTheUnmovedTargetCorner) {
    struct Case {
        const char* name;
        int left, right, rowBound1, rowBound2, targetLeft, targetTop;
        int targetWidth, targetHeight;
        std::vector<Placed> placed;
    };
    const Case cases[] = {
        {"row bounds in order", 1, 2, 2, 5, 0, 0, 8, 8, {{0, 1, 0, 3, 1, 2}}},
        {"row bounds 5 and 2", 1, 2, 5, 2, 0, 0, 8, 8, {{0, 1, 0, 3, 1, 2}}},
        {"left 7, right 3", 7, 3, 0, 5, 0, 0, 8, 8, {}},
        {"right beyond the source", 5, 100, 0, 0, 0, 1, 8, 8, {{0, 2, 1, 1, 5, 0}}},
        {"bottom beyond the source", 0, 0, 3, 50, 2, 0, 8, 8, {{2, 2, 0, 2, 0, 3}}},
        {"target left equal to the target width", 0, 3, 0, 1, 6, 0, 6, 6, {}},
        {"target left beyond the target width", 0, 3, 0, 1, 9, 0, 6, 6, {}},
        {"target top equal to the target height", 0, 3, 0, 1, 0, 6, 6, 6, {}},
        {"left -3", -3, 1, 0, 0, 2, 2, 6, 6, {{2, 3, 2, 2, 0, 0}}},
        {"top -4", 2, 2, -4, 1, 1, 1, 6, 6, {{1, 1, 1, 2, 2, 0}}},
        {"cut at the target's right and bottom", 0, 7, 0, 5, 4, 3, 6, 6, {{4, 5, 3, 5, 0, 0}}},
        // Columns 0 and 1 land on target column 0 first, column 2 last.
        {"target left -2", 0, 4, 1, 1, -2, 0, 8, 8, {{0, 2, 0, 0, 2, 1}}},
        // Nothing belongs at column 0: the block's rightmost column stays.
        {"target left -2, block ends left of the target", 0, 1, 1, 1, -2, 0, 8, 8, {{0, 0, 0, 0, 1, 1}}},
        {"target top -1", 3, 3, 0, 3, 0, -1, 8, 8, {{0, 0, 0, 2, 3, 1}}},
        {"whole range of int", INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, 0, 6, 6, {{0, 5, 0, 5, 0, 0}}},
        {"target corner at INT_MAX", 0, 7, 0, 5, INT_MAX, INT_MAX, 6, 6, {}},
        {"target corner at INT_MAX - 1", 0, 0, 0, 0, INT_MAX - 1, 0, 6, 6, {}},
        {"target corner at INT_MIN", INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MIN, 6, 6, {{0, 0, 0, 0, 7, 5}}},
    };
    BitmapImage source;
    MakeSource(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage target;
        MakeTarget(target, c.targetWidth, c.targetHeight);
        CopyPixelBlock(source, c.left, c.right, c.rowBound1, c.rowBound2, target, c.targetLeft, c.targetTop);
        ExpectTarget(target, c.placed);

        // Without key pixels in the source the keyed copy does the same.
        BitmapImage keyedTarget;
        MakeTarget(keyedTarget, c.targetWidth, c.targetHeight);
        CopyPixelBlockKeyed(source, c.left, c.right, c.rowBound1, c.rowBound2, keyedTarget, c.targetLeft, c.targetTop,
                            kBackground);
        ExpectTarget(keyedTarget, c.placed);
    }
}

// Within one image there is no intermediate buffer: a copy to the right or
// downward reads pixels it has already written.
TEST(CopyPixelBlock, OverlappingCopyWithinOneImageReadsWhatItWrote) {
    struct Case {
        const char* name;
        bool alongRow0;  // the copy runs along row 0, else along column 0
        int left, right, rowBound1, rowBound2, targetLeft, targetTop;
        std::vector<int> former;  // former position of each pixel along that line afterwards
    };
    const Case cases[] = {
        {"columns 0..2 of row 0 to (1, 0)", true, 0, 2, 0, 0, 1, 0, {0, 0, 0, 0, 4}},
        {"columns 1..3 of row 0 to (0, 0)", true, 1, 3, 0, 0, 0, 0, {1, 2, 3, 3, 4}},
        {"rows 0..2 of column 0 to (0, 1)", false, 0, 0, 2, 0, 0, 1, {0, 0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.alongRow0 ? 5 : 2;
        const int height = c.alongRow0 ? 2 : 5;
        BitmapImage image;
        ASSERT_TRUE(image.SetDimensions(width, height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) ASSERT_TRUE(image.WritePixel(x, y, Tag(x, y)));
        }
        CopyPixelBlock(image, c.left, c.right, c.rowBound1, c.rowBound2, image, c.targetLeft, c.targetTop);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ColorQuad expected = Tag(x, y);
                if (c.alongRow0 && y == 0) expected = Tag(c.former[static_cast<std::size_t>(x)], 0);
                if (!c.alongRow0 && x == 0) expected = Tag(0, c.former[static_cast<std::size_t>(y)]);
                EXPECT_EQ(image.ReadPixel(x, y), expected) << "at " << x << "," << y;
            }
        }
    }
}

// Source pixels showing the key in Red, Green and Blue are left out,
// whatever their Reserved byte; the target keeps what it had there.
TEST(CopyPixelBlockKeyed, LeavesOutKeyColourPixels) {
    const ColorQuad key{7, 8, 9, 0};
    const ColorQuad a{1, 1, 1, 11}, b{2, 2, 2, 22}, keyWithOtherReserved{7, 8, 9, 33}, nearKey{7, 8, 10, 44};
    struct Case {
        const char* name;
        int targetLeft;
        std::vector<ColorQuad> row;  // the target's one row afterwards
    };
    // Source row: a, key, b, key (other Reserved), near-key.
    const Case cases[] = {
        {"at the target corner (0, 0)", 0, {a, kBackground, b, kBackground, nearKey}},
        {"target left 1", 1, {kBackground, a, kBackground, b, kBackground}},
        // All five land on column 0 in turn; the key pixels do not overwrite.
        {"target left -4", -4, {nearKey, kBackground, kBackground, kBackground, kBackground}},
        // Columns 0 and 1 land on column 0; the key pixel does not overwrite a.
        {"target left -1", -1, {a, b, kBackground, nearKey, kBackground}},
    };
    BitmapImage source;
    ASSERT_TRUE(source.SetDimensions(5, 1));
    const ColorQuad sourceRow[] = {a, key, b, keyWithOtherReserved, nearKey};
    for (int x = 0; x < 5; ++x) ASSERT_TRUE(source.WritePixel(x, 0, sourceRow[x]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage target;
        ASSERT_TRUE(target.SetDimensions(5, 1));
        for (int x = 0; x < 5; ++x) ASSERT_TRUE(target.WritePixel(x, 0, kBackground));
        CopyPixelBlockKeyed(source, 0, 4, 0, 0, target, c.targetLeft, 0, key);
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(target.ReadPixel(x, 0), c.row[static_cast<std::size_t>(x)]) << "column " << x;
        }
    }
}

// Every combination of extreme bounds and corners stays inside both images:
// each target pixel afterwards is either its former self or a source pixel.
TEST(CopyPixelBlock, ExtremeCoordinatesStayInsideBothImages) {
    const int values[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, 5, INT_MAX - 1, INT_MAX};
    BitmapImage source;
    MakeSource(source);
    BitmapImage target;
    MakeTarget(target, 3, 2);
    for (int left : values) {
        for (int right : values) {
            for (int row1 : values) {
                for (int row2 : values) {
                    for (int targetLeft : values) {
                        for (int targetTop : values) {
                            CopyPixelBlock(source, left, right, row1, row2, target, targetLeft, targetTop);
                            CopyPixelBlockKeyed(source, left, right, row1, row2, target, targetLeft, targetTop,
                                                Tag(0, 0));
                        }
                    }
                }
            }
        }
    }
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = 0; x < target.Width(); ++x) {
            const ColorQuad pixel = target.ReadPixel(x, y);
            if (pixel == kBackground) continue;
            EXPECT_EQ(pixel.Red, kSourceRed) << "at " << x << "," << y;
            EXPECT_EQ(pixel, Tag(pixel.Blue, pixel.Green)) << "at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace korvexa
