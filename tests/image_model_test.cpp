// SPDX-License-Identifier: MIT
// The in-memory image: defaults, size and depth changes and their refusals,
// colour tables, coordinate clamping, pixel access and resolution figures.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "image/bitmap_image.h"
#include "image/color_quad.h"
#include "image/integer_power.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif
#include "support/color_quad_print.h"
#include "support/emulator.h"
#include "support/reference_bmp.h"

// Small pixel stores are taken with the nothrow form of operator new, so a
// size change that memory cannot serve is refused rather than thrown. This
// replacement lets a test refuse requests and see which sizes were asked
// for. Stores of several MiB are mapped from the kernel directly, out of
// its sight; the tests for those run in a child process instead.
namespace {

struct NothrowAllocationWatch {
    bool active = false;
    std::size_t limit = 0;         // requests above this many bytes are refused
    std::size_t largestRefused = 0;
    int refusals = 0;
};

NothrowAllocationWatch nothrowWatch;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (nothrowWatch.active && size > nothrowWatch.limit) {
        ++nothrowWatch.refusals;
        if (size > nothrowWatch.largestRefused) nothrowWatch.largestRefused = size;
        return nullptr;
    }
    // As the library's own version does: the throwing form, so that the
    // ordinary operator delete releases the block.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace korvexa {
namespace {

// While alive, nothrow allocations above limit bytes fail.
class NothrowAllocationLimit {
public:
    explicit NothrowAllocationLimit(std::size_t limit) { nothrowWatch = {true, limit, 0, 0}; }
    ~NothrowAllocationLimit() { nothrowWatch = {}; }
    NothrowAllocationLimit(const NothrowAllocationLimit&) = delete;
    NothrowAllocationLimit& operator=(const NothrowAllocationLimit&) = delete;

    int Refusals() const { return nothrowWatch.refusals; }
    std::size_t LargestRefused() const { return nothrowWatch.largestRefused; }
};

constexpr ColorQuad kBlack{0, 0, 0, 0};
constexpr ColorQuad kMarker{11, 22, 33, 44};
constexpr std::array<int, 7> kAllDepths{1, 2, 4, 8, 16, 24, 32};

ColorQuad Bgr(int blue, int green, int red) {
    return ColorQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                     static_cast<std::uint8_t>(red), 0};
}

// A colour that differs for every (x, y) of a small image, Reserved included.
ColorQuad DistinctColour(int x, int y) {
    return ColorQuad{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y),
                     static_cast<std::uint8_t>(30 + x + 8 * y), static_cast<std::uint8_t>(40 + y)};
}

void PaintDistinct(BitmapImage& image) {
    for (int x = 0; x < image.Width(); ++x) {
        for (int y = 0; y < image.Height(); ++y) image.PixelAt(x, y) = DistinctColour(x, y);
    }
}

std::vector<ColorQuad> PaletteOf(const BitmapImage& image) {
    std::vector<ColorQuad> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(image.PaletteColor(i));
    return palette;
}

// Everything observable about an image without changing it: the shared
// snapshot, and what PaletteColor answers for each of the 256 indices a
// table can have (white past the table).
struct ImageState {
    test::ImageModel image;
    std::vector<ColorQuad> palette;
    bool operator==(const ImageState&) const = default;
};

void PrintTo(const ImageState& state, std::ostream* out) { test::PrintTo(state.image, out); }

ImageState StateOf(const BitmapImage& image) { return {test::Snapshot(image), PaletteOf(image)}; }

// Makes image 3 x 2 at depth 8 with painted pixels, one changed colour-table
// entry and a set resolution: every part that a change must keep is set.
void Mark(BitmapImage& image) {
    EXPECT_TRUE(image.SetColorDepth(8));
    EXPECT_TRUE(image.SetDimensions(3, 2));
    PaintDistinct(image);
    EXPECT_TRUE(image.SetPaletteColor(37, kMarker));
    image.SetPixelsPerMetre(2834, 11811);
}

