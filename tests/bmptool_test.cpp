// SPDX-License-Identifier: MIT
// bmptool run as a separate process: exit codes, what it writes on stdout
// and stderr, and that its output files hold exactly what the component's
// own calls produce for the same input.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightness/brightness.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "ops/pixel_copy.h"
#include "ops/rescale.h"
#include "support/bmp_builder.h"
#include "support/bmptool_process.h"
#include "support/reference_bmp.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Bytes;
using test::FirstDifference;
using test::ReadFileBytes;
using test::ToolRun;

// A valid file from the shared builder, width x height at depth, with
// both resolutions at pixelsPerMetre; a case changes one field of it.
BmpBuilder Bmp(std::int32_t width, std::int32_t height, int depth, std::int32_t pixelsPerMetre = 3780) {
    // Only the two resolution fields change here; every other header field keeps the builder's
    // values. The default of 3780 pixels per metre is what the text info test expects to see
    // reported as 96 dpi.
    BmpBuilder bmp(width, height, depth);
    bmp.info.biXPelsPerMeter = pixelsPerMetre;
    bmp.info.biYPelsPerMeter = pixelsPerMetre;
    return bmp;
}

// An image whose every pixel differs, saved at depth.
void WritePatternImage(const std::string& path, int width, int height, int depth) {
    // Each channel follows one coordinate or their sum, so pixels at different positions differ.
    // For the sizes used here (at most 5 x 4), 40*x+3 reaches 163, 60*y+5 reaches 185 and
    // 17*(x+y)+90 reaches 209, so no channel passes 255.
    BitmapImage image;
    ASSERT_TRUE(image.SetDimensions(width, height));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            image.PixelAt(x, y) = ColorQuad{static_cast<std::uint8_t>(40 * x + 3),
                                            static_cast<std::uint8_t>(60 * y + 5),
                                            static_cast<std::uint8_t>(17 * (x + y) + 90), 0};
        }
    }
    // The depth is set after the pixels are filled, so at 4, 8 or 16 bits the saved file already
    // holds the reduced colours. The reference loads that same file back, so the tool and the
    // library start from identical input.
    ASSERT_TRUE(image.SetColorDepth(depth));
    ASSERT_TRUE(image.SaveToFile(path.c_str()));
}

// Each test runs bmptool in a fresh temporary folder of its own.
class BmptoolTest : public ::testing::Test {
protected:
    // Maps a name, which may include a subfolder such as the UTF-8 folder below, to that name
    // inside this test's temporary folder.
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    // Runs bmptool with the temporary folder given to it, so relative names in args reach the same
    // files that Path names. The result carries the exit code and what was captured on stdout and
    // stderr.
    ToolRun Run(const std::vector<std::string>& args) const { return test::RunBmptool(dir_.Path(), args); }
    // Writes raw bytes, for files made by the builders rather than saved through BitmapImage.
    void Write(const std::string& name, std::span<const std::uint8_t> bytes) const { dir_.Write(name, bytes); }

    // Each TEST_F gets a new fixture and so a new folder. The failure test's final listing of the
    // folder relies on this.
    test::TempDir dir_;
};

// --- Success: the output equals what the component's own calls give ----

struct SuccessCase {
    // Shown through SCOPED_TRACE, so a failed check names its case.
    std::string name;
    // The depth at which in.bmp is saved before the run.
    int inputDepth;
    std::vector<std::string> args;                 // "in.bmp", "over.bmp" and "out.bmp" are files in the test dir
    // Applied to a freshly loaded in.bmp. The result is saved as expected.bmp and compared byte
    // for byte with out.bmp, so it must mirror how the tool reads args: the case for "p" and
    // "0150" calls with 'P' and 150.
    std::function<void(BitmapImage&)> reference;   // the same operation through the library
};

