// SPDX-License-Identifier: MIT
// Fuzz harness: the BMP loader, then a save and a reload of what it loaded.
//
// The input is a whole file, read from memory through a MemorySource into
// an image that already holds a picture of its own; the load result (status,
// the value it names, the signature of a file that is not a BMP file) and
// the image must be exactly what the reference loader gives (refusals
// included: "not BM" leaves the picture, any other refusal leaves one white
// pixel at depth 1). A loaded image is then saved into a MemorySink; the
// bytes must be the reference encoding, and loading them back must give
// exactly the pixels that survive a save at that depth (see
// ExpectedReload). The row codecs on bands of one row, and BitmapImage's
// one-row codecs where the depth has them, are held to the same rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bmp/loader.h"
#include "bmp/row_codecs.h"
#include "bmp/saver.h"
#include "image/bitmap_image.h"
#include "image/palette_match.h"
#include "platform/byte_streams.h"
#include "support/fuzz_bounds.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"

using namespace korvexa;
using namespace korvexa::fuzz;
using namespace korvexa::test;

namespace {

// An image that is not what a fresh one holds, so that a refusal which
// should leave it alone can be told from one that resets it.
void GiveOwnPicture(BitmapImage& image) {
    image.SetColorDepth(8);
    image.SetDimensions(3, 2);
    image.WritePixel(1, 1, ColorQuad{1, 2, 3, 4});
    image.SetPaletteColor(7, ColorQuad{9, 8, 7, 6});
    image.SetPixelsPerMetre(1234, -5);
}

// The row codecs on bands of one row, in the order opposite to the
// saver's and the loader's: each row they encode into a cleared buffer is
// that row of the saved file, and decoding the file's rows into a fresh
// image of the same depth and table gives the reloaded pixels. The top
// kCodecRows rows are checked: what a codec does depends on the width, the
// depth and the table, and each band costs a table set-up (a palette
// matcher), which on tall images would take most of a run's time.
constexpr int kCodecRows = 8;

// BitmapImage's one-row encoder and decoder of a depth: none at 2 and 16
// bits.
struct RowMembers {
    bool (BitmapImage::*encode)(std::uint8_t*, std::int32_t, int) const;
    bool (BitmapImage::*decode)(const std::uint8_t*, std::int32_t, int);
};
std::optional<RowMembers> RowMembersOf(int depth) {
    switch (depth) {
        case 1: return RowMembers{&BitmapImage::EncodeRow1, &BitmapImage::DecodeRow1};
        case 4: return RowMembers{&BitmapImage::EncodeRow4, &BitmapImage::DecodeRow4};
        case 8: return RowMembers{&BitmapImage::EncodeRow8, &BitmapImage::DecodeRow8};
        case 24: return RowMembers{&BitmapImage::EncodeRow24, &BitmapImage::DecodeRow24};
        case 32: return RowMembers{&BitmapImage::EncodeRow32, &BitmapImage::DecodeRow32};
        default: return std::nullopt;
    }
}

void CheckOneRowBands(const BitmapImage& image, const ImageModel& model, const Bytes& file,
                      const ImageModel& expectedReload) {
    const auto rowSize = static_cast<std::size_t>(RowSize(model.width, model.depth));
    const std::size_t offBits = file.size() - rowSize * static_cast<std::size_t>(model.height);

    // The decoded rows go into an image of their own size.
    const int rows = std::min(model.height, kCodecRows);
    BitmapImage decoded;
    decoded.SetColorDepth(model.depth);
    FUZZ_CHECK(decoded.SetDimensions(model.width, rows), "no room for a second %d x %d image", model.width, rows);
    for (std::size_t i = 0; i < model.table.size(); ++i) decoded.SetPaletteColor(static_cast<int>(i), model.table[i]);
    const StoredPixelFormat format{model.depth, decoded.Palette(), BitFieldMasks(kSaveRedMask, kSaveGreenMask,
                                                                                   kSaveBlueMask)};
    PaletteMatcher matcher(image.Palette());
    const std::optional<RowMembers> members = RowMembersOf(model.depth);
    BitmapImage decodedByMember;
    decodedByMember.SetColorDepth(model.depth);
    FUZZ_CHECK(decodedByMember.SetDimensions(model.width, rows), "no room for a third %d x %d image", model.width,
               rows);
    for (std::size_t i = 0; i < model.table.size(); ++i) {
        decodedByMember.SetPaletteColor(static_cast<int>(i), model.table[i]);
    }

    Bytes row(rowSize), byMember(rowSize);
    const auto size = static_cast<std::int32_t>(rowSize);
    for (int y = 0; y < rows; ++y) {
        const int storedIndex = model.topDown ? y : model.height - 1 - y;
        const auto stored = std::span(file).subspan(offBits + rowSize * static_cast<std::size_t>(storedIndex), rowSize);
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        EncodeBand(image, model.depth, matcher, row.data(), rowSize, BandRows{y, 1, 1});
        FUZZ_EXPECT_SAME(row, stored, "a row encoded as a band of one");
        DecodeBand(decoded, format, stored.data(), rowSize, BandRows{y, 1, 1});
        if (!members) continue;
        std::fill(byMember.begin(), byMember.end(), std::uint8_t{0});
        FUZZ_CHECK((image.*members->encode)(byMember.data(), size, y), "a one-row encoder refused row %d", y);
        FUZZ_EXPECT_SAME(byMember, stored, "a row encoded by the image's one-row encoder");
        FUZZ_CHECK((decodedByMember.*members->decode)(stored.data(), size, y), "a one-row decoder refused row %d", y);
    }
    if (members) {
        FUZZ_EXPECT_SAME(Snapshot(decodedByMember), Snapshot(decoded), "rows decoded by the one-row decoders");
    }
    ImageModel expected = Snapshot(decoded);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < model.width; ++x) expected.At(x, y) = expectedReload.At(x, y);
    }
    FUZZ_EXPECT_SAME(Snapshot(decoded), expected, "rows decoded as bands of one");
}

// The load result must be the one the model expects, field by field.

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (TooLargeToFuzz(bytes)) return 0;

    BitmapImage image;
    GiveOwnPicture(image);
    const ReferenceLoadResult expected = ReferenceLoad(bytes, Snapshot(image));
    platform::MemorySource source(bytes);
    const LoadResult result = LoadBmp(source, image);
    ExpectSameResult(result, expected.result, "LoadBmp");
    const ImageModel model = Snapshot(image);
    FUZZ_EXPECT_SAME(model, expected.image, "loaded image");
    if (!result.Loaded()) return 0;

    platform::MemorySink sink;
    FUZZ_CHECK(SaveBmp(image, sink), "SaveBmp failed for a %d x %d image at depth %d", model.width, model.height,
               model.depth);
    FUZZ_EXPECT_SAME(Snapshot(image), model, "image after saving");
    const Bytes& file = sink.Bytes();
    FUZZ_EXPECT_SAME(file, ReferenceEncode(model), "saved file");

    BitmapImage reloaded;
    platform::MemorySource savedSource(file);
    ExpectSameResult(LoadBmp(savedSource, reloaded), ExpectedResult{}, "reloading the saved file");
    const ImageModel expectedReload = ExpectedReload(model);
    FUZZ_EXPECT_SAME(Snapshot(reloaded), expectedReload, "reloaded image");
    // 32-bit rows under alpha masks are words, which the writer makes of
    // the codecs' canonical rows.
    if (model.alphaMasks[3] == 0) CheckOneRowBands(image, model, file, expectedReload);
    return 0;
}