// The standard colour tables as documented: the fixed 1-, 2- and 4-bit
// tables (the 2-bit one black, white and the 4-bit table's two grays), and
// at 8 bits the formula with twenty fixed entries written over it.
std::vector<ColorQuad> DocumentedStandardTable(int depth) {
    switch (depth) {
        case 1:
            return {kBlack, Bgr(255, 255, 255)};
        case 2:
            return {kBlack, Bgr(128, 128, 128), Bgr(192, 192, 192), Bgr(255, 255, 255)};
        case 4:
            return {Bgr(0, 0, 0),       Bgr(0, 0, 128),   Bgr(0, 128, 0),   Bgr(0, 128, 128),
                    Bgr(128, 0, 0),     Bgr(128, 0, 128), Bgr(128, 128, 0), Bgr(128, 128, 128),
                    Bgr(192, 192, 192), Bgr(0, 0, 255),   Bgr(0, 255, 0),   Bgr(0, 255, 255),
                    Bgr(255, 0, 0),     Bgr(255, 0, 255), Bgr(255, 255, 0), Bgr(255, 255, 255)};
        case 8: {
            std::vector<ColorQuad> table;
            for (int i = 0; i < 256; ++i) table.push_back(Bgr(64 * (i / 64), 32 * ((i / 8) % 8), 32 * (i % 8)));
            const std::pair<int, ColorQuad> fixed[] = {
                {0, Bgr(0, 0, 0)},         {1, Bgr(0, 0, 128)},       {2, Bgr(0, 128, 0)},
                {3, Bgr(0, 128, 128)},     {4, Bgr(128, 0, 0)},       {5, Bgr(128, 0, 128)},
                {6, Bgr(128, 128, 0)},     {7, Bgr(192, 192, 192)},   {8, Bgr(192, 220, 192)},
                {9, Bgr(240, 202, 166)},   {246, Bgr(240, 251, 255)}, {247, Bgr(164, 160, 160)},
                {248, Bgr(128, 128, 128)}, {249, Bgr(0, 0, 255)},     {250, Bgr(0, 255, 0)},
                {251, Bgr(0, 255, 255)},   {252, Bgr(255, 0, 0)},     {253, Bgr(255, 0, 255)},
                {254, Bgr(255, 255, 0)},   {255, Bgr(255, 255, 255)},
            };
            for (const auto& [index, colour] : fixed) table[static_cast<std::size_t>(index)] = colour;
            return table;
        }
        default:
            return {};
    }
}

void ExpectTable(const BitmapImage& image, const std::vector<ColorQuad>& expected) {
    ASSERT_EQ(static_cast<std::size_t>(image.PaletteSize()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(image.PaletteColor(static_cast<int>(i)), expected[i]);
    }
}

TEST(ImageModel, DefaultImage) {
    BitmapImage image;
    EXPECT_EQ(image.ColorDepth(), 24);
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.PaletteSize(), 16777216);
    EXPECT_EQ(image.PaletteColor(0), kWhite);
    EXPECT_FALSE(image.SetPaletteColor(0, kMarker));
    EXPECT_EQ(image.HorizontalPixelsPerMetre(), 0);
    EXPECT_EQ(image.VerticalPixelsPerMetre(), 0);

    // Reading a direction gives it the default 3780 and leaves the other unset.
    EXPECT_EQ(image.HorizontalDpi(), 96);
    EXPECT_EQ(image.HorizontalPixelsPerMetre(), 3780);
    EXPECT_EQ(image.VerticalPixelsPerMetre(), 0);
    EXPECT_EQ(image.VerticalDpi(), 96);
    EXPECT_EQ(image.VerticalPixelsPerMetre(), 3780);
}

TEST(ImageModel, PaletteSizeByDepth) {
    const std::pair<int, int> cases[] = {{1, 2},         {2, 4},          {4, 16},        {8, 256},
                                         {16, 65536}, {24, 16777216}, {32, 16777216}};
    BitmapImage image;
    for (const auto& [depth, size] : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        ASSERT_TRUE(image.SetColorDepth(depth));
        EXPECT_EQ(image.PaletteSize(), size);
    }
}