TEST_F(BmptoolTest, OutputEqualsTheComponentsOwnResult) {
    // Used both by the overlay's middle column and by the "--key FF00ff" case. That key string
    // mixes upper and lower case hex digits, so the tool must accept either.
    const ColorQuad magentaKey{255, 0, 255, 0};
    // The brightness cases cover each input depth, a trailing percent sign, both int32 limits, and
    // "--" so that "-1" is taken as PERCENT. The scale cases cover rounding (5 x 4 to width 7
    // gives a height of 4*7/5 = 5.6, then 6) and a leading zero that stays decimal: 150, not octal
    // 104.
    const std::vector<SuccessCase> cases = {
        {"brightness 150 at 24 bits", 24, {"brightness", "in.bmp", "out.bmp", "150"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(150)); }},
        {"brightness 108 at 32 bits", 32, {"brightness", "in.bmp", "out.bmp", "108"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(108)); }},
        {"brightness 50 at 8 bits", 8, {"brightness", "in.bmp", "out.bmp", "50"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(50)); }},
        {"brightness 200 at 16 bits", 16, {"brightness", "in.bmp", "out.bmp", "200"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(200)); }},
        {"brightness 99 at 4 bits", 4, {"brightness", "in.bmp", "out.bmp", "99"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(99)); }},
        {"brightness with a percent sign", 24, {"brightness", "in.bmp", "out.bmp", "150%"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(150)); }},
        {"brightness after --, which ends the options", 24, {"brightness", "in.bmp", "--", "out.bmp", "-1"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(-1)); }},
        {"brightness at the lowest int32", 24, {"brightness", "in.bmp", "out.bmp", "-2147483648"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(INT32_MIN)); }},
        {"brightness at the highest int32, with a plus sign", 24, {"brightness", "in.bmp", "out.bmp", "+2147483647"},
         [](BitmapImage& image) { ScaleBrightness(image, BrightnessFactor(INT32_MAX)); }},
        {"scale to width 7: the height 5.6 rounds to 6", 24, {"scale", "in.bmp", "out.bmp", "w", "7"},
         [](BitmapImage& image) { ASSERT_TRUE(ScaleImageRounded(image, 'w', 7)); }},
        {"scale 8-bit by 50 percent", 8, {"scale", "in.bmp", "out.bmp", "P", "50"},
         [](BitmapImage& image) { ASSERT_TRUE(ScaleImageRounded(image, 'P', 50)); }},
        {"scale to fit 1: the side below 1 pixel becomes 1", 24, {"scale", "in.bmp", "out.bmp", "F", "1"},
         [](BitmapImage& image) { ASSERT_TRUE(ScaleImageRounded(image, 'F', 1)); }},
        {"scale, value with a leading zero is decimal", 24, {"scale", "in.bmp", "out.bmp", "p", "0150"},
         [](BitmapImage& image) { ASSERT_TRUE(ScaleImageRounded(image, 'P', 150)); }},
        {"depth 8 with a gray table", 24, {"depth", "in.bmp", "out.bmp", "8", "--gray"},
         [](BitmapImage& image) {
             // The gray table is filled after the depth change; the next case gives --gray before
             // the file names and expects the same result.
             image.SetColorDepth(8);
             image.FillGrayPalette();
         }},
        {"depth 1, --gray before the arguments", 24, {"depth", "--gray", "in.bmp", "out.bmp", "1"},
         [](BitmapImage& image) {
             image.SetColorDepth(1);
             image.FillGrayPalette();
         }},
        {"depth 16 with the standard handling", 8, {"depth", "in.bmp", "out.bmp", "16"},
         [](BitmapImage& image) { image.SetColorDepth(16); }},
        {"paste at (1, 1)", 24, {"paste", "in.bmp", "over.bmp", "out.bmp", "1", "1"},
         [](BitmapImage& image) {
             BitmapImage overlay;
             ASSERT_TRUE(overlay.LoadFromFile("over.bmp"));
             // Copies the whole overlay, columns 0 to Width()-1 and rows 0 to Height()-1, with its
             // top-left corner at (1, 1). The relative name works because the reference runs
             // inside the test folder.
             CopyPixelBlock(overlay, 0, overlay.Width() - 1, 0, overlay.Height() - 1, image, 1, 1);
         }},
        {"paste at a negative corner, keyed", 24,
         {"paste", "in.bmp", "over.bmp", "out.bmp", "-1", "0", "--key", "FF00ff"},
         [&magentaKey](BitmapImage& image) {
             BitmapImage overlay;
             ASSERT_TRUE(overlay.LoadFromFile("over.bmp"));
             // With the corner at x = -1, the overlay's column 0 maps to x = -1, its key-coloured
             // column to x = 0 and its last column to x = 1.
             CopyPixelBlockKeyed(overlay, 0, overlay.Width() - 1, 0, overlay.Height() - 1, image, -1, 0, magentaKey);
         }},
    };

    // The overlay: a 3 x 2 picture whose middle column is the key colour.
    {
        // Saved once, before the loop, and never rewritten. Both the tool and the reference read
        // this file in every paste case.
        BitmapImage overlay;
        ASSERT_TRUE(overlay.SetDimensions(3, 2));
        for (int y = 0; y < 2; ++y) {
            overlay.PixelAt(0, y) = ColorQuad{10, 20, 30, 0};
            overlay.PixelAt(1, y) = magentaKey;
            overlay.PixelAt(2, y) = ColorQuad{1, 2, 3, 0};
        }
        ASSERT_TRUE(overlay.SaveToFile(Path("over.bmp").c_str()));
    }

    // Each case rewrites in.bmp at its own depth, so no case inherits the previous case's input.
    for (const SuccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        WritePatternImage(Path("in.bmp"), 5, 4, c.inputDepth);
        // Without this, a run that wrote nothing could be compared against the previous case's
        // out.bmp.
        fs::remove(Path("out.bmp"));

        const ToolRun run = Run(c.args);
        // err is streamed on failure, so a nonzero code shows the tool's own message.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        // The library calls run with the test dir as the working directory,
        // as the tool did, so relative names mean the same files.
        const fs::path previous = fs::current_path();
        // The reference lambdas use the same relative names the tool was given. The directory is
        // restored before Path builds absolute names again.
        fs::current_path(dir_.Path());
        BitmapImage expected;
        ASSERT_TRUE(expected.LoadFromFile("in.bmp"));
        c.reference(expected);
        ASSERT_TRUE(expected.SaveToFile("expected.bmp"));
        fs::current_path(previous);

        // The check treats an empty string from FirstDifference as a match; any other text
        // describes the first difference and appears in the failure output.
        EXPECT_EQ(FirstDifference(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("expected.bmp"))), "");
    }
}

TEST_F(BmptoolTest, BrightnessRewritesItsInputWhenOutputIsTheSameFile) {
    WritePatternImage(Path("same.bmp"), 2, 2, 24);
    BitmapImage expected;
    // The expected pixels are taken before the run, because the tool replaces same.bmp. Loading it
    // afterwards would compare the result with itself.
    ASSERT_TRUE(expected.LoadFromFile(Path("same.bmp").c_str()));
    ScaleBrightness(expected, BrightnessFactor(60));

    // Input and output are the same file, so the tool must be done reading before its write lands.
    const ToolRun run = Run({"brightness", "same.bmp", "same.bmp", "60"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    BitmapImage written;
    ASSERT_TRUE(written.LoadFromFile(Path("same.bmp").c_str()));
    // Compared pixel by pixel against the in-memory reference; no expected file is written in this
    // test.
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) EXPECT_EQ(written.PixelAt(x, y), expected.PixelAt(x, y));
    }
}

