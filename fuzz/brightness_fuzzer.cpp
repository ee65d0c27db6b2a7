// Fuzz harness: BMPBrightness end to end, through the module's C export.
//
// Input layout: a BMP file, then five bytes: the percent as a little-endian
// int32, then a flags byte whose low three bits pick how the call is made
// (see kPathVariants): plain or non-ASCII UTF-16 paths, paths with
// surrogate pairs, the same file in and out, a null path, or a path with an
// unpaired surrogate, which names no file.
//
// The result must be 1 exactly when the reference loader refuses the file
// (or the input path is unusable) and 999 otherwise; the output must then
// be byte for byte the reference encoding of the loaded image with every
// pixel's Red, Green and Blue scaled by the documented factor; and the
// scratch directory must hold exactly the files expected, nothing at a
// path that is not usable and no temporary file left behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/probes.h"
#include "korvexa_bmp_brightness.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"
#include "support/scratch_files.h"

using namespace korvexa;
using namespace korvexa::fuzz;

namespace {

constexpr std::size_t kTrailerSize = 5;

// A file name as the UTF-16 the caller passes and as the bytes the file
// system sees. An unpaired surrogate has no UTF-8 form; its bytes here are
// what a careless conversion would make of it (the surrogate encoded as if
// it were a character), so a file there would show such a conversion.
struct Name {
    std::u16string utf16;
    std::string bytes;
};

struct PathVariant {
    Name in;
    Name out;
    bool inNull = false;
    bool outNull = false;
    bool inUsable = true;
    bool outUsable = true;
};

const PathVariant kPathVariants[8] = {
    {{u"in.bmp", "in.bmp"}, {u"out.bmp", "out.bmp"}},
    {{u"in-\u00e9\u4e2d.bmp", "in-\xc3\xa9\xe4\xb8\xad.bmp"},
     {u"out-\u00fc\ud55c.bmp", "out-\xc3\xbc\xed\x95\x9c.bmp"}},
    {{u"in-\U0001F600.bmp", "in-\xf0\x9f\x98\x80.bmp"}, {u"out-\U0001D11E.bmp", "out-\xf0\x9d\x84\x9e.bmp"}},
    {{u"same-\u00e9\U0001F600.bmp", "same-\xc3\xa9\xf0\x9f\x98\x80.bmp"},
     {u"same-\u00e9\U0001F600.bmp", "same-\xc3\xa9\xf0\x9f\x98\x80.bmp"}},
    {{u"in.bmp", "in.bmp"}, {u"", ""}, false, true},
    {{u"in.bmp", "in.bmp"}, {u"out.bmp", "out.bmp"}, true, false},
    {{u"in.bmp", "in.bmp"}, {u"out-\xd800.bmp", "out-\xed\xa0\x80.bmp"}, false, false, true, false},
    {{u"in-\xdc00.bmp", "in-\xed\xb0\x80.bmp"}, {u"out.bmp", "out.bmp"}, false, false, false, true},
};

std::u16string Utf16Path(const Name& name) {
    std::u16string path;
    for (const char c : ScratchDirectory()) {
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, "the scratch directory %s is not ASCII",
                   ScratchDirectory().c_str());
        path.push_back(static_cast<char16_t>(c));
    }
    return path + u"/" + name.utf16;
}

// The brightness factor, in single precision in the documented order.
float Factor(std::int32_t percent) {
    if (percent == 100) return 1.0f;
    if (percent > 100) return (static_cast<float>(percent) - 100.0f) * 0.01f + 1.0f;
    return static_cast<float>(percent) * 0.01f;
}

std::uint8_t Scaled(std::uint8_t channel, float factor) {
    const float value = static_cast<float>(channel) * factor;
    if (value < 0.0f) return 0;
    if (value > 255.0f) return 255;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kTrailerSize) return 0;
    const std::span<const std::uint8_t> bytes(data, size - kTrailerSize);
    const std::uint8_t* trailer = data + size - kTrailerSize;
    std::int32_t percent;
    {
        const std::uint32_t raw = std::uint32_t{trailer[0]} | std::uint32_t{trailer[1]} << 8 |
                                  std::uint32_t{trailer[2]} << 16 | std::uint32_t{trailer[3]} << 24;
        percent = static_cast<std::int32_t>(raw);
    }
    const PathVariant& variant = kPathVariants[trailer[4] & 7];

    for (const std::string& stale : ScratchEntries()) RemoveFile(ScratchPath(stale));
    const std::string input = ScratchPath(variant.in.bytes);
    WriteBytes(input, bytes);
    if (TooLargeToFuzz(ReadInfoHeaderFrom(input.c_str()))) return 0;

    const std::u16string inPath = Utf16Path(variant.in), outPath = Utf16Path(variant.out);
    const std::int32_t result = BMPBrightness(variant.inNull ? nullptr : inPath.c_str(),
                                              variant.outNull ? nullptr : outPath.c_str(), percent);

    const ReferenceLoadResult loaded = ReferenceLoad(bytes, Snapshot(BitmapImage()));
    const bool expectLoad = !variant.inNull && variant.inUsable && loaded.outcome == LoadOutcome::kLoaded;
    FUZZ_CHECK(result == (expectLoad ? BMP_BRIGHTNESS_DONE : BMP_BRIGHTNESS_LOAD_FAILED),
               "BMPBrightness returned %d; the input %s", result, expectLoad ? "loads" : "does not load");

    const bool expectOutput = expectLoad && !variant.outNull && variant.outUsable;
    std::vector<std::string> expectedEntries{variant.in.bytes};
    if (expectOutput && variant.out.bytes != variant.in.bytes) expectedEntries.push_back(variant.out.bytes);
    std::sort(expectedEntries.begin(), expectedEntries.end());
    const std::vector<std::string> entries = ScratchEntries();
    std::string listing;
    for (const std::string& entry : entries) listing += " '" + entry + "'";
    FUZZ_CHECK(entries == expectedEntries, "the scratch directory holds%s; expected %zu files", listing.c_str(),
               expectedEntries.size());

    if (!expectOutput) {
        const auto unchanged = ReadBytes(input);
        FUZZ_CHECK(unchanged && std::equal(unchanged->begin(), unchanged->end(), bytes.begin(), bytes.end()),
                   "the input file changed");
        return 0;
    }
    ImageModel scaled = loaded.image;
    const float factor = Factor(percent);
    for (ColorQuad& pixel : scaled.pixels) {
        pixel.Red = Scaled(pixel.Red, factor);
        pixel.Green = Scaled(pixel.Green, factor);
        pixel.Blue = Scaled(pixel.Blue, factor);
    }
    const auto output = ReadBytes(ScratchPath(variant.out.bytes));
    FUZZ_CHECK(output.has_value(), "no output file");
    ExpectSameBytes(*output, ReferenceEncode(scaled), "output file");
    return 0;
}
