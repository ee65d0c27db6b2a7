// SPDX-License-Identifier: MIT
// Bilinear rescaling: new sizes by mode, the interpolation figures whose
// truncation depends on the order of addition, the edges and the corner,
// refusals that leave the image untouched, and the diagnostics switch.

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "image/bitmap_image.h"
#include "ops/diagnostics.h"
#include "ops/rescale.h"
#include "support/color_quad_print.h"
#include "support/reference_bmp.h"
#include "support/reference_ops.h"

// Nothrow allocations of at least this many bytes fail, so that a size
// whose memory cannot be had can be shown. The image's pixel store is the
// component's only nothrow allocation.
namespace {
std::size_t failNothrowFrom = SIZE_MAX;
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size >= failNothrowFrom) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace korvexa {

namespace {

ColorQuad Gray(int v, int reserved = 0) {
    const auto b = static_cast<std::uint8_t>(v);
    return {b, b, b, static_cast<std::uint8_t>(reserved)};
}

// Blue, Green and Red of c, Reserved 0: what a rescale carries of a colour.
ColorQuad Bgr(ColorQuad c) { return {c.Blue, c.Green, c.Red, 0}; }

// A colour unique to (x, y) in every byte, Reserved included.
ColorQuad Tag(int x, int y) {
    return {static_cast<std::uint8_t>(3 + 17 * x), static_cast<std::uint8_t>(5 + 23 * y),
            static_cast<std::uint8_t>(7 + 11 * x + 13 * y), static_cast<std::uint8_t>(100 + x + 10 * y)};
}

void Prepare(BitmapImage& image, int depth, int width, int height) {
    ASSERT_TRUE(image.SetColorDepth(depth));
    ASSERT_TRUE(image.SetDimensions(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ASSERT_TRUE(image.WritePixel(x, y, Tag(x, y)));
    }
}

// An 8-bit image with an altered colour table and a set resolution: the
// refusal tests compare all of it.
void PrepareForRefusal(BitmapImage& image, int width, int height) {
    Prepare(image, 8, width, height);
    ASSERT_TRUE(image.SetPaletteColor(3, ColorQuad{1, 2, 3, 4}));
    image.SetPixelsPerMetre(2000, 3000);
}

void ExpectTwentyFourBitWithoutTable(BitmapImage& image) {
    EXPECT_EQ(image.ColorDepth(), 24);
    EXPECT_EQ(image.PaletteColor(0), kWhite);
    EXPECT_FALSE(image.SetPaletteColor(0, ColorQuad{}));
}

// Checks that image is width x height and every pixel expected(x, y).
template <typename ExpectedAt>
void ExpectPixels(const BitmapImage& image, int width, int height, ExpectedAt expected) {
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) EXPECT_EQ(image.ReadPixel(x, y), expected(x, y)) << "at " << x << "," << y;
    }
}

std::vector<std::string> deliveredTexts;
void RecordText(const char* text) { deliveredTexts.emplace_back(text); }

// Leaves the process-wide switch and sink as every test finds them.
class Rescale : public testing::Test {
protected:
    void SetUp() override { deliveredTexts.clear(); }
    void TearDown() override {
        EnableDiagnostics();
        SetDiagnosticSink(nullptr);
        failNothrowFrom = SIZE_MAX;
    }
};

// ScaleImage takes the derived sides down to whole pixels;
// ScaleImageRounded to the nearest, halves up, and where that is the size
// ScaleImage gives, the same pixels.
TEST_F(Rescale, NewSizeFollowsTheModeLetterInEitherCaseDownOrToTheNearestPixel) {
    constexpr bool kDown = false;
    constexpr bool kRounded = true;
    struct Case {
        bool rounded;
        int width, height;
        char mode;
        std::int32_t value;
        int newWidth, newHeight;
    };
    const Case cases[] = {
        {kDown, 11, 11, 'W', 15, 15, 14},  // (15 / 11) * 11 is just below 15
        {kDown, 11, 11, 'w', 15, 15, 14},
        {kDown, 11, 11, 'F', 15, 14, 15},  // a square goes by the height
        {kDown, 11, 11, 'f', 15, 14, 15},
        {kDown, 200, 100, 'F', 100, 100, 50},
        {kDown, 100, 200, 'F', 100, 50, 100},
        {kDown, 200, 100, 'H', 50, 100, 50},
        {kDown, 200, 100, 'h', 25, 50, 25},
        {kDown, 3, 3, 'P', 50, 1, 1},
        {kDown, 3, 3, 'p', 50, 1, 1},
        {kDown, 3, 2, 'P', 200, 6, 4},
        {kDown, 150, 250, 'P', 1, 1, 2},
        {kDown, 3, 3, 'P', 0, 1, 1},
        {kDown, 3, 3, 'P', -40, 1, 1},
        {kDown, 5, 4, 'W', 0, 1, 1},
        {kDown, 5, 4, 'W', -7, 1, 1},
        {kDown, 5, 4, 'H', 0, 1, 1},
        {kDown, 5, 4, 'H', -7, 1, 1},
        {kRounded, 800, 526, 'W', 500, 500, 329},  // 328.75 (ScaleImage: 328)
        {kRounded, 11, 11, 'w', 15, 15, 15},       // (15 / 11) * 11 is 15, not just below it
        {kRounded, 526, 800, 'H', 500, 329, 500},
        {kRounded, 800, 526, 'F', 500, 500, 329},
        {kRounded, 5, 3, 'P', 50, 3, 2},           // 2.5 and 1.5, halves up
        {kRounded, 3, 3, 'p', 10, 1, 1},           // 0.3 becomes 1, as below 1 always does
        {kRounded, 200, 100, 'F', 100, 100, 50},   // exact: as ScaleImage
        {kRounded, 3, 2, 'P', 200, 6, 4},
        {kRounded, 5, 4, 'W', -7, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " '" << c.mode << "' " << c.value
                                        << (c.rounded ? " rounded" : " down"));
        BitmapImage image;
        Prepare(image, 24, c.width, c.height);
        ASSERT_TRUE(c.rounded ? ScaleImageRounded(image, c.mode, c.value) : ScaleImage(image, c.mode, c.value));
        EXPECT_EQ(image.Width(), c.newWidth);
        EXPECT_EQ(image.Height(), c.newHeight);
        ExpectTwentyFourBitWithoutTable(image);
        if (!c.rounded) continue;
        BitmapImage down;
        Prepare(down, 24, c.width, c.height);
        ASSERT_TRUE(ScaleImage(down, c.mode, c.value));
        if (down.Width() != image.Width() || down.Height() != image.Height()) continue;
        for (int y = 0; y < c.newHeight; ++y) {
            for (int x = 0; x < c.newWidth; ++x) ASSERT_EQ(image.PixelAt(x, y), down.PixelAt(x, y));
        }
    }
    BitmapImage tooLarge;
    Prepare(tooLarge, 24, 4, 4);
    EXPECT_FALSE(ScaleImageRounded(tooLarge, 'P', INT32_MAX));
    EXPECT_EQ(tooLarge.Width(), 4);
}

TEST_F(Rescale, TwoByTwoToThreeByThree) {
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(2, 2));
    ASSERT_TRUE(image.WritePixel(0, 0, Gray(0, 0x11)));
    ASSERT_TRUE(image.WritePixel(1, 0, Gray(100, 0x22)));
    ASSERT_TRUE(image.WritePixel(0, 1, Gray(200, 0x33)));
    ASSERT_TRUE(image.WritePixel(1, 1, Gray(255, 0x44)));
    image.SetPixelsPerMetre(2835, 1234);
    ASSERT_TRUE(ScaleImage(image, 'W', 3));
    const int expected[3][3] = {{0, 50, 100}, {100, 138, 177}, {200, 227, 255}};
    // Only the corner carries Reserved over.
    ExpectPixels(image, 3, 3, [&](int x, int y) { return Gray(expected[y][x], x == 2 && y == 2 ? 0x44 : 0); });
    // The image's own resolution stays; the duplicate's rounded one is not taken.
    EXPECT_EQ(image.HorizontalPixelsPerMetre(), 2835);
    EXPECT_EQ(image.VerticalPixelsPerMetre(), 1234);
}