// Names beyond ASCII through both forms of brightness: the single form and
// the many-file form, which walks a folder and makes output paths with
// std::filesystem. On Windows the names reach wmain as UTF-16 and must
// reach the files as the same characters, not as the ANSI code page's.
TEST_F(BmptoolTest, BrightnessKeepsNamesBeyondAsciiInBothForms) {
    const std::string folder = "d\xC3\xA9j\xC3\xA0";                       // déjà
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.bmp";  // 日本-😀.bmp
    // An fs::path built from a plain std::string reads it in the native narrow encoding, so the
    // folder is made through test::Utf8Path instead.
    fs::create_directory(test::Utf8Path(Path(folder)));
    WritePatternImage(Path(folder + "/" + name), 3, 2, 24);

    // The single form: IN, OUT and PERCENT, with the output written beside the folder.
    const ToolRun single = Run({"brightness", folder + "/" + name, "single-" + name, "150"});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    // The many-file form: -p gives the percent, -o the output folder, and the last argument is the
    // folder to walk. The output for name is expected at out-<folder>/name.
    const ToolRun batch = Run({"brightness", "-p", "150", "-o", "out-" + folder, folder});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const Bytes expected = ReadFileBytes(Path("single-" + name));
    // Requiring bytes here stops the equality below from passing on two empty byte strings.
    ASSERT_FALSE(expected.empty());
    // Equal bytes show that both forms apply the same brightness and that the batch kept the
    // file's name.
    EXPECT_EQ(ReadFileBytes(Path("out-" + folder + "/" + name)), expected);
}

// A file that ends inside its rows is brightened as the module does it
// (the missing rows white), with one warning on stderr saying how many
// rows it held; info puts the file's size beside the header's claim.
TEST_F(BmptoolTest, AFileCutShortIsBrightenedWithAWarning) {
    // Sizes for the 24-bit case: 4 pixels at 3 bytes make 12-byte rows, so the header claims 54 +
    // 10*12 = 174. Cutting at 54 + 3*12 + 5 = 95 keeps 3 whole rows and 5 bytes of the fourth.
    const struct {
        std::string name;
        Bytes bytes;
        std::string warning;
        std::string sizeLine;
    } cases[] = {
        {"24 bits, cut inside its fourth row", Bmp(4, 10, 24).FillPixels(9, 1).TruncateTo(54 + 3 * 12 + 5).Build(),
         "ends after 3 of its 10 rows", "  file size:     174 bytes; the file holds 95\n"},
        {"16 bits, two pixels into its third row (after 12 bytes of masks)",
         Bmp(5, 6, 16).FillPixels(9, 1).TruncateTo(66 + 2 * 12 + 4).Build(), "ends after 2 of its 6 rows",
         "  file size:     138 bytes; the file holds 94\n"},
        {"8 bits, headers and table only", Bmp(3, 4, 8).FillPixels(9, 1).TruncateTo(54 + 1024).Build(),
         "ends after 0 of its 4 rows", "  file size:     1094 bytes; the file holds 1078\n"},
        {"whole: no warning", Bmp(3, 4, 8).FillPixels(9, 1).Build(), "", "  file size:     1094 bytes\n"},
    };
    // For 16 bits, 5 pixels take 10 bytes padded to 12, and 12 bytes of masks start the rows at
    // 66: the claim is 66 + 6*12 = 138 and 94 bytes are kept. For 8 bits, rows of 3 pad to 4 after
    // 54 + 1024 bytes: the claim is 1078 + 4*4 = 1094.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("cut.bmp", c.bytes);
        const ToolRun run = Run({"brightness", "cut.bmp", "out.bmp", "150"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // stderr is compared whole: one line naming the file, the rows it held and the white fill,
        // or nothing for the whole file.
        EXPECT_EQ(run.err, c.warning.empty() ? "" : "bmptool: cut.bmp: " + c.warning + "; the missing rows are white\n");
        // The module is called directly with native paths built from the UTF-8 names, and writes
        // expected.bmp for the byte comparison.
        const platform::NativePath output = platform::NativePathFromUtf8(Path("expected.bmp").c_str());
        const BrightnessResult module =
            BrightenBmpFile(platform::NativePathFromUtf8(Path("cut.bmp").c_str()), &output, 150);
        EXPECT_TRUE(module.Saved());
        // cutShort must be set exactly in the cut cases, so the module reports the short file
        // itself, not only the tool.
        EXPECT_EQ(module.cutShort.has_value(), !c.warning.empty());
        // The tool's file must equal the module's byte for byte, missing rows included.
        EXPECT_EQ(FirstDifference(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("expected.bmp"))), "");
        const ToolRun info = Run({"info", "cut.bmp"});
        // For a cut file the size line adds the bytes actually present after the header's claim.
        // For the whole file the line ends at the claim.
        EXPECT_NE(info.out.find(c.sizeLine), std::string::npos) << info.out;
    }
}

// --- Failures: exit code, the message, and no output file ---------------

struct FailureCase {
    std::string name;
    std::vector<std::string> args;
    // By the groups below: 1 when an input does not load, 2 for a usage error, 3 when the output
    // cannot be saved.
    int exitCode;
    // For exit 2 this is the whole first stderr line after "bmptool: ". For 1 and 3 it need only
    // appear somewhere in stderr.
    std::string stderrHas;
};