TEST(ImageModel, PixelAtAndReadPixelClampToTheNearestEdge) {
    struct Case {
        int x, y, expectedX, expectedY;
    };
    const Case cases[] = {
        {0, 0, 0, 0},   {2, 1, 2, 1},    {1, 0, 1, 0},     {3, 2, 2, 1},
        {100, 100, 2, 1}, {-1, -1, 0, 0}, {5, -7, 2, 0},    {-9, 9, 0, 1},
        {3, 0, 2, 0},   {0, 2, 0, 1},    {INT_MIN, INT_MAX, 0, 1}, {INT_MAX, INT_MIN, 2, 0},
    };
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    PaintDistinct(image);
    const BitmapImage& constImage = image;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const ColorQuad* stored = &image.Column(c.expectedX)[static_cast<std::size_t>(c.expectedY)];
        EXPECT_EQ(&image.PixelAt(c.x, c.y), stored);
        EXPECT_EQ(&constImage.PixelAt(c.x, c.y), stored);
        EXPECT_EQ(image.ReadPixel(c.x, c.y), DistinctColour(c.expectedX, c.expectedY));
    }
}

TEST(ImageModel, PixelAtGivesAWritableReference) {
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    image.PixelAt(7, -3) = kMarker;  // clamps to (2, 0)
    EXPECT_EQ(image.ReadPixel(2, 0), kMarker);
    EXPECT_EQ(image.ReadPixel(1, 0), kWhite);
    EXPECT_EQ(image.ReadPixel(2, 1), kWhite);
}

TEST(ImageModel, WritePixelStoresAllFourBytesInside) {
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(3, 2));
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            const ColorQuad colour{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200,
                                   static_cast<std::uint8_t>(250 - x - y)};
            EXPECT_TRUE(image.WritePixel(x, y, colour));
            EXPECT_EQ(image.ReadPixel(x, y), colour);
        }
    }
}

TEST(ImageModel, WritePixelOutsideWritesNothing) {
    const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {3, 2},
                                           {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, INT_MIN}};
    BitmapImage image;
    Mark(image);
    const ImageState before = StateOf(image);
    for (const auto& [x, y] : outside) {
        SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
        EXPECT_FALSE(image.WritePixel(x, y, kMarker));
        EXPECT_EQ(StateOf(image), before);
    }
}

TEST(ImageModel, ColumnIsTheStoredColumnTopRowFirst) {
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(4, 3));
    PaintDistinct(image);
    const BitmapImage& constImage = image;
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(testing::Message() << "column " << x);
        const std::span<ColorQuad> column = image.Column(x);
        const std::span<const ColorQuad> constColumn = constImage.Column(x);
        ASSERT_EQ(column.size(), 3u);
        ASSERT_EQ(constColumn.size(), 3u);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(&column[static_cast<std::size_t>(y)], &image.PixelAt(x, y));
            EXPECT_EQ(&constColumn[static_cast<std::size_t>(y)], &image.PixelAt(x, y));
            EXPECT_EQ(column[static_cast<std::size_t>(y)], DistinctColour(x, y));
        }
    }
    // Writing through a column is writing the pixel.
    image.Column(1)[2] = kMarker;
    EXPECT_EQ(image.ReadPixel(1, 2), kMarker);
}

TEST(ImageModel, SetDimensionsGivesWhitePixelsAndKeepsTheRest) {
    const std::pair<int, int> sizes[] = {{3, 2}, {5, 4}, {1, 1}, {1, 7}, {7, 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        BitmapImage image;
        Mark(image);  // 3 x 2, so the first case keeps the size
        const ImageState before = StateOf(image);
        ASSERT_TRUE(image.SetDimensions(width, height));
        EXPECT_EQ(image.Width(), width);
        EXPECT_EQ(image.Height(), height);
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) EXPECT_EQ(image.ReadPixel(x, y), kWhite) << x << ", " << y;
        }
        EXPECT_EQ(image.ColorDepth(), before.image.depth);
        EXPECT_EQ(PaletteOf(image), before.palette);
        EXPECT_EQ(image.HorizontalPixelsPerMetre(), before.image.ppmX);
        EXPECT_EQ(image.VerticalPixelsPerMetre(), before.image.ppmY);
    }
}

