// SPDX-License-Identifier: MIT
// The brightness factor, the scaling of one channel and of a whole image.
// Figures are bit-exact: the order of the single-precision steps decides
// the rounding, and the rounding decides the channel values.

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "brightness/brightness.h"
#include "image/bitmap_image.h"
#include "image/color_quad.h"
#include "support/color_quad_print.h"

namespace korvexa {

namespace {

// Tests compare bit patterns rather than floats, so +0 against -0 or a one-ulp difference counts
// as a mismatch, which EXPECT_EQ on floats would miss.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The single-precision value nearest to one hundredth.
const float kHundredth = std::bit_cast<float>(std::uint32_t{0x3C23D70A});

// An independent model of the single-precision steps: each step is done
// exactly in double (products of two 24-bit significands and these sums fit
// in 53 bits) and then rounded once to single precision, which is what an
// IEEE single-precision operation gives.
float ReferenceFactor(std::int32_t percent) {
    // Exactly one at 100, as the first case of FactorFigures expects.
    if (percent == 100) return 1.0f;
    // The percent is rounded to single precision first: the double holds every int32 exactly, so
    // rounding happens once here, and INT32_MAX becomes 2^31.
    const double value = static_cast<float>(static_cast<double>(percent));
    // Above 100 only the excess is scaled and one is added. For 108 that is 8 * 0.01 + 1, which
    // rounds to 0x3F8A3D71, while 108 * 0.01 would give 0x3F8A3D70.
    if (percent > 100) {
        // The subtraction is rounded to single precision too, since for large percents the
        // difference may not be representable.
        const double difference = static_cast<float>(value - 100.0);
        const double scaled = static_cast<float>(difference * static_cast<double>(kHundredth));
        return static_cast<float>(scaled + 1.0);
    }
    // At or below 100, including zero and negatives, the factor is one product. So 0 gives +0 and
    // -1 gives -0.01, as the figures table lists.
    return static_cast<float>(value * static_cast<double>(kHundredth));
}

// The product is rounded once to single precision, clamped to 0..255 and truncated. For example
// 255 * 0.5 = 127.5 gives 127, and 128 * 2 = 256 gives 255.
std::uint8_t ReferenceChannel(int value, float factor) {
    const float product = static_cast<float>(static_cast<double>(value) * static_cast<double>(factor));
    // A negative factor makes any nonzero channel negative, so it clamps to 0. A zero channel
    // gives -0, which is not below 0 and truncates to 0.
    if (product < 0.0f) return 0;
    if (product > 255.0f) return 255;
    return static_cast<std::uint8_t>(std::trunc(product));
}

// Each percent is checked against a hand-checked bit pattern; the text only labels a failure.
TEST(Brightness, FactorFigures) {
    struct Case {
        std::int32_t percent;
        std::uint32_t bits;
        const char* value;
    };
    const Case cases[] = {
        {100, 0x3F800000, "1 exactly"},
        {108, 0x3F8A3D71, "1.0800000429 (108 * 0.01 alone would be 0x3F8A3D70)"},
        {99, 0x3F7D70A3, "0.98999995"},
        {200, 0x40000000, "2 exactly"},
        {150, 0x3FC00000, "1.5 exactly"},
        {50, 0x3F000000, "0.5"},
        {101, 0x3F8147AE, "1.0099999905"},
        {1000, 0x41200000, "10"},
        {0, 0x00000000, "+0"},
        {-1, 0xBC23D70A, "-0.01"},
        {-100, 0xBF800000, "-1"},
        {-250, 0xC0200000, "-2.5"},
        {INT32_MAX, 0x4BA3D70A, "21474836 (INT32_MAX rounds to 2^31 first)"},
        {INT32_MIN, 0xCBA3D70A, "-21474836"},
    };
    EXPECT_EQ(Bits(kHundredth), 0x3C23D70Au);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "percent " << c.percent << ": " << c.value);
        EXPECT_EQ(Bits(BrightnessFactor(c.percent)), c.bits);
    }
}

TEST(Brightness, ChannelFigures) {
    struct Case {
        std::int32_t percent;
        int in, out;
    };
    const Case cases[] = {
        {50, 255, 127}, {50, 100, 50},   {50, 1, 0},
        {99, 100, 98},  {108, 100, 108},  // a single product 108 * 0.01 would give 107
        {150, 100, 150}, {200, 127, 254}, {200, 128, 255}, {200, 100, 200},
        {100, 0, 0},    {100, 1, 1},     {100, 254, 254}, {100, 255, 255},
        {INT32_MAX, 1, 255}, {INT32_MAX, 128, 255}, {INT32_MAX, 255, 255}, {INT32_MAX, 0, 0},
        {0, 255, 0},    {0, 1, 0},       {-1, 255, 0},    {-100, 1, 0},
        {-100, 0, 0},   {INT32_MIN, 255, 0}, {INT32_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "percent " << c.percent << ", channel " << c.in);
        // int{} widens the byte so that a failure prints a number, not a character.
        EXPECT_EQ(int{ScaleChannel(static_cast<std::uint8_t>(c.in), BrightnessFactor(c.percent))}, c.out);
    }
}

