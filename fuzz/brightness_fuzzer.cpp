// SPDX-License-Identifier: MIT
// Fuzz harness: the one-pass brightening against the model.
//
// Input layout: a BMP file, then five bytes: the percent as a little-endian
// int32, then a flags byte.
//
// Every input: BrightenBmp from a MemorySource into a MemorySink must give
// the reference encoding of the model's loaded image brightened
// (ReferenceBrightened), byte for byte, or the model's refusal (status,
// value, signature) and nothing written. (That the in-memory path gives the
// same bytes is stream_brightness_test's, over every form, cut and
// percent; the in-memory path against the model is load_roundtrip's.)
//
// Inputs whose flags byte has its top five bits set (one in 32 of random
// flags) also go through the module's C export, BMPBrightness, on files in
// a scratch directory; the low three bits pick how the call is made (see
// kPathVariants): plain or non-ASCII UTF-16 paths, paths with surrogate
// pairs, the same file in and out, a null path, or a path with an unpaired
// surrogate, which names no file. The result must be 1 exactly when the
// model refuses the file (or the input path is unusable) and 999 otherwise,
// the output must be the model's bytes, and the directory must hold
// exactly the files expected: nothing at a path that is not usable and no
// temporary file left behind. The rest of the calls stay in memory, so a
// run is not bound by the file system.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "korvexa_bmp_brightness.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"
#include "support/fuzz_bounds.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"

using namespace korvexa;
using namespace korvexa::fuzz;
using namespace korvexa::test;

namespace {

constexpr std::size_t kTrailerSize = 5;
// The flags bits that send an input through the export as well.
constexpr std::uint8_t kThroughExport = 0xF8;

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

// Files of the calls through the export, in a directory of this process
// under $TMPDIR (run_fuzzers.sh points it into its work directory, where a
// crashed run leaves them).
const test::TempDir& Scratch() {
    static const test::TempDir directory;
    return directory;
}

std::u16string Utf16Path(const Name& name) {
    std::u16string path;
    for (const char c : Scratch().Path()) {
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, "the scratch directory %s is not ASCII",
                   Scratch().Path().c_str());
        path.push_back(static_cast<char16_t>(c));
    }
    return path + u"/" + name.utf16;
}

std::vector<std::string> ScratchEntries() {
    std::vector<std::string> entries = Scratch().Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The one-pass brightening from memory into memory against the model.
void CheckStreamAgainstModel(std::span<const std::uint8_t> bytes, std::int32_t percent,
                             const ReferenceLoadResult& model, const Bytes& modelOutput) {
    platform::MemorySource source(bytes);
    platform::MemorySink output;
    const BrightnessResult result = BrightenBmp(source, output, percent);
    ExpectSameResult(result.load, model.result, "BrightenBmp against the model");
    FUZZ_CHECK(result.Saved() == model.result.Loaded() && result.save, "BrightenBmp: saved %d, error %d",
               result.Saved(), result.save.error);
    FUZZ_EXPECT_SAME(output.Bytes(), modelOutput, "BrightenBmp's output against the model's");
}

// BMPBrightness through the module's C export, with the path variant the
// flags pick: its result, the files it leaves, and the output's bytes.
void CheckExport(std::span<const std::uint8_t> bytes, std::int32_t percent, const PathVariant& variant,
                 const ReferenceLoadResult& model, const Bytes& modelOutput) {
    for (const std::string& stale : ScratchEntries()) std::filesystem::remove(Scratch().Path(stale));
    const std::string input = Scratch().Write(variant.in.bytes, bytes);

    const std::u16string inPath = Utf16Path(variant.in), outPath = Utf16Path(variant.out);
    const std::int32_t result = BMPBrightness(variant.inNull ? nullptr : inPath.c_str(),
                                              variant.outNull ? nullptr : outPath.c_str(), percent);

    const bool expectLoad = !variant.inNull && variant.inUsable && model.result.Loaded();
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
        FUZZ_EXPECT_SAME(test::ReadFileBytes(input), bytes, "the input file after a call that wrote nothing");
        return;
    }
    FUZZ_EXPECT_SAME(test::ReadFileBytes(Scratch().Path(variant.out.bytes)), modelOutput, "output file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kTrailerSize) return 0;
    const std::span<const std::uint8_t> bytes(data, size - kTrailerSize);
    const std::uint8_t* trailer = data + size - kTrailerSize;
    const auto percent = static_cast<std::int32_t>(std::uint32_t{trailer[0]} | std::uint32_t{trailer[1]} << 8 |
                                                   std::uint32_t{trailer[2]} << 16 | std::uint32_t{trailer[3]} << 24);
    const std::uint8_t flags = trailer[4];
    if (TooLargeToFuzz(bytes)) return 0;

    const ReferenceLoadResult model = ReferenceLoad(bytes, Snapshot(BitmapImage()));
    // What every path writes for a file that loads: the model's image
    // brightened, encoded.
    const Bytes modelOutput =
        model.result.Loaded() ? ReferenceEncode(ReferenceBrightened(model.image, percent)) : Bytes{};
    CheckStreamAgainstModel(bytes, percent, model, modelOutput);
    if ((flags & kThroughExport) == kThroughExport) {
        CheckExport(bytes, percent, kPathVariants[flags & 7], model, modelOutput);
    }
    return 0;
}