TEST(ImageModel, SetDimensionsRefusalsLeaveTheImageAsItWas) {
    // No request may reach memory for these: sides below 1, or more than
    // 2^28 pixels (products that overflow 32 bits included).
    const std::pair<int, int> refused[] = {
        {0, 5}, {5, 0}, {-1, 3}, {3, -1}, {0, 0}, {INT_MIN, INT_MIN},
        {16385, 16384}, {16384, 16385}, {(1 << 28) + 1, 1}, {1, (1 << 28) + 1},
        {65536, 65536}, {INT_MAX, INT_MAX}, {INT_MAX, 1},
    };
    for (const auto& [width, height] : refused) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        BitmapImage image;
        Mark(image);
        const ImageState before = StateOf(image);
        // Anything above a small block would mean the size got past the
        // checks; it is refused here so that the test never takes it.
        NothrowAllocationLimit limit(1 << 20);
        EXPECT_FALSE(image.SetDimensions(width, height));
        EXPECT_EQ(limit.Refusals(), 0) << "a block of " << limit.LargestRefused() << " bytes was asked for";
        EXPECT_EQ(StateOf(image), before);
    }
}

#ifndef _WIN32  // a gigabyte in a forked child, and an address-space limit
TEST(ImageModel, SetDimensionsAdmitsExactly2To28Pixels) {
    // 2^28 pixels (1 GiB) pass the size check: with the memory at hand the
    // image takes them, all white; with the address space limited, the
    // allocation is refused and nothing changes. Both run in a child
    // process, so the gigabyte never stays with the test program.
    const std::pair<int, int> largest[] = {{16384, 16384}, {1 << 28, 1}, {1, 1 << 28}};
    for (const auto& [width, height] : largest) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_EQ(test::RunInChild([&]() -> int {
                      BitmapImage image;
                      return !(image.SetDimensions(width, height) && image.Width() == width &&
                             image.Height() == height && image.ReadPixel(width - 1, height - 1) == kWhite);
                  }),
                  0);
        if (test::UnderEmulator()) continue;
        EXPECT_EQ(test::RunInChild([&]() -> int {
                      BitmapImage image;
                      Mark(image);
                      const ImageState before = StateOf(image);
                      // Room for 512 MiB more than the process maps now
                      // (a sanitizer's shadow reservations included).
                      const rlim_t room = test::AddressSpaceInUse() + (rlim_t{512} << 20);
                      const rlimit limit{room, room};
                      if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
                      return !(!image.SetDimensions(width, height) && StateOf(image) == before);
                  }),
                  0);
    }
    if (test::UnderEmulator()) {
        GTEST_SKIP() << "the sizes were admitted; their refusal under an address-space limit is not checked: the "
                        "emulator (" KORVEXA_EMULATOR ") reserves the guest's address space up front, which an "
                        "RLIMIT_AS does not bound";
    }
}
#endif

TEST(ImageModel, SetDimensionsThatCannotBeAllocatedKeepsTheOldPixels) {
    // The new block is taken before the old one goes: a refused block
    // leaves size and pixels intact, even for a one-pixel image.
    const std::pair<int, int> sizes[] = {{3, 2}, {4, 4}, {1, 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        BitmapImage image;
        Mark(image);
        const ImageState before = StateOf(image);
        {
            NothrowAllocationLimit limit(0);
            EXPECT_FALSE(image.SetDimensions(width, height));
            EXPECT_EQ(limit.Refusals(), 1);
        }
        EXPECT_EQ(StateOf(image), before);
        // With memory back, the same size is accepted.
        EXPECT_TRUE(image.SetDimensions(width, height));
        EXPECT_EQ(image.ReadPixel(0, 0), kWhite);
    }
}

TEST(ImageModel, SetColorDepthRefusesOtherDepths) {
    const int refused[] = {0, 3, 7, 9, 12, 15, 31, 33, 48, 64, -1, -8, INT_MIN, INT_MAX};
    for (const int depth : refused) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        Mark(image);
        const ImageState before = StateOf(image);
        EXPECT_FALSE(image.SetColorDepth(depth));
        EXPECT_EQ(StateOf(image), before);
        EXPECT_EQ(image.PaletteColor(37), kMarker);
    }
}

