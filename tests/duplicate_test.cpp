// SPDX-License-Identifier: MIT
// Duplication of an image by the copy constructor: depth, size, resolution
// (through whole dots per inch), colour table and pixels, all four bytes,
// with nothing shared afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "image/bitmap_image.h"
#include "support/color_quad_print.h"

namespace korvexa {

namespace {

// A colour unique to (x, y) in every byte, Reserved included, so that a
// misplaced pixel or a copy of only three bytes shows.
ColorQuad Tag(int x, int y) {
    return {static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(60 + y),
            static_cast<std::uint8_t>(110 + x + 8 * y), static_cast<std::uint8_t>(200 + x + 4 * y)};
}

// A colour-table entry unlike any standard entry, Reserved not 0.
ColorQuad OddEntry(int i) {
    return {static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i ^ 0x5a),
            static_cast<std::uint8_t>(0x80 | (i & 0x7f))};
}

void Prepare(BitmapImage& image, int depth, int width, int height) {
    ASSERT_TRUE(image.SetColorDepth(depth));
    ASSERT_TRUE(image.SetDimensions(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_TRUE(image.WritePixel(x, y, Tag(x, y)));
    }
}

TEST(Duplicate, CopiesDepthSizeEveryPixelAndTheStoredFormAndSharesNothing) {
    for (int depth : {1, 2, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage source;
        Prepare(source, depth, 4, 3);
        // A form a loaded file may have given it.
        StoredForm form;
        form.topDown = depth % 2 == 0;
        if (depth == 32) form.alphaMasks = ChannelMasks{0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
        source.SetForm(form);
        BitmapImage copy(source);
        EXPECT_EQ(copy.Form(), form);
        ASSERT_EQ(copy.ColorDepth(), depth);
        ASSERT_EQ(copy.Width(), 4);
        ASSERT_EQ(copy.Height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(copy.ReadPixel(x, y), Tag(x, y)) << "at " << x << "," << y;
        }

        const ColorQuad changed{1, 2, 3, 4};
        source.PixelAt(0, 0) = changed;
        copy.PixelAt(3, 2) = changed;
        EXPECT_EQ(copy.ReadPixel(0, 0), Tag(0, 0));
        EXPECT_EQ(source.ReadPixel(3, 2), Tag(3, 2));
    }
}

TEST(Duplicate, TakesEveryEntryOfANonStandardTableAndSharesNothing) {
    for (int depth : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage source;
        Prepare(source, depth, 2, 2);
        const int entries = source.PaletteSize();
        for (int i = 0; i < entries; ++i) ASSERT_TRUE(source.SetPaletteColor(i, OddEntry(i)));

        BitmapImage copy(source);
        ASSERT_EQ(copy.PaletteSize(), entries);
        for (int i = 0; i < entries; ++i) EXPECT_EQ(copy.PaletteColor(i), OddEntry(i)) << "entry " << i;

        const ColorQuad changed{9, 9, 9, 9};
        ASSERT_TRUE(source.SetPaletteColor(0, changed));
        ASSERT_TRUE(copy.SetPaletteColor(entries - 1, changed));
        EXPECT_EQ(copy.PaletteColor(0), OddEntry(0));
        EXPECT_EQ(source.PaletteColor(entries - 1), OddEntry(entries - 1));
    }
}

TEST(Duplicate, HasNoColourTableAtSixteenTwentyFourAndThirtyTwoBits) {
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage source;
        Prepare(source, depth, 2, 1);
        BitmapImage copy(source);
        EXPECT_EQ(copy.ColorDepth(), depth);
        EXPECT_EQ(copy.PaletteColor(0), kWhite);
        EXPECT_FALSE(copy.SetPaletteColor(0, ColorQuad{1, 2, 3, 0}));
    }
}

// The resolution passes through whole dots per inch, truncated both ways.
TEST(Duplicate, ResolutionPassesThroughWholeDotsPerInch) {
    struct Case {
        std::int32_t sourcePpm;
        int dpi;
        std::int32_t copyPpm;
    };
    std::vector<Case> cases{{3780, 96, 3779}, {3779, 95, 3740}, {2835, 72, 2834}, {10000, 254, 10000}};
    for (std::int32_t ppm = 1; ppm <= 39; ++ppm) cases.push_back({ppm, 0, 0});

    // Each case runs horizontally, with its neighbour vertically, so that a
    // mix-up of the two axes shows.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& h = cases[i];
        const Case& v = cases[(i + 1) % cases.size()];
        SCOPED_TRACE(testing::Message() << "horizontal " << h.sourcePpm << ", vertical " << v.sourcePpm);
        BitmapImage source;
        source.SetPixelsPerMetre(h.sourcePpm, v.sourcePpm);
        BitmapImage copy(source);
        EXPECT_EQ(copy.HorizontalPixelsPerMetre(), h.copyPpm);
        EXPECT_EQ(copy.VerticalPixelsPerMetre(), v.copyPpm);
        EXPECT_EQ(source.HorizontalPixelsPerMetre(), h.sourcePpm);
        EXPECT_EQ(source.VerticalPixelsPerMetre(), v.sourcePpm);
        EXPECT_EQ(source.HorizontalDpi(), h.dpi);
        EXPECT_EQ(source.VerticalDpi(), v.dpi);
    }
}

TEST(Duplicate, UnsetSourceResolutionBecomesTheDefaultInTheSource) {
    BitmapImage source;
    source.SetPixelsPerMetre(0, 2835);
    BitmapImage copy(source);
    EXPECT_EQ(source.HorizontalPixelsPerMetre(), 3780);
    EXPECT_EQ(source.VerticalPixelsPerMetre(), 2835);
    EXPECT_EQ(copy.HorizontalPixelsPerMetre(), 3779);
    EXPECT_EQ(copy.VerticalPixelsPerMetre(), 2834);

    BitmapImage fresh;
    BitmapImage copyOfFresh(fresh);
    EXPECT_EQ(fresh.HorizontalPixelsPerMetre(), 3780);
    EXPECT_EQ(fresh.VerticalPixelsPerMetre(), 3780);
    EXPECT_EQ(copyOfFresh.HorizontalPixelsPerMetre(), 3779);
    EXPECT_EQ(copyOfFresh.VerticalPixelsPerMetre(), 3779);
}

}  // namespace
}  // namespace korvexa
