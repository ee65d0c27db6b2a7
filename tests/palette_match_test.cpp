// SPDX-License-Identifier: MIT
// The remembering matcher the saver uses must give exactly the plain
// scan's answer, ties included, for any table and any order of colours.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/palette_match.h"
#include "image/bitmap_image.h"

namespace korvexa {
namespace {

// The scan as the image model defines it, written out here on its own:
// smallest squared distance over Blue, Green, Red, lowest index on a tie.
std::uint8_t PlainScan(const std::vector<ColorQuad>& table, ColorQuad colour) {
    int best = 999999;
    std::uint8_t result = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int b = table[i].Blue - colour.Blue, g = table[i].Green - colour.Green, r = table[i].Red - colour.Red;
        if (b * b + g * g + r * r < best) {
            best = b * b + g * g + r * r;
            result = static_cast<std::uint8_t>(i);
        }
    }
    return result;
}

TEST(PaletteMatcher, GivesThePlainScansAnswerOnRandomTablesWithTies) {
    std::mt19937 random(20261212);
    const auto byte = [&random](int span) { return static_cast<std::uint8_t>(random() % static_cast<unsigned>(span)); };
    for (int round = 0; round < 200; ++round) {
        // Small channel spans make duplicates and equal distances common;
        // Reserved bytes differ to show they take no part.
        const int span = round % 3 == 0 ? 4 : round % 3 == 1 ? 32 : 256;
        const std::size_t size = round % 2 == 0 ? 256 : 2 + random() % 40;
        std::vector<ColorQuad> table(size);
        for (ColorQuad& entry : table) entry = {byte(span), byte(span), byte(span), byte(256)};
        SCOPED_TRACE(testing::Message() << "round " << round << ", span " << span << ", " << size << " entries");

        PaletteMatcher matcher(table);
        for (int i = 0; i < 3000; ++i) {
            // Repeat earlier colours often, as a saved image does.
            const ColorQuad colour{byte(span + 8), byte(span + 8), byte(span + 8), byte(256)};
            ASSERT_EQ(matcher.Nearest(colour), PlainScan(table, colour));
            ASSERT_EQ(NearestIndexIn(table, colour), PlainScan(table, colour));
        }
    }
}

TEST(PaletteMatcher, AgreesWithNearestPaletteIndexOfTheImage) {
    BitmapImage image;
    image.SetColorDepth(8);  // the standard table, with its repeated grays
    PaletteMatcher matcher(image.Palette());
    for (int v = 0; v < 256; v += 3) {
        for (const ColorQuad colour : {ColorQuad{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 0},
                                       ColorQuad{std::uint8_t(v), 0, std::uint8_t(255 - v), 9}}) {
            EXPECT_EQ(matcher.Nearest(colour), image.NearestPaletteIndex(colour));
        }
    }
}

}  // namespace
}  // namespace korvexa
