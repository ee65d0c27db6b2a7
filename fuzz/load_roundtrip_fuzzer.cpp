// Fuzz harness: the BMP loader, then a save and a reload of what it loaded.
//
// The input is a whole file. It is written to a scratch file and loaded
// into an image that already holds a picture of its own; the result and
// the image must be exactly what the reference loader gives (refusals
// included: "not BM" leaves the picture, any other refusal leaves one white
// pixel at depth 1). A loaded image is then saved; the file must be byte
// for byte the reference encoding, and loading it back must give exactly
// the pixels that survive a save at that depth (see ExpectedReload). The
// public single-row codecs are held to the same rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/probes.h"
#include "image/bitmap_image.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"
#include "support/scratch_files.h"

using namespace korvexa;
using namespace korvexa::fuzz;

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

using Encoder = bool (BitmapImage::*)(std::span<std::uint8_t>, int) const;
using Decoder = bool (BitmapImage::*)(std::span<const std::uint8_t>, int);

// The single-row codecs of depths 1, 4, 8, 24 and 32, which the loader and
// the saver no longer call: each row they encode into a cleared buffer is
// that row of the saved file; decoding the file's rows into a fresh image
// of the same depth and table gives the reloaded pixels; a buffer one byte
// short of the row's pixels is refused and left as it was.
void CheckSingleRowCodecs(const BitmapImage& image, const ImageModel& model, const Bytes& file,
                          const ImageModel& expectedReload) {
    struct Codecs {
        Encoder encode;
        Decoder decode;
    };
    const Codecs codecs = model.depth == 32   ? Codecs{&BitmapImage::EncodeRow32, &BitmapImage::DecodeRow32}
                          : model.depth == 24 ? Codecs{&BitmapImage::EncodeRow24, &BitmapImage::DecodeRow24}
                          : model.depth == 8  ? Codecs{&BitmapImage::EncodeRow8, &BitmapImage::DecodeRow8}
                          : model.depth == 4  ? Codecs{&BitmapImage::EncodeRow4, &BitmapImage::DecodeRow4}
                                              : Codecs{&BitmapImage::EncodeRow1, &BitmapImage::DecodeRow1};
    const Encoder encode = codecs.encode;
    const Decoder decode = codecs.decode;
    const auto rowSize = static_cast<std::size_t>(RowSize(model.width, model.depth));
    const auto pixelBytes = (static_cast<std::size_t>(model.width) * static_cast<std::size_t>(model.depth) + 7) / 8;
    const std::size_t offBits = file.size() - rowSize * static_cast<std::size_t>(model.height);

    BitmapImage decoded;
    decoded.SetColorDepth(model.depth);
    FUZZ_CHECK(decoded.SetDimensions(model.width, model.height), "no room for a second %d x %d image", model.width,
               model.height);
    for (std::size_t i = 0; i < model.table.size(); ++i) decoded.SetPaletteColor(static_cast<int>(i), model.table[i]);
    const ImageModel fresh = Snapshot(decoded);

    Bytes row(rowSize), shortRow(pixelBytes - 1, 0x5A);
    for (int y = 0; y < model.height; ++y) {
        const auto stored = std::span(file).subspan(offBits + rowSize * static_cast<std::size_t>(model.height - 1 - y),
                                                    rowSize);
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        FUZZ_CHECK((image.*encode)(row, y), "the encoder of depth %d refused row %d", model.depth, y);
        ExpectSameBytes(row, stored, "a row from the single-row encoder");
        FUZZ_CHECK(!(image.*encode)(shortRow, y) && std::all_of(shortRow.begin(), shortRow.end(),
                                                                 [](std::uint8_t b) { return b == 0x5A; }),
                   "the encoder of depth %d took a buffer of %zu bytes for %zu", model.depth, shortRow.size(),
                   pixelBytes);
        FUZZ_CHECK(!(decoded.*decode)(stored.first(pixelBytes - 1), y),
                   "the decoder of depth %d took %zu bytes for %zu", model.depth, pixelBytes - 1, pixelBytes);
        if (y == 0) ExpectSameImage(Snapshot(decoded), fresh, "image after a refused row");
        FUZZ_CHECK((decoded.*decode)(stored, y), "the decoder of depth %d refused row %d", model.depth, y);
    }
    ImageModel expected = expectedReload;
    expected.ppmX = fresh.ppmX;
    expected.ppmY = fresh.ppmY;
    ExpectSameImage(Snapshot(decoded), expected, "image from the single-row decoder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string input = ScratchPath("input.bmp");
    WriteBytes(input, bytes);
    if (TooLargeToFuzz(ReadInfoHeaderFrom(input.c_str()))) return 0;

    BitmapImage image;
    GiveOwnPicture(image);
    const ReferenceLoadResult expected = ReferenceLoad(bytes, Snapshot(image));
    const bool loaded = image.LoadFromFile(input.c_str());
    FUZZ_CHECK(loaded == (expected.outcome == LoadOutcome::kLoaded), "LoadFromFile gave %d, the reference outcome %d",
               loaded, static_cast<int>(expected.outcome));
    const ImageModel model = Snapshot(image);
    ExpectSameImage(model, expected.image, "loaded image");
    if (!loaded) return 0;

    const std::string saved = ScratchPath("saved.bmp");
    FUZZ_CHECK(image.SaveToFile(saved.c_str()), "SaveToFile failed for a %d x %d image at depth %d", model.width,
               model.height, model.depth);
    ExpectSameImage(Snapshot(image), model, "image after saving");
    const auto file = ReadBytes(saved);
    FUZZ_CHECK(file.has_value(), "the saved file %s cannot be read", saved.c_str());
    ExpectSameBytes(*file, ReferenceEncode(model), "saved file");

    BitmapImage reloaded;
    FUZZ_CHECK(reloaded.LoadFromFile(saved.c_str()), "the saved file does not load again");
    const ImageModel expectedReload = ExpectedReload(model);
    ExpectSameImage(Snapshot(reloaded), expectedReload, "reloaded image");
    if (model.depth != 16) CheckSingleRowCodecs(image, model, *file, expectedReload);
    return 0;
}