TEST_F(BmptoolTest, FailuresExitWithTheirCodeAndWriteNoOutput) {
    WritePatternImage(Path("good.bmp"), 3, 2, 24);
    // Plain text, so the first two bytes are not a BMP signature.
    Write("text.bmp", Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    BmpBuilder jpeg = Bmp(3, 2, 24);
    // Otherwise a valid header, but with JPEG named as the compression.
    jpeg.info.biCompression = kCompressionJpeg;
    Write("jpeg.bmp", jpeg.Build());
    BmpBuilder deep = Bmp(3, 2, 24);
    // A bit count of 64 in an otherwise valid header.
    deep.info.biBitCount = 64;
    Write("deep.bmp", deep.Build());
    BmpBuilder depth3 = Bmp(3, 2, 24);
    // A bit count of 3, which the depth cases below also refuse as an argument.
    depth3.info.biBitCount = 3;
    Write("depth3.bmp", depth3.Build());
    // A folder used as depth's output name, which makes the save fail with 3.
    fs::create_directory(Path("a-directory"));

    // The "usage wins" and "unknown mode before a missing input" cases have both a usage error and
    // a missing file. Their exit 2 means arguments are checked before any file is opened.
    const std::vector<FailureCase> cases = {
        // The input does not load: 1, the loader's reason, nothing written.
        {"missing input", {"brightness", "missing.bmp", "out.bmp", "50"}, 1, "missing.bmp: cannot open"},
        {"not a BMP file", {"brightness", "text.bmp", "out.bmp", "50"}, 1, "text.bmp: not a BMP file"},
        {"JPEG inside", {"brightness", "jpeg.bmp", "out.bmp", "50"}, 1,
         "JPEG images inside BMP files are not supported"},
        {"64 bits", {"brightness", "deep.bmp", "out.bmp", "50"}, 1,
         "64-bit (high dynamic range) files are not supported"},
        {"depth 3", {"brightness", "depth3.bmp", "out.bmp", "50"}, 1, "unsupported colour depth 3"},
        {"scale, input missing", {"scale", "missing.bmp", "out.bmp", "P", "50"}, 1, "cannot open"},
        {"scale, new size too large", {"scale", "good.bmp", "out.bmp", "P", "1000000"}, 1, "too large"},
        {"depth, JPEG input", {"depth", "jpeg.bmp", "out.bmp", "24"}, 1,
         "JPEG images inside BMP files are not supported"},
        {"paste, overlay missing", {"paste", "good.bmp", "missing.bmp", "out.bmp", "0", "0"}, 1,
         "missing.bmp: cannot open"},
        {"paste, base not a BMP", {"paste", "text.bmp", "good.bmp", "out.bmp", "0", "0"}, 1, "not a BMP file"},

        // Usage errors: 2, and what was wrong (after "bmptool: ") in one
        // line, then where the subcommand's help is.
        {"percent with a fraction", {"brightness", "good.bmp", "out.bmp", "1.5"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent not a number", {"brightness", "good.bmp", "out.bmp", "abc"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent empty", {"brightness", "good.bmp", "out.bmp", ""}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent above int32", {"brightness", "good.bmp", "out.bmp", "2147483648"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent below int32", {"brightness", "good.bmp", "out.bmp", "-2147483649"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent with trailing junk", {"brightness", "good.bmp", "out.bmp", "50%%"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent with leading space", {"brightness", "good.bmp", "out.bmp", " 50"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent with two signs", {"brightness", "good.bmp", "out.bmp", "+-5"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"percent before the files", {"brightness", "150", "good.bmp", "out.bmp"}, 2,
         "the order is IN OUT PERCENT; got 150 good.bmp out.bmp"},
        {"percent between the files", {"brightness", "good.bmp", "150%", "out.bmp"}, 2,
         "the order is IN OUT PERCENT; got good.bmp 150% out.bmp"},
        {"too few arguments", {"brightness", "good.bmp", "out.bmp"}, 2,
         "brightness takes IN, OUT and PERCENT (or -p PERCENT and files)"},
        {"too many arguments", {"brightness", "good.bmp", "out.bmp", "50", "60"}, 2,
         "brightness takes IN, OUT and PERCENT (or -p PERCENT and files)"},
        {"unknown option", {"brightness", "--fast", "good.bmp", "out.bmp", "50"}, 2, "unknown option --fast"},
        {"usage wins over a missing input", {"brightness", "missing.bmp", "out.bmp", "x"}, 2,
         "PERCENT: must be a whole number from -2147483648 to 2147483647"},
        {"scale, unknown mode", {"scale", "good.bmp", "out.bmp", "X", "50"}, 2, "unknown scale mode 'X' (P, W, H or F)"},
        {"scale, unknown mode before a missing input", {"scale", "missing.bmp", "out.bmp", "q", "5"}, 2,
         "unknown scale mode 'q' (P, W, H or F)"},
        {"scale, mode of two letters", {"scale", "good.bmp", "out.bmp", "PW", "50"}, 2,
         "unknown scale mode 'PW' (P, W, H or F)"},
        {"scale, value not a number", {"scale", "good.bmp", "out.bmp", "P", "5e1"}, 2,
         "VALUE: must be a whole number from 1 to 2147483647"},
        {"scale, percent 0", {"scale", "good.bmp", "out.bmp", "P", "0"}, 2,
         "VALUE: must be a whole number from 1 to 2147483647"},
        {"scale, percent -5", {"scale", "good.bmp", "out.bmp", "P", "-5"}, 2,
         "VALUE: must be a whole number from 1 to 2147483647"},
        {"scale, width 0", {"scale", "good.bmp", "out.bmp", "w", "0"}, 2,
         "VALUE: must be a whole number from 1 to 2147483647"},
        {"scale, VALUE missing", {"scale", "good.bmp", "out.bmp", "P"}, 2, "VALUE is required"},
        {"scale, one argument too many", {"scale", "good.bmp", "out.bmp", "P", "5", "6"}, 2,
         "unexpected argument '6'"},
        {"depth 3 refused", {"depth", "good.bmp", "out.bmp", "3"}, 2, "BITS: must be 1, 2, 4, 8, 16, 24 or 32"},
        {"depth in hexadecimal refused", {"depth", "good.bmp", "out.bmp", "0x8"}, 2,
         "BITS: must be 1, 2, 4, 8, 16, 24 or 32"},
        {"depth, --gray at 24 bits", {"depth", "good.bmp", "out.bmp", "24", "--gray"}, 2,
         "--gray needs a depth with a colour table: 1, 2, 4 or 8"},
        {"depth, --gray given a value", {"depth", "good.bmp", "out.bmp", "8", "--gray=no"}, 2,
         "option --gray takes no value"},
        {"paste, key of five digits", {"paste", "good.bmp", "good.bmp", "out.bmp", "0", "0", "--key", "ff00f"}, 2,
         "--key: must be six hex digits, red green blue, e.g. ff00ff"},
        {"paste, key not hex", {"paste", "good.bmp", "good.bmp", "out.bmp", "0", "0", "--key", "gg0000"}, 2,
         "--key: must be six hex digits, red green blue, e.g. ff00ff"},
        {"paste, key without a value", {"paste", "good.bmp", "good.bmp", "out.bmp", "0", "0", "--key"}, 2,
         "option --key needs a value"},
        {"paste, key given twice", {"paste", "good.bmp", "good.bmp", "out.bmp", "0", "0", "--key", "ff00ff", "--key",
                                    "00ff00"}, 2, "option --key given twice"},
        {"paste, X not a number", {"paste", "good.bmp", "good.bmp", "out.bmp", "one", "0"}, 2,
         "X: must be a whole number from -2147483648 to 2147483647"},
        {"info without files", {"info", "--json"}, 2, "FILE is required"},
        {"unknown command", {"brighten", "good.bmp", "out.bmp", "50"}, 2, "unknown command 'brighten'"},
        {"unknown option before any command", {"--fast"}, 2, "unknown option --fast"},
        {"no command", {}, 2, "no command given"},

        // The output cannot be saved: 3 and the reason.
        {"output in a missing directory", {"brightness", "good.bmp", "no-such-dir/out.bmp", "50"}, 3,
         "no-such-dir/out.bmp: cannot write"},
        {"output is a directory", {"depth", "good.bmp", "a-directory", "8"}, 3, "a-directory: cannot write"},
    };
    // A usage error for one of these names points at that subcommand's help. Any other first
    // argument ("brighten", "--fast" or none) points at the general help.
    const std::vector<std::string> commands = {"brightness", "info", "scale", "depth", "paste"};
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode == 2) {
            // One line saying what was wrong, and where the help of the
            // subcommand in question is.
            const bool named = !c.args.empty() && std::ranges::find(commands, c.args[0]) != commands.end();
            const std::string help = named ? "bmptool " + c.args[0] + " --help" : "bmptool --help";
            // stderr is compared whole, so it must be exactly the message line and the hint line.
            EXPECT_EQ(run.err, "bmptool: " + c.stderrHas + "\nTry '" + help + "' for more information.\n");
        } else {
            // Only a substring is required here: text may follow the reason, as after "cannot
            // open: " in the info tests.
            EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
        // No failure, including those that fail only at save time, may leave out.bmp behind.
        EXPECT_FALSE(fs::exists(Path("out.bmp")));
        // The missing-directory case must fail without creating that directory.
        EXPECT_FALSE(fs::exists(Path("no-such-dir")));
        if (c.exitCode != 2) {
            // A data or file problem is one line, not a usage text.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
    // No temporary file of a failed save is left beside the output.
    std::vector<std::string> left = dir_.Entries();
    // The order of Entries is not relied on; sorting makes the comparison exact.
    std::sort(left.begin(), left.end());
    // The folder must hold exactly the six entries made at the start of this test, so any file a
    // run left behind fails this check.
    EXPECT_EQ(left, (std::vector<std::string>{"a-directory", "deep.bmp", "depth3.bmp", "good.bmp", "jpeg.bmp",
                                              "text.bmp"}));
}

// --- info ----------------------------------------------------------------

TEST_F(BmptoolTest, InfoJsonReportsHeaderFieldsAndLoadability) {
    // At 5 x 3 and 8 bits, rows of 5 bytes pad to 8, so image_size is 24. The 54 header bytes and
    // the 1024-byte table put the pixels at 1078 and the file at 1102. 2835 pixels per metre gives
    // 72 dpi (2835 * 0.0254 = 72.009).
    Write("ok.bmp", Bmp(5, 3, 8, 2835).Build());
    BmpBuilder png = Bmp(3, 2, 24);
    // Apart from the compression field, a whole 24-bit file; the JSON expects "coding": "PNG" and
    // a refusal to load.
    png.info.biCompression = kCompressionPng;
    Write("png.bmp", png.Build());
    // At 3 x 2 and 24 bits, 9-byte rows pad to 12, so the header still claims 54 + 2*12 = 78 while
    // only 20 bytes remain.
    Write("short.bmp", Bmp(3, 2, 24).TruncateTo(20).Build());
#ifdef _WIN32
    // Windows names hold no quote, backslash or control character: a name
    // beyond ASCII instead, which reaches bmptool's wmain as UTF-16 and
    // must come out of JSON as the same UTF-8.
    const std::string oddName = "w\xC3\xA9ird \xE6\x97\xA5\xF0\x9F\x98\x80.bmp";
    // Only the start of the object is checked: the name comes back as the same UTF-8 and the file
    // opened.
    const std::string oddJson = "{\"file\": \"" + oddName + "\", \"opened\": true, ";
#else
    // A name that needs escaping in JSON: quote, backslash, newline, tab.
    const std::string oddName = "we\"ird\\na\nme\t.bmp";
    const std::string oddJson = R"({"file": "we\"ird\\na\nme\t.bmp", "opened": true, )";
#endif
    // The file's name holds those characters, so bmptool must get them from its command line
    // intact.
    Write(oddName, Bmp(3, 2, 24).Build());
    // Zero bytes and one byte are both too short for a two-byte signature; the JSON expects
    // actual_file_size 0 for the empty file.
    Write("empty.bmp", Bytes{});
    Write("one.bmp", Bytes{'B'});

    // One run over seven files, with missing.bmp among them, so the later files must still be
    // reported.
    const ToolRun run =
        Run({"info", "--json", "ok.bmp", "png.bmp", "short.bmp", oddName, "missing.bmp", "empty.bmp", "one.bmp"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The file that cannot be opened is a failure of the command: stderr
    // says why. stdout holds the JSON alone.
    EXPECT_EQ(run.err.rfind("bmptool: missing.bmp: cannot open: ", 0), 0u) << run.err;
    // Only missing.bmp reaches stderr. The other files open, so their reasons appear in the JSON
    // alone.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::string& json = run.out;
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.front(), '[');
    // stdout is one JSON array followed by a newline.
    EXPECT_EQ(json.substr(json.size() - 2), "]\n");

    // Each piece is looked for anywhere in stdout. Pieces that begin with a "file" key tie their
    // fields to that file; others, such as "compression": 5, only show that the value appears
    // somewhere.
    const std::vector<std::string> expected = {
        R"({"file": "ok.bmp", "opened": true, "format": "bmp", "type": "BM", "type_value": 19778, "file_size": 1102, )"
        R"("actual_file_size": 1102, "pixel_offset": 1078, "header_size": 40, "width": 5, "height": 3, "depth": 8, "compression": 0, )"
        R"("image_size": 24, "x_pixels_per_metre": 2835, "y_pixels_per_metre": 2835, "x_dpi": 72, "y_dpi": 72, )"
        R"("colours_used": 0, "header_bytes": 54, "header_kind": "BITMAPINFOHEADER", "orientation": "bottom-up", )"
        R"("coding": "none", "masks": null, "loaded": true, "reason": null})",
        R"("file": "png.bmp")",
        R"("compression": 5, )",
        R"("coding": "PNG", )",
        R"("loaded": false, "reason": "PNG images inside BMP files are not supported"})",
        // 20 bytes: the file header and the first six of the information
        // header (biSize and part of biWidth); later fields keep defaults.
        R"({"file": "short.bmp", "opened": true, "format": "bmp", "type": "BM", )",
        // The header's claim, beside what the file holds.
        R"("file_size": 78, "actual_file_size": 20, )",
        R"("header_size": 40, "width": 0, "height": 0, "depth": 0, )",
        R"("header_bytes": 20, "header_kind": "BITMAPINFOHEADER", "orientation": "bottom-up", "coding": "none", )"
        R"("masks": null, "loaded": false, "reason": "the file ends inside its headers"})",
        oddJson,
        // Every object has every key; what is not known is null: all of it
        // for a file that did not open, all but the verdict for files too
        // short to hold a signature.
        R"({"file": "missing.bmp", "opened": false, "format": null, "type": null, "type_value": null, )"
        R"("file_size": null, "actual_file_size": null, "pixel_offset": null, "header_size": null, "width": null, "height": null, )"
        R"("depth": null, "compression": null, "image_size": null, "x_pixels_per_metre": null, )"
        R"("y_pixels_per_metre": null, "x_dpi": null, "y_dpi": null, "colours_used": null, "header_bytes": null, )"
        R"("header_kind": null, "orientation": null, "coding": null, "masks": null, "loaded": false, )"
        R"("reason": "cannot open: )",
        R"({"file": "empty.bmp", "opened": true, "format": null, "type": null, "type_value": null, )"
        R"("file_size": null, "actual_file_size": 0, "pixel_offset": null, "header_size": null, "width": null, "height": null, )"
        R"("depth": null, "compression": null, "image_size": null, "x_pixels_per_metre": null, )"
        R"("y_pixels_per_metre": null, "x_dpi": null, "y_dpi": null, "colours_used": null, "header_bytes": null, )"
        R"("header_kind": null, "orientation": null, "coding": null, "masks": null, "loaded": false, )"
        R"("reason": "the file ends inside its headers"})",
        R"({"file": "one.bmp", "opened": true, "format": null, "type": null, "type_value": null, "file_size": null, )",
    };
    for (const std::string& piece : expected) EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
    // One object per file, separated by commas.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), 7);
    EXPECT_EQ(std::count(json.begin(), json.end(), '}'), 7);
    // Objects are separated by a comma, a newline and two spaces of indent, and missing.bmp's
    // object is preceded by one so closed.
    EXPECT_NE(json.find("},\n  {\"file\": \"missing.bmp\""), std::string::npos);
}

TEST_F(BmptoolTest, InfoTextExitsZeroWhenEveryFileLoads) {
    // 3780 * 0.0254 = 96.012, so the expected text is "(96 x 96 dpi)".
    Write("a.bmp", Bmp(4, 1, 24, 3780).Build());
    // At 1 bit with zero resolution, zero pixels per metre must print as 0 dpi.
    Write("b.bmp", Bmp(3, 2, 1, 0).Build());
    Write("c.bmp", Bmp(2, 2, 24, 11811).Build());  // 300 dpi, in metres: 299.9994 dpi
    // Either side of a half (36.4998 and 36.5252 dpi), and below zero.
    Write("d.bmp", Bmp(2, 2, 24, 1437).Build());
    // 1438 * 0.0254 = 36.5252 becomes 37, while 1437 gives 36.4998 and 36, so dpi is rounded to
    // the nearest whole number, not cut.
    Write("e.bmp", Bmp(2, 2, 24, 1438).Build());
    // The negative value must keep its sign and round to -37, not -36.
    Write("f.bmp", Bmp(2, 2, 24, -1438).Build());
    const ToolRun run = Run({"info", "a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* piece : {"a.bmp\n", "  width:         4\n", "(96 x 96 dpi)", "b.bmp\n", "  depth:         1 bits",
                              "0 x 0 pixels per metre (0 x 0 dpi)", "  loads:         yes\n",
                              "11811 x 11811 pixels per metre (300 x 300 dpi)", "(36 x 36 dpi)", "(37 x 37 dpi)",
                              "(-37 x -37 dpi)"}) {
        EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
    }
    // With exit 0 expected, no file in this run may be reported as not loading.
    EXPECT_EQ(run.out.find("loads:         no"), std::string::npos);
}

// A file that cannot be opened: its reason on stderr, nothing of it on
// stdout in text; the files after it are shown.
TEST_F(BmptoolTest, InfoTextShowsAFileThatCannotBeOpenedOnStderrOnly) {
    // a.bmp is whole, so missing.bmp is the only file that fails.
    Write("a.bmp", Bmp(4, 1, 24).Build());
    const ToolRun run = Run({"info", "missing.bmp", "a.bmp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("bmptool: missing.bmp: cannot open: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out.find("missing.bmp"), std::string::npos) << run.out;
    // stdout begins with a.bmp's own block, so nothing was printed for missing.bmp before it.
    EXPECT_EQ(run.out.rfind("a.bmp\n  type:          BM", 0), 0u) << run.out;
}

// Files of every form the reader takes, built by hand.
std::vector<std::pair<std::string, Bytes>> FilesOfEveryForm() {
    // At 32 bits with a 124-byte header and explicit masks including alpha, info must name a V5
    // header, bit fields and four masks. This is also the input whose alpha scale reports
    // dropping.
    BmpBuilder alpha(3, 2, 32);
    alpha.SetInfoHeaderSize(124).SetMasks32(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    alpha.FillPixels(37, 5);
    // Each file shows one form: top-down rows, RLE at 8 or 4 bits, a 12- or 16-byte OS/2 header, 2
    // bits per pixel, or alpha masks.
    return {
        {"topdown.bmp", Bmp(3, 2, 24).TopDown().FillPixels(11, 3).Build()},
        {"rle8.bmp", Bmp(3, 2, 8).SetRle(test::RleData({{1, 2, 3}, {4, 4, 4}}, 8)).Build()},
        {"rle4.bmp", Bmp(3, 2, 4).SetRle(test::RleData({{1, 2, 3}, {4, 4, 4}}, 4)).Build()},
        {"os2.bmp", Bmp(3, 2, 4).SetInfoHeaderSize(12).FillPixels(7, 1).Build()},
        {"os2v2.bmp", Bmp(3, 2, 8).SetInfoHeaderSize(16).FillPixels(7, 1).Build()},
        {"depth2.bmp", Bmp(3, 2, 2).FillPixels(7, 1).Build()},
        {"alpha.bmp", alpha.Build()},
    };
}

// info names each form: the header by the structure its size stands for,
// the orientation, the coding and any masks.
TEST_F(BmptoolTest, InfoNamesTheFormOfEachFile) {
    // All seven files go to one info call in text, then to a second call with --json.
    std::vector<std::string> args = {"info"};
    for (const auto& [name, bytes] : FilesOfEveryForm()) {
        Write(name, bytes);
        args.push_back(name);
    }
    const ToolRun text = Run(args);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    for (const char* piece : {"  height:        -2 (top-down)\n", "  height:        2 (bottom-up)\n",
                              "  compression:   1 (RLE8)\n", "  compression:   2 (RLE4)\n",
                              "  header size:   12 (OS/2 1.x BITMAPCOREHEADER)\n",
                              "  header size:   16 (OS/2 2.x BITMAPINFOHEADER2)\n",
                              "  header size:   124 (BITMAPV5HEADER)\n", "  compression:   3 (bit fields)\n",
                              "  masks:         red 0x00ff0000, green 0x0000ff00, blue 0x000000ff, alpha 0xff000000\n",
                              "  depth:         2 bits per pixel\n"}) {
        EXPECT_NE(text.out.find(piece), std::string::npos) << piece << "\n" << text.out;
    }
    // --json goes right after "info", ahead of the file names; the files written above are reused.
    args.insert(args.begin() + 1, "--json");
    const ToolRun json = Run(args);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // JSON gives the masks in decimal: 16711680 is 0x00ff0000, 65280 is 0x0000ff00 and 4278190080
    // is 0xff000000.
    for (const char* piece : {R"("orientation": "top-down")", R"("coding": "RLE8")", R"("coding": "RLE4")",
                              R"("header_kind": "OS/2 1.x BITMAPCOREHEADER")", R"("header_kind": "BITMAPV5HEADER")",
                              R"("masks": {"red": 16711680, "green": 65280, "blue": 255, "alpha": 4278190080})"}) {
        EXPECT_NE(json.out.find(piece), std::string::npos) << piece << "\n" << json.out;
    }
}

// Every subcommand reads every form: what it writes loads, at the depth
// the command gives it and, for a top-down input, top-down (scale and
// paste write through the loaded image, which keeps the form).
TEST_F(BmptoolTest, EverySubcommandReadsEveryForm) {
    for (const auto& [name, bytes] : FilesOfEveryForm()) {
        SCOPED_TRACE(name);
        Write(name, bytes);
        BitmapImage input;
        // The input is loaded through the library first, for its depth, its form and whether it
        // has alpha masks.
        ASSERT_TRUE(input.LoadFromFile(Path(name).c_str()));
        // brightness and paste must keep the input's depth, while depth and scale must write 24
        // bits. paste pastes the file onto itself at (1, 1).
        const std::vector<std::pair<std::vector<std::string>, int>> commands = {
            {{"brightness", name, "out.bmp", "150"}, input.ColorDepth()},
            {{"depth", name, "out.bmp", "24"}, 24},
            {{"scale", name, "out.bmp", "P", "200"}, 24},
            {{"paste", name, name, "out.bmp", "1", "1"}, input.ColorDepth()},
        };
        for (const auto& [command, depth] : commands) {
            SCOPED_TRACE(command[0]);
            // Removed so that a run that fails to write cannot leave an earlier command's file to
            // be loaded.
            fs::remove(Path("out.bmp"));
            const ToolRun run = Run(command);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // scale drops alpha, and says so.
            const bool alphaDropped = command[0] == "scale" && input.Form().HasAlphaMasks();
            // The warning names the input, then the output and its depth, on one line.
            EXPECT_EQ(run.err, alphaDropped ? "bmptool: " + name + ": its alpha channel is not kept: out.bmp is 24-bit\n"
                                            : "");
            BitmapImage output;
            ASSERT_TRUE(output.LoadFromFile(Path("out.bmp").c_str()));
            EXPECT_EQ(output.ColorDepth(), depth);
            // A top-down input must give a top-down output for every command, depth included.
            EXPECT_EQ(output.Form().topDown, input.Form().topDown);
        }
    }
}

TEST_F(BmptoolTest, InfoTypeBytesThatAreNotTextAreShownInHex) {
    BmpBuilder odd = Bmp(3, 2, 24);
    // Stored little-endian, 0x4D00 puts 0x00 first and 'M' second; the JSON expects type_value
    // 19712.
    odd.file.bfType = 0x4D00;  // the bytes 0x00 'M'
    Write("odd.bmp", odd.Build());
    const ToolRun run = Run({"info", "--json", "odd.bmp"});
    EXPECT_EQ(run.exitCode, 1);
    // In the JSON, \\x00 is an escaped backslash followed by "x00", so the unprintable byte is
    // written as a hex escape in text.
    EXPECT_NE(run.out.find(R"("type": "\\x00M", "type_value": 19712)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(R"("reason": "not a BMP file")"), std::string::npos) << run.out;
}

// A file that is not a BMP file shows no BMP fields (null in JSON): only
// its first two bytes, what its signature says it is, and why it does not
// load. brightness names it too.
TEST_F(BmptoolTest, InfoAndBrightnessNameFilesOfOtherFormats) {
    struct Case {
        const char* name;
        Bytes bytes;
        // The JSON text expected after "format": a quoted name, or bare null for plain text.
        const char* format;  // JSON
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"photo.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, R"("png")",
         "not a BMP file: it is a PNG image"},
        {"photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, R"("jpeg")",
         "not a BMP file: it is a JPEG image"},
        {"anim.gif", {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0}, R"("gif")", "not a BMP file: it is a GIF image"},
        {"scan.tif", {'I', 'I', 42, 0, 8, 0, 0, 0}, R"("tiff")", "not a BMP file: it is a TIFF image"},
        {"pic.webp", {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, R"("webp")",
         "not a BMP file: it is a WebP image"},
        {"notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}, "null", "not a BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.bytes);
        const ToolRun text = Run({"info", c.name});
        // These files open but do not load, and info exits 1.
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_NE(text.out.find(std::string("  loads:         no: ") + c.reason + "\n"), std::string::npos) << text.out;
        // In text, none of the BMP header fields may appear for these files.
        for (const char* field : {"file size:", "pixel offset:", "width:", "depth:", "compression:", "resolution:"}) {
            EXPECT_EQ(text.out.find(field), std::string::npos) << field << " shown for " << c.name << ":\n" << text.out;
        }
        const ToolRun json = Run({"info", "--json", c.name});
        EXPECT_NE(json.out.find(std::string(R"("format": )") + c.format), std::string::npos) << json.out;
        // In JSON the same fields are present with null values.
        for (const char* field : {"file_size", "pixel_offset", "width", "height", "depth", "compression"}) {
            EXPECT_NE(json.out.find(std::string("\"") + field + "\": null"), std::string::npos) << field << json.out;
        }
        EXPECT_NE(json.out.find(std::string(R"("reason": ")") + c.reason + "\""), std::string::npos) << json.out;
        const ToolRun brightness = Run({"brightness", c.name, "out.bmp", "150"});
        EXPECT_EQ(brightness.exitCode, 1);
        // brightness prints the same reason info gives as its entire stderr and exits 1.
        EXPECT_EQ(brightness.err, std::string("bmptool: ") + c.name + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir_.Path("out.bmp")));
    }
}

// --- Help and version ------------------------------------------------------

// The exit statuses a help text lists, space-separated: the numbers that
// start the lines of its "Exit status:" block (after spaces, and followed
// by two).
std::string ExitStatusesListed(const std::string& help) {
    const auto block = help.find("\nExit status:\n");
    // "none" means the help has no such block, while "" means a block with no status lines.
    if (block == std::string::npos) return "none";
    std::string statuses;
    // 14 is the length of "\nExit status:\n", so line starts on the block's first line.
    std::size_t line = block + 14;
    // The block ends at the first line that does not start with two spaces, such as a blank line.
    while (line < help.size() && help.compare(line, 2, "  ") == 0) {
        const std::size_t start = help.find_first_not_of(' ', line);
        const std::size_t end = help.find_first_not_of("0123456789", start);
        // A line counts only if digits follow its indent and two spaces follow the digits. For
        // example, "  12  text" adds "12", while a deeper-indented continuation line without a
        // number adds nothing.
        if (end > start && help.compare(end, 2, "  ") == 0) {
            if (!statuses.empty()) statuses += ' ';
            statuses.append(help, start, end - start);
        }
        // Moves on to the character after the next newline.
        line = help.find('\n', line) + 1;
    }
    return statuses;
}

TEST_F(BmptoolTest, HelpListsEverySubcommandAndEachHasItsOwnUsage) {
    // Both spellings of the help flag go through the same checks.
    for (const std::string flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const ToolRun help = Run({flag});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.err, "");
        // The general help's block must list these five statuses in this order.
        EXPECT_EQ(ExitStatusesListed(help.out), "0 1 2 3 130");
        // Each subcommand's help: its usage first, and only the exit
        // statuses it can end with, in its own words.
        const struct {
            std::string name;
            std::string statuses;
        } commands[] = {{"brightness", "0 1 2 3 130"}, {"info", "0 1 2"}, {"scale", "0 1 2 3"}, {"depth", "0 1 2 3"},
                        {"paste", "0 1 2 3"}};
        for (const auto& command : commands) {
            SCOPED_TRACE(command.name);
            // The general help must mention each subcommand at the start of a line indented by two
            // spaces, followed by a space.
            EXPECT_NE(help.out.find("\n  " + command.name + " "), std::string::npos) << help.out;
            const ToolRun own = Run({command.name, flag});
            EXPECT_EQ(own.exitCode, 0);
            // Each subcommand's help must start with its own usage line.
            EXPECT_EQ(own.out.rfind("usage: bmptool " + command.name + " ", 0), 0u) << own.out;
            EXPECT_EQ(ExitStatusesListed(own.out), command.statuses) << own.out;
            // The text from the exit status heading to the end of the help; the phrases checked
            // next must not appear there.
            const std::string exits = own.out.substr(own.out.find("\nExit status:\n"));
            for (const char* other : {"in a batch", "for scale"}) {
                EXPECT_EQ(exits.find(other), std::string::npos) << exits;
            }
            EXPECT_EQ(own.err, "");
        }
    }

    // --version must print a single line on stdout and exit 0.
    const ToolRun version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "bmptool 1.0.0.1\n");
}

}  // namespace
}  // namespace korvexa