// A uniform 2x2 gray, enlarged: the weights do not sum to exactly 1, and
// Blue adds its four terms in another order than Red and Green, so some
// truncated results fall one below the gray, on different channels. The
// 3-gray case holds only with w00 = ((1 - fx) - fy) + fx * fy; the product
// (1 - fx) * (1 - fy) gives a Blue of 2 at (2, 2).
TEST_F(Rescale, UniformGrayTruncatesByWeightsAndOrderOfAddition) {
    struct Deviation {
        int x, y, redGreen, blue;
    };
    struct Case {
        int gray;
        std::int32_t width;
        std::vector<Deviation> deviations;
    };
    const Case cases[] = {
        {21, 4, {{2, 1, 20, 20}, {1, 2, 20, 21}}},
        {3, 4, {}},
        {5, 6, {{3, 2, 5, 4}, {4, 2, 5, 4}, {3, 3, 4, 5}, {4, 3, 4, 5}, {3, 4, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gray " << c.gray << ", width " << c.width);
        BitmapImage image;
        ASSERT_TRUE(image.SetDimensions(2, 2));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) ASSERT_TRUE(image.WritePixel(x, y, Gray(c.gray)));
        }
        ASSERT_TRUE(ScaleImage(image, 'W', c.width));
        ExpectPixels(image, c.width, c.width, [&](int x, int y) {
            ColorQuad expected = Gray(c.gray);
            for (const Deviation& d : c.deviations) {
                if (d.x == x && d.y == y) {
                    expected = {static_cast<std::uint8_t>(d.blue), static_cast<std::uint8_t>(d.redGreen),
                                static_cast<std::uint8_t>(d.redGreen), 0};
                }
            }
            return expected;
        });
    }
}

TEST_F(Rescale, SameSizeKeepsColoursAndReservedOnlyAtTheCorner) {
    BitmapImage image;
    Prepare(image, 24, 5, 4);
    ASSERT_TRUE(ScaleImage(image, 'W', 5));
    ExpectPixels(image, 5, 4, [](int x, int y) { return x == 4 && y == 3 ? Tag(x, y) : Bgr(Tag(x, y)); });
}

TEST_F(Rescale, HalfOfThreeByThreeIsTheFormerBottomRightPixel) {
    BitmapImage image;
    Prepare(image, 24, 3, 3);
    ASSERT_TRUE(ScaleImage(image, 'P', 50));
    ASSERT_EQ(image.Width(), 1);
    ASSERT_EQ(image.Height(), 1);
    EXPECT_EQ(image.ReadPixel(0, 0), Tag(2, 2));
}

// A single new column follows the source's last column, a single new row
// its last row; a source one pixel wide (or high) repeats its edge pixel.
TEST_F(Rescale, SingleColumnsAndRowsFollowTheLastSourceColumnOrRow) {
    struct Case {
        const char* name;
        int width, height;
        char mode;
        std::int32_t value;
        int newWidth, newHeight;
        std::vector<std::vector<ColorQuad>> rows;  // expected Red, Green and Blue
    };
    const Case cases[] = {
        {"3x9 to one column", 3, 9, 'W', 1, 1, 3, {{Bgr(Tag(2, 0))}, {Bgr(Tag(2, 4))}, {Bgr(Tag(2, 8))}}},
        {"9x3 to one row", 9, 3, 'H', 1, 3, 1, {{Bgr(Tag(0, 2)), Bgr(Tag(4, 2)), Bgr(Tag(8, 2))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        Prepare(image, 24, c.width, c.height);
        ASSERT_TRUE(ScaleImage(image, c.mode, c.value));
        ASSERT_EQ(image.Width(), c.newWidth);
        ASSERT_EQ(image.Height(), c.newHeight);
        for (int y = 0; y < c.newHeight; ++y) {
            for (int x = 0; x < c.newWidth; ++x) {
                EXPECT_EQ(Bgr(image.ReadPixel(x, y)), c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
                    << "at " << x << "," << y;
            }
        }
        EXPECT_EQ(image.ReadPixel(c.newWidth - 1, c.newHeight - 1), Tag(c.width - 1, c.height - 1));
    }
}

TEST_F(Rescale, NarrowSourceGivesUniformRowsAndFlatSourceUniformColumns) {
    for (const bool oneWide : {true, false}) {
        SCOPED_TRACE(oneWide ? "1x3 widened" : "3x1 heightened");
        BitmapImage image;
        Prepare(image, 24, oneWide ? 1 : 3, oneWide ? 3 : 1);
        ASSERT_TRUE(ScaleImage(image, oneWide ? 'W' : 'H', 4));
        ASSERT_EQ(image.Width(), oneWide ? 4 : 12);
        ASSERT_EQ(image.Height(), oneWide ? 12 : 4);
        const int lines = oneWide ? image.Height() : image.Width();
        const int length = oneWide ? image.Width() : image.Height();
        for (int line = 0; line < lines; ++line) {
            const auto at = [&](int k) { return Bgr(oneWide ? image.ReadPixel(k, line) : image.ReadPixel(line, k)); };
            for (int k = 1; k < length; ++k) EXPECT_EQ(at(k), at(0)) << "line " << line << ", pixel " << k;
        }
        const auto first = Bgr(image.ReadPixel(0, 0));
        const auto last = Bgr(image.ReadPixel(image.Width() - 1, image.Height() - 1));
        EXPECT_EQ(first, Bgr(Tag(0, 0)));
        EXPECT_EQ(last, Bgr(oneWide ? Tag(0, 2) : Tag(2, 0)));
    }
}

// The pixels are the image's own colours, not its table's: colours off the
// standard table survive a same-size rescale unchanged.
TEST_F(Rescale, IndexedImageBecomesTwentyFourBitFromItsOwnColours) {
    for (int depth : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        Prepare(image, depth, 3, 2);
        ASSERT_TRUE(ScaleImage(image, 'P', 100));
        ASSERT_EQ(image.Width(), 3);
        ASSERT_EQ(image.Height(), 2);
        ExpectTwentyFourBitWithoutTable(image);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(Bgr(image.ReadPixel(x, y)), Bgr(Tag(x, y))) << "at " << x << "," << y;
        }
    }
}

// The reference model (which the fuzz harness holds every input to) on
// sizes that meet each branch of the procedure: growing and shrinking,
// single rows and columns, each mode letter, a fit either way.
TEST_F(Rescale, GivesTheReferenceModelsSizeAndPixels) {
    struct Case {
        int width, height;
        char mode;
        std::int32_t value;
    };
    const Case cases[] = {{4, 3, 'P', 250}, {7, 5, 'P', 30}, {5, 4, 'W', 9}, {6, 6, 'h', 2},
                          {1, 5, 'W', 4},   {5, 1, 'H', 3},  {9, 4, 'F', 5}, {3, 8, 'f', 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.mode << " " << c.value);
        BitmapImage image;
        Prepare(image, 32, c.width, c.height);
        image.SetPixelsPerMetre(2000, 3000);
        const test::ImageModel before = test::Snapshot(image);
        const test::ReferenceScaleSize size = test::ReferenceNewSize(c.mode, c.width, c.height, c.value);
        ASSERT_EQ(size.kind, test::ReferenceScaleSize::kScaled);
        ASSERT_TRUE(ScaleImage(image, c.mode, c.value));
        const std::optional<test::ImageModel> expected =
            test::ReferenceScaled(before, static_cast<int>(size.width), static_cast<int>(size.height));
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(test::FirstDifference(test::Snapshot(image), *expected), "");
    }
}

TEST_F(Rescale, UnknownModeLeavesTheImageAndReportsOnceToTheSink) {
    SetDiagnosticSink(RecordText);
    for (const char mode : {'X', 'x', '?', ' '}) {
        SCOPED_TRACE(testing::Message() << "mode '" << mode << "'");
        deliveredTexts.clear();
        BitmapImage image;
        PrepareForRefusal(image, 3, 2);
        image.SetPixelsPerMetre(0, 3000);
        test::ImageModel expected = test::Snapshot(image);
        expected.ppmX = BitmapImage::kDefaultPixelsPerMetre;  // the duplicate's read stores the default
        EXPECT_FALSE(ScaleImage(image, mode, 50));
        EXPECT_EQ(test::Snapshot(image), expected);
        ASSERT_EQ(deliveredTexts.size(), 1u);
        EXPECT_EQ(deliveredTexts[0], std::string("Rastrel Error: Unknown rescale mode ") + mode + " requested\n");
    }

    deliveredTexts.clear();
    BitmapImage image;
    Prepare(image, 24, 2, 2);
    EXPECT_TRUE(ScaleImage(image, 'W', 3));
    EXPECT_TRUE(deliveredTexts.empty()) << "an accepted mode reports nothing";
}

TEST_F(Rescale, UnknownModeReportsNothingWhenSwitchedOffOrWithoutSink) {
    SetDiagnosticSink(RecordText);
    DisableDiagnostics();
    BitmapImage image;
    PrepareForRefusal(image, 3, 2);
    const test::ImageModel before = test::Snapshot(image);
    EXPECT_FALSE(ScaleImage(image, 'X', 50));
    EXPECT_EQ(test::Snapshot(image), before);
    EXPECT_TRUE(deliveredTexts.empty());

    // Switched on but without a sink, the component writes nowhere.
    EnableDiagnostics();
    SetDiagnosticSink(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool scaled = ScaleImage(image, 'X', 50);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(scaled);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(deliveredTexts.empty());
}

// Sizes beyond the 32-bit products of "P" or beyond 2^28 pixels are refused
// before anything of the image changes.
TEST_F(Rescale, SizeBeyondTheBoundsIsRefusedAndLeavesTheImage) {
    struct Case {
        int width, height;
        char mode;
        std::int32_t value;
    };
    const Case cases[] = {
        {100, 100, 'P', INT32_MAX},
        {100, 100, 'P', 21474837},  // 100 * value just beyond INT32_MAX
        {100, 100, 'P', INT32_MIN},
        {3, 3, 'p', -1000000000},
        {100, 100, 'W', INT32_MAX},
        {100, 100, 'H', INT32_MAX},
        {100, 100, 'F', INT32_MAX},
        {1, 1, 'W', 16385},  // 16385 x 16385 is just above 2^28
        {1, 1, 'H', 16385},
        {2, 1, 'W', 268435457},
        {1, 300, 'P', 1000000},
    };
    SetDiagnosticSink(RecordText);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " '" << c.mode << "' " << c.value);
        BitmapImage image;
        PrepareForRefusal(image, c.width, c.height);
        const test::ImageModel before = test::Snapshot(image);
        EXPECT_FALSE(ScaleImage(image, c.mode, c.value));
        EXPECT_EQ(test::Snapshot(image), before);
    }
    EXPECT_TRUE(deliveredTexts.empty()) << "a refused size is no unknown mode";
}

TEST_F(Rescale, SizeWithoutMemoryIsRefusedAndLeavesTheImage) {
    struct Case {
        const char* name;
        std::size_t failFrom;
    };
    // The 10x10 image holds 400 bytes of pixels; 20x20 needs 1600.
    const Case cases[] = {
        {"no memory for the new size", 401},
        {"no memory for the duplicate", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        PrepareForRefusal(image, 10, 10);
        const test::ImageModel before = test::Snapshot(image);
        failNothrowFrom = c.failFrom;
        const bool scaled = ScaleImage(image, 'W', 20);
        failNothrowFrom = SIZE_MAX;
        EXPECT_FALSE(scaled);
        EXPECT_EQ(test::Snapshot(image), before);
    }
    BitmapImage image;
    PrepareForRefusal(image, 10, 10);
    EXPECT_TRUE(ScaleImage(image, 'W', 20)) << "with memory the same call succeeds";
}

TEST_F(Rescale, DiagnosticsSwitchStartsOnAndFollowsEnableAndDisable) {
    EXPECT_TRUE(DiagnosticsEnabled());
    DisableDiagnostics();
    EXPECT_FALSE(DiagnosticsEnabled());
    DisableDiagnostics();
    EXPECT_FALSE(DiagnosticsEnabled());
    EnableDiagnostics();
    EXPECT_TRUE(DiagnosticsEnabled());
}

}  // namespace
}  // namespace korvexa
