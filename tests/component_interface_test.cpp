// SPDX-License-Identifier: MIT
// Code built on the image component inside the module, as such code calls
// it: every operation the component offers by name, in one short run that
// a picture goes through. Compiling this file is half of the test: an
// operation renamed or dropped breaks the build here. The other tests hold
// each operation to its exact results; this one checks that each does its
// part where the others hand over.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "bmp/utf8_path_api.h"
#include "image/bitmap_image.h"
#include "image/color_quad.h"
#include "image/integer_power.h"
#include "ops/diagnostics.h"
#include "ops/pixel_copy.h"
#include "ops/rescale.h"
#include "support/bmp_builder.h"
#include "support/color_quad_print.h"

namespace korvexa {
namespace {

TEST(ComponentInterface, EveryNamedOperationServesItsCaller) {
    // The image model.
    EXPECT_EQ(IntegerPower(2, 4), 16);
    BitmapImage image;
    EXPECT_EQ(image.ColorDepth(), 24);
    EXPECT_EQ(image.PaletteSize(), IntegerPower(2, 24));
    ASSERT_TRUE(image.SetColorDepth(4));
    ASSERT_TRUE(image.SetDimensions(3, 2));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    ASSERT_TRUE(image.FillGrayPalette());
    EXPECT_EQ(image.PaletteColor(1), (ColorQuad{17, 17, 17, 0}));
    ASSERT_TRUE(image.FillStandardPalette());
    const ColorQuad pink{200, 100, 255, 0};
    ASSERT_TRUE(image.SetPaletteColor(5, pink));
    image.SetResolutionDpi(72, 300);
    EXPECT_EQ(image.HorizontalDpi(), 71);
    EXPECT_EQ(image.VerticalDpi(), 299);

    // Pixels, the nearest table entry, and a row through each codec.
    ASSERT_TRUE(image.WritePixel(0, 0, ColorQuad{190, 110, 250, 0}));
    image.PixelAt(99, -5) = image.PaletteColor(15);  // clamped to (2, 0)
    EXPECT_EQ(image.ReadPixel(2, 0), image.PaletteColor(15));
    EXPECT_EQ(image.NearestPaletteIndex(image.ReadPixel(0, 0)), 5);
    std::uint8_t row[12] = {};
    for (const auto& [depth, encode, decode] :
         {std::tuple{1, &BitmapImage::EncodeRow1, &BitmapImage::DecodeRow1},
          std::tuple{4, &BitmapImage::EncodeRow4, &BitmapImage::DecodeRow4},
          std::tuple{8, &BitmapImage::EncodeRow8, &BitmapImage::DecodeRow8},
          std::tuple{24, &BitmapImage::EncodeRow24, &BitmapImage::DecodeRow24},
          std::tuple{32, &BitmapImage::EncodeRow32, &BitmapImage::DecodeRow32}}) {
        SCOPED_TRACE(depth);
        BitmapImage rows;
        rows.SetColorDepth(depth);
        rows.SetDimensions(3, 2);
        for (int x = 0; x < 3; ++x) rows.WritePixel(x, 1, rows.PaletteColor(x));  // white past a table
        ASSERT_TRUE((rows.*encode)(row, sizeof row, 1));
        ASSERT_TRUE((rows.*decode)(row, sizeof row, 0));
        for (int x = 0; x < 3; ++x) EXPECT_EQ(rows.ReadPixel(x, 0), rows.ReadPixel(x, 1));
    }

    // Files, and the probes that read their headers.
    const test::TempDir dir;
    const std::string path = dir.Path("picture.bmp");
    ASSERT_TRUE(image.SaveToFile(path.c_str()));
    EXPECT_EQ(ReadFileHeaderFrom(path.c_str()).bfOffBits, kHeadersSize + 4 * 16);
    EXPECT_EQ(ReadInfoHeaderFrom(path.c_str()).biWidth, 3);
    EXPECT_EQ(ProbeColorDepth(path.c_str()), 4);
    BitmapImage loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
    EXPECT_EQ(loaded.ReadPixel(0, 0), pink);

    // Byte order, for a record that came from another host.
    FileHeader file = ReadFileHeaderFrom(path.c_str());
    InfoHeader info = ReadInfoHeaderFrom(path.c_str());
    file.SwapByteOrder();
    info.SwapByteOrder();
    EXPECT_EQ(file.bfType, SwapBytes16(kBmpFileType));
    EXPECT_EQ(info.biSize, SwapBytes32(kInfoHeaderSize));

    // Duplication, pixel copies and rescaling.
    BitmapImage copy(loaded);
    EXPECT_EQ(copy.ReadPixel(2, 0), loaded.ReadPixel(2, 0));
    CopyPixel(loaded, 0, 0, copy, 1, 1);
    EXPECT_EQ(copy.ReadPixel(1, 1), pink);
    CopyPixelKeyed(loaded, 0, 0, copy, 2, 1, pink);  // the key colour is not copied
    EXPECT_EQ(copy.ReadPixel(2, 1), loaded.ReadPixel(2, 1));
    CopyPixelBlock(loaded, 0, 2, 0, 0, copy, 0, 1);
    EXPECT_EQ(copy.ReadPixel(2, 1), loaded.ReadPixel(2, 0));
    CopyPixelBlockKeyed(loaded, 1, 1, 1, 1, copy, 0, 0, loaded.ReadPixel(1, 1));
    EXPECT_EQ(copy.ReadPixel(0, 0), loaded.ReadPixel(0, 0));
    EnableDiagnostics();
    EXPECT_TRUE(DiagnosticsEnabled());
    DisableDiagnostics();
    EXPECT_FALSE(DiagnosticsEnabled());
    ASSERT_TRUE(ScaleImage(copy, 'p', 200));
    EXPECT_EQ(copy.Width(), 6);
    EXPECT_EQ(copy.Height(), 4);
}

}  // namespace
}  // namespace korvexa