TEST(ImageModel, SetColorDepthReplacesTheTableAndKeepsThePixels) {
    // From an 8-bit image whose table was changed, to every depth, the same
    // one included.
    for (const int depth : kAllDepths) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        Mark(image);
        const ImageState before = StateOf(image);
        ASSERT_TRUE(image.SetColorDepth(depth));
        EXPECT_EQ(image.ColorDepth(), depth);
        const ImageState after = StateOf(image);
        EXPECT_EQ(after.image.width, before.image.width);
        EXPECT_EQ(after.image.height, before.image.height);
        EXPECT_EQ(after.image.pixels, before.image.pixels);
        EXPECT_EQ(after.image.ppmX, before.image.ppmX);
        EXPECT_EQ(after.image.ppmY, before.image.ppmY);
        if (depth <= 8) {
            ExpectTable(image, DocumentedStandardTable(depth));
        } else {
            // No table: every index reads white and none can be set.
            for (const int index : {0, 1, 37, 255, 256, 65535}) {
                EXPECT_EQ(image.PaletteColor(index), kWhite) << "index " << index;
                EXPECT_FALSE(image.SetPaletteColor(index, kMarker)) << "index " << index;
            }
        }
    }
}

// The stored form stays with the image through depth changes, except that
// alpha masks, a form of 32-bit pixels, go with any other depth.
TEST(ImageModel, SetColorDepthKeepsTheOrientationAndDropsAlphaMasksAwayFrom32Bits) {
    StoredForm form;
    form.topDown = true;
    form.alphaMasks = ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    for (const int depth : kAllDepths) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(32));
        image.SetForm(form);
        ASSERT_TRUE(image.SetColorDepth(depth));
        EXPECT_TRUE(image.Form().topDown);
        EXPECT_EQ(image.Form().HasAlphaMasks(), depth == 32);
    }
}

TEST(ImageModel, PaletteEntriesAreBoundedByTheDepth) {
    struct Case {
        int depth, index;
        bool stored;
    };
    const Case cases[] = {
        {1, 0, true},   {1, 1, true},    {1, 2, false},   {1, -1, false},
        {2, 3, true},   {2, 4, false},
        {4, 0, true},   {4, 15, true},   {4, 16, false},  {4, -1, false},
        {8, 0, true},   {8, 255, true},  {8, 256, false}, {8, -1, false},
        {8, INT_MAX, false}, {8, INT_MIN, false},
        {16, 0, false}, {24, 0, false},  {32, 0, false},  {32, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", index " << c.index);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        const std::vector<ColorQuad> before = PaletteOf(image);
        EXPECT_EQ(image.SetPaletteColor(c.index, kMarker), c.stored);
        std::vector<ColorQuad> expected = before;
        if (c.stored) {
            EXPECT_EQ(image.PaletteColor(c.index), kMarker);  // Reserved kept as given
            expected[static_cast<std::size_t>(c.index)] = kMarker;
        } else {
            EXPECT_EQ(image.PaletteColor(c.index), kWhite);
        }
        EXPECT_EQ(PaletteOf(image), expected);
    }
}

TEST(ImageModel, StandardTables) {
    for (const int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
        ExpectTable(image, DocumentedStandardTable(depth));
        // Filling again restores the table after a change.
        ASSERT_TRUE(image.SetPaletteColor(1, kMarker));
        EXPECT_TRUE(image.FillStandardPalette());
        ExpectTable(image, DocumentedStandardTable(depth));
    }
}

TEST(ImageModel, StandardTableFiguresAt4And8Bits) {
    struct Case {
        int depth, index;
        ColorQuad colour;
    };
    // Entries 7 and 8 differ between the two tables; 10 and 245 come from
    // the 8-bit formula.
    const Case cases[] = {
        {4, 7, Bgr(128, 128, 128)}, {4, 8, Bgr(192, 192, 192)}, {8, 7, Bgr(192, 192, 192)},
        {8, 8, Bgr(192, 220, 192)}, {8, 10, Bgr(0, 32, 64)},     {8, 245, Bgr(192, 192, 160)},
        {8, 9, Bgr(240, 202, 166)}, {8, 246, Bgr(240, 251, 255)}, {8, 247, Bgr(164, 160, 160)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", index " << c.index);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(c.depth));
        EXPECT_EQ(image.PaletteColor(c.index), c.colour);
    }
}

