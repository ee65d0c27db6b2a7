// Fuzz harness: the BMP loader, then a save and a reload of what it loaded.
//
// The input is a whole file. It is written to a scratch file and loaded
// into an image that already holds a picture of its own; the result and
// the image must be exactly what the reference loader gives (refusals
// included: "not BM" leaves the picture, any other refusal leaves one white
// pixel at depth 1). A loaded image is then saved; the file must be byte
// for byte the reference encoding, and loading it back must give exactly
// the pixels that survive a save at that depth (see ExpectedReload).

#include <cstddef>
#include <cstdint>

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
    ExpectSameImage(Snapshot(reloaded), ExpectedReload(model), "reloaded image");
    return 0;
}