// Every percent from -300 to 1000 is swept, plus edge values: 25500 (factor 255), 2^24 (above
// which not every integer survives conversion to single) and the int32 limits.
TEST(Brightness, FactorAndEveryChannelMatchTheReferenceOverASweep) {
    std::vector<std::int32_t> percents;
    for (std::int32_t p = -300; p <= 1000; ++p) percents.push_back(p);
    for (const std::int32_t p : {INT32_MIN, INT32_MIN + 1, -1000000, 25500, 25501, 1000000, 16777216, 16777317,
                                 INT32_MAX - 1, INT32_MAX}) {
        percents.push_back(p);
    }
    for (const std::int32_t percent : percents) {
        SCOPED_TRACE(testing::Message() << "percent " << percent);
        const float factor = BrightnessFactor(percent);
        const float expected = ReferenceFactor(percent);
        // ASSERT ends the whole test at the first factor mismatch, since the channel comparisons
        // below assume both sides use the same factor.
        ASSERT_EQ(Bits(factor), Bits(expected));
        std::ostringstream mismatches;
        int shown = 0;
        for (int value = 0; value < 256; ++value) {
            const int got = ScaleChannel(static_cast<std::uint8_t>(value), factor);
            const int want = ReferenceChannel(value, expected);
            // shown counts every mismatch, but only the first eight are written, so one failing
            // percent gives one readable message.
            if (got != want && shown++ < 8) mismatches << " " << value << "->" << got << " (want " << want << ")";
        }
        EXPECT_EQ(mismatches.str(), "");
    }
}

// A small image whose channels, scaled twice by 2, would differ from being
// scaled once: a pixel visited twice or not at all shows.
void PaintSmallChannels(BitmapImage& image) {
    for (int x = 0; x < image.Width(); ++x) {
        for (int y = 0; y < image.Height(); ++y) {
            // Pixels are numbered column by column, 0 to 11 for 4 x 3. The colour channels stay at
            // most 52, so doubling once gives at most 104 and doubling twice at most 208, with no
            // clamp hiding a second visit.
            const int n = x * image.Height() + y;
            image.PixelAt(x, y) = ColorQuad{static_cast<std::uint8_t>(1 + n), static_cast<std::uint8_t>(21 + n),
                                            static_cast<std::uint8_t>(41 + n), static_cast<std::uint8_t>(200 + n)};
        }
    }
}

TEST(Brightness, ScaleBrightnessVisitsEveryPixelOnceAndKeepsReservedAndTable) {
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
        ASSERT_TRUE(image.SetDimensions(4, 3));
        PaintSmallChannels(image);
        if (depth == 8) {
            // One entry is set by hand, so a change to a set entry of the table would also show.
            ASSERT_TRUE(image.SetPaletteColor(5, ColorQuad{10, 20, 30, 40}));
        }
        std::vector<ColorQuad> table;
        // The table is taken before scaling and compared entry by entry after it, since scaling
        // must leave it alone.
        for (int i = 0; i < 256; ++i) table.push_back(image.PaletteColor(i));

        ScaleBrightness(image, BrightnessFactor(200));

        for (int x = 0; x < image.Width(); ++x) {
            for (int y = 0; y < image.Height(); ++y) {
                SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
                const int n = x * image.Height() + y;
                // Doubled once; Reserved as painted.
                const ColorQuad expected{static_cast<std::uint8_t>(2 * (1 + n)),
                                         static_cast<std::uint8_t>(2 * (21 + n)),
                                         static_cast<std::uint8_t>(2 * (41 + n)), static_cast<std::uint8_t>(200 + n)};
                // Doubling 1 + n gives 2 + 2n; the Reserved byte 200 + n must stay unscaled.
                EXPECT_EQ(image.ReadPixel(x, y), expected);
            }
        }
        for (int i = 0; i < 256; ++i) EXPECT_EQ(image.PaletteColor(i), table[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(Brightness, ScaleBrightnessImageFigures) {
    struct Case {
        int width, height;
        std::uint8_t channel;
        std::int32_t percent;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {2, 2, 100, 200, 200}, {1, 1, 100, 150, 150}, {3, 2, 200, 100, 200},
        {2, 3, 255, 0, 0},     {2, 1, 255, -40, 0},   {1, 2, 255, 50, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " of " << int{c.channel} << " at "
                                        << c.percent << "%");
        BitmapImage image;
        ASSERT_TRUE(image.SetDimensions(c.width, c.height));
        for (int x = 0; x < c.width; ++x) {
            for (int y = 0; y < c.height; ++y) image.PixelAt(x, y) = ColorQuad{c.channel, c.channel, c.channel, 77};
        }
        ScaleBrightness(image, BrightnessFactor(c.percent));
        for (int x = 0; x < c.width; ++x) {
            for (int y = 0; y < c.height; ++y) {
                EXPECT_EQ(image.ReadPixel(x, y), (ColorQuad{c.expected, c.expected, c.expected, 77}))
                    << x << ", " << y;
            }
        }
    }
}

// The three channels differ, so a channel scaled from another's value would show: 255 at 50% gives
// 127, not 5 or 50, and Reserved 3 is kept.
TEST(Brightness, ChannelsAreScaledEachFromItsOwnValue) {
    BitmapImage image;
    image.PixelAt(0, 0) = ColorQuad{10, 100, 255, 3};
    ScaleBrightness(image, BrightnessFactor(50));
    EXPECT_EQ(image.ReadPixel(0, 0), (ColorQuad{5, 50, 127, 3}));
}

}  // namespace
}  // namespace korvexa