TEST(ImageModel, GrayTables) {
    std::vector<int> levels4;
    for (int v = 0; v <= 255; v += 17) levels4.push_back(v);  // 0, 17, 34, ..., 255
    std::vector<int> levels8;
    for (int v = 0; v <= 255; ++v) levels8.push_back(v);
    const std::pair<int, std::vector<int>> cases[] = {
        {1, {0, 255}}, {2, {0, 85, 170, 255}}, {4, levels4}, {8, levels8}};
    for (const auto& [depth, levels] : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        ASSERT_TRUE(image.SetColorDepth(depth));
        EXPECT_TRUE(image.FillGrayPalette());
        std::vector<ColorQuad> expected;
        for (const int v : levels) expected.push_back(Bgr(v, v, v));
        ExpectTable(image, expected);
    }
}

TEST(ImageModel, TableFillsAreRefusedWithoutATable) {
    for (const int depth : {16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BitmapImage image;
        Mark(image);
        ASSERT_TRUE(image.SetColorDepth(depth));
        const ImageState before = StateOf(image);
        EXPECT_FALSE(image.FillStandardPalette());
        EXPECT_FALSE(image.FillGrayPalette());
        EXPECT_EQ(StateOf(image), before);
    }
}

TEST(ImageModel, ResolutionFigures) {
    struct Case {
        int horizontalDpi, verticalDpi;
        std::int32_t storedHorizontal, storedVertical;  // pixels per metre
        int readHorizontal, readVertical;               // dots per inch
        std::int32_t finalHorizontal, finalVertical;    // pixels per metre after reading
    };
    const Case cases[] = {
        {72, 300, 2834, 11811, 71, 299, 2834, 11811},
        {96, 96, 3779, 3779, 95, 95, 3779, 3779},
        {1, 1, 39, 39, 0, 0, 39, 39},
        {0, 0, 0, 0, 96, 96, 3780, 3780},
        {0, 300, 0, 11811, 96, 299, 3780, 11811},
        {-72, -1, -2834, -39, -71, 0, -2834, -39},
        // The largest magnitudes that fit, and the first ones that saturate.
        {54546084, -54546084, 2147483622, -2147483622, 54546083, -54546083, 2147483622, -2147483622},
        {54546085, -54546085, INT32_MAX, INT32_MIN, 54546084, -54546084, INT32_MAX, INT32_MIN},
        {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 54546084, -54546084, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SetResolutionDpi(" << c.horizontalDpi << ", " << c.verticalDpi << ")");
        BitmapImage image;
        image.SetResolutionDpi(c.horizontalDpi, c.verticalDpi);
        EXPECT_EQ(image.HorizontalPixelsPerMetre(), c.storedHorizontal);
        EXPECT_EQ(image.VerticalPixelsPerMetre(), c.storedVertical);
        EXPECT_EQ(image.HorizontalDpi(), c.readHorizontal);
        EXPECT_EQ(image.VerticalDpi(), c.readVertical);
        EXPECT_EQ(image.HorizontalPixelsPerMetre(), c.finalHorizontal);
        EXPECT_EQ(image.VerticalPixelsPerMetre(), c.finalVertical);
    }
}

TEST(ImageModel, IntegerPowerWrapsIn32Bits) {
    struct Case {
        std::int32_t base, exponent, result;
    };
    const Case cases[] = {
        {2, 0, 1},           {3, -2, 1},          {0, 0, 1},           {2, INT32_MIN, 1},
        {0, 5, 0},           {-2, 3, -8},         {2, 1, 2},           {2, 24, 16777216},
        {2, 30, 1 << 30},    {2, 31, INT32_MIN},  {2, 32, 0},          {2, 100, 0},
        {-2, 31, INT32_MIN}, {-1, INT32_MAX, -1}, {-1, 2, 1},          {10, 9, 1000000000},
        {10, 10, 1410065408}, {3, 20, -808182895}, {7, 13, -1895237401}, {-3, 21, -1870418611},
        {INT32_MIN, 2, 0},   {INT32_MAX, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IntegerPower(" << c.base << ", " << c.exponent << ")");
        EXPECT_EQ(IntegerPower(c.base, c.exponent), c.result);
    }
}

}  // namespace
}  // namespace korvexa
