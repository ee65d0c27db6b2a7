// SPDX-License-Identifier: MIT
// LoadFromFile: which headers are refused, with what reason, and what the image looks like
// afterwards, and where every part of an accepted file is read from.

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/byte_order.h"
#include "bmp/loader.h"
#include "image/bitmap_image.h"
#include "support/bmp_builder.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif
#include "support/color_quad_print.h"
#include "support/colours.h"
#include "support/emulator.h"
#include "support/reference_bmp.h"

namespace korvexa {

namespace {

using test::BmpBuilder;
using test::ImageModel;
using test::Rgb;
using test::Snapshot;
using test::TempDir;
using test::TestTableColour;

// An image with a picture of its own: 8 bits, 3x2, one table entry and one
// pixel changed, resolution 1111 x 2222.
void GiveEarlierPicture(BitmapImage& image) {
    // Each value here differs from what a load or a reset gives. A refused load that leaves any of
    // them behind therefore shows up when whole snapshots are compared. The 1111 x 2222 resolution
    // also differs from the test files' 2835 x 2834, so the two kinds of reset can be told apart.
    image.SetColorDepth(8);
    image.SetDimensions(3, 2);
    image.SetPaletteColor(5, ColorQuad{1, 2, 3, 4});
    image.WritePixel(1, 1, ColorQuad{9, 8, 7, 6});
    image.SetPixelsPerMetre(1111, 2222);
}

// The image the shared reference model loads from bytes.
ImageModel ModelOf(const test::Bytes& bytes) {
    // The model starts from a default-constructed image, not from the caller's picture. Matching
    // it after an accepted load shows that nothing of the earlier picture survives the load.
    return test::ReferenceLoad(bytes, Snapshot(BitmapImage())).image;
}

// --- Refused files --------------------------------------------------------------

enum class After {
    // Only the three bfType cases below expect this; for them the whole snapshot must compare
    // equal.
    kUntouched,            // the earlier picture, in every respect
    // Every case with this outcome is also kHeadersCutShort: the resolution fields were never read
    // in full, so the picture's own resolution stays.
    kResetOwnResolution,   // 1x1 white at depth 1, earlier resolution
    // The headers were read far enough to take the resolution before the file was refused. The
    // 2835 x 2834 values are what an unchanged builder file carries.
    kResetFileResolution,  // 1x1 white at depth 1, the file's resolution (2835 x 2834)
};

// One row of the refusal table: a name for the trace, an edit to a valid file, and the image state
// and status expected after the refusal.
struct RefusedCase {
    std::string name;
    std::function<void(BmpBuilder&)> change;  // applied to a valid 4x3 24-bit file
    After after;
    LoadStatus status;
};

// The fixed cases come first, then two truncations for each header field, built from
// test::kHeaderFields.
std::vector<RefusedCase> RefusedCases() {
    std::vector<RefusedCase> cases = {
        {"empty file", [](BmpBuilder& b) { b.TruncateTo(0); }, After::kResetOwnResolution,
         LoadStatus::kHeadersCutShort},
        {"bfType 'BN'", [](BmpBuilder& b) { b.file.bfType = 0x4E42; }, After::kUntouched, LoadStatus::kNotBmp},
        {"bfType byte-swapped 'MB'", [](BmpBuilder& b) { b.file.bfType = 0x424D; }, After::kUntouched,
         LoadStatus::kNotBmp},
        {"bfType 0", [](BmpBuilder& b) { b.file.bfType = 0; }, After::kUntouched, LoadStatus::kNotBmp},
        {"compression 1 (RLE8) at 24 bits", [](BmpBuilder& b) { b.info.biCompression = 1; },
         After::kResetFileResolution, LoadStatus::kRleAtWrongDepth},
        {"compression 2 (RLE4) at 8 bits",
         [](BmpBuilder& b) {
             // RLE4 at 8 bits is refused for its depth, not as an unknown compression.
             b.info.biBitCount = 8;
             b.info.biCompression = 2;
         },
         After::kResetFileResolution, LoadStatus::kRleAtWrongDepth},
        {"compression 4 (JPEG)", [](BmpBuilder& b) { b.info.biCompression = 4; }, After::kResetFileResolution,
         LoadStatus::kEmbeddedJpeg},
        {"compression 5 (PNG)", [](BmpBuilder& b) { b.info.biCompression = 5; }, After::kResetFileResolution,
         LoadStatus::kEmbeddedPng},
        {"compression 7", [](BmpBuilder& b) { b.info.biCompression = 7; }, After::kResetFileResolution,
         LoadStatus::kUnsupportedCompression},
        {"compression 3 at 24 bits", [](BmpBuilder& b) { b.info.biCompression = 3; }, After::kResetFileResolution,
         LoadStatus::kBitFieldsAtWrongDepth},
        {"compression 6 at 8 bits",
         [](BmpBuilder& b) {
             // Compression 6 is grouped with 3 as a bit-field kind, so at 8 bits it gives the same
             // status as compression 3 at 24 bits.
             b.info.biBitCount = 8;
             b.info.biCompression = 6;
         },
         After::kResetFileResolution, LoadStatus::kBitFieldsAtWrongDepth},
        // OS/2 2.x gives compression 3 and 4 meanings of its own.
        {"64-byte header, compression 3 at 1 bit (Huffman 1-D)",
         [](BmpBuilder& b) {
             // With a 64-byte header, compression 3 at 1 bit is named kHuffman1D; with the 40-byte
             // header it would be a bit-field file at the wrong depth.
             b.SetInfoHeaderSize(64);
             b.info.biBitCount = 1;
             b.info.biCompression = 3;
         },
         After::kResetFileResolution, LoadStatus::kHuffman1D},
        {"32-bit masks that share a bit",
         [](BmpBuilder& b) {
             // The red mask 0x00FF0000 and the green mask 0x0001FF00 both hold bit 16, so the
             // masks overlap.
             b.info.biBitCount = 32;
             b.info.biCompression = 3;
             b.masks = {0x00FF0000, 0x0001FF00, 0x000000FF};
         },
         After::kResetFileResolution, LoadStatus::kInvalidMasks},
        {"a 32-bit mask that is not one run of bits",
         [](BmpBuilder& b) {
             // 0x0000F0F0 sets bits 4 to 7 and 12 to 15, which is two runs with a hole between
             // them.
             b.info.biBitCount = 32;
             b.info.biCompression = 3;
             b.masks = {0x00FF0000, 0x0000F0F0, 0x0000000F};
         },
         After::kResetFileResolution, LoadStatus::kInvalidMasks},
        {"file ends inside the 32-bit masks",
         [](BmpBuilder& b) {
             // The masks take 12 bytes after the 54 header bytes, so 54 + 11 ends one byte before
             // the last mask is complete.
             b.info.biBitCount = 32;
             b.info.biCompression = 3;
             b.TruncateTo(54 + 11);
         },
         After::kResetOwnResolution, LoadStatus::kHeadersCutShort},
        {"depth 0", [](BmpBuilder& b) { b.info.biBitCount = 0; }, After::kResetFileResolution,
         LoadStatus::kUnsupportedDepth},
        {"depth 7", [](BmpBuilder& b) { b.info.biBitCount = 7; }, After::kResetFileResolution,
         LoadStatus::kUnsupportedDepth},
        {"depth 64", [](BmpBuilder& b) { b.info.biBitCount = 64; }, After::kResetFileResolution,
         LoadStatus::kDepth64},
        {"width 0", [](BmpBuilder& b) { b.info.biWidth = 0; }, After::kResetFileResolution,
         LoadStatus::kInvalidDimensions},
        {"width -4", [](BmpBuilder& b) { b.info.biWidth = -4; }, After::kResetFileResolution,
         LoadStatus::kInvalidDimensions},
        {"height 0", [](BmpBuilder& b) { b.info.biHeight = 0; }, After::kResetFileResolution,
         LoadStatus::kInvalidDimensions},
        {"height -2^31", [](BmpBuilder& b) { b.info.biHeight = INT32_MIN; }, After::kResetFileResolution,
         LoadStatus::kTooLarge},
        // A short header of a size other than OS/2's 12 and 16 bytes is read
        // as 40 bytes; when it fails a check, the header is named as the
        // reason.
        {"biSize 20 and depth 7 as read",
         [](BmpBuilder& b) {
             // A biSize of 20 is neither 12 nor 16, so 40 bytes are read. Depth 7 would otherwise
             // give kUnsupportedDepth, but the status names the header.
             b.info.biSize = 20;
             b.info.biBitCount = 7;
         },
         After::kResetFileResolution, LoadStatus::kOs2Header},
        {"file ends inside a 12-byte (OS/2 1.x) header",
         [](BmpBuilder& b) { b.SetInfoHeaderSize(12).TruncateTo(25); }, After::kResetOwnResolution,
         LoadStatus::kHeadersCutShort},
        {"file ends inside a 16-byte (OS/2 2.x) header",
         [](BmpBuilder& b) { b.SetInfoHeaderSize(16).TruncateTo(29); }, After::kResetOwnResolution,
         LoadStatus::kHeadersCutShort},
        {"biSize 39 and height 0 as read",
         [](BmpBuilder& b) {
             // As with biSize 20: a zero height would give kInvalidDimensions under a 40-byte
             // header, but here the odd size is reported.
             b.info.biSize = 39;
             b.info.biHeight = 0;
         },
         After::kResetFileResolution, LoadStatus::kOs2Header},
        // Sizes beyond what the component keeps.
        {"2^31-1 x 2^31-1",
         [](BmpBuilder& b) {
             // Both dimensions are the largest positive 32-bit value, so the pixel count is near
             // 2^62.
             b.info.biWidth = INT32_MAX;
             b.info.biHeight = INT32_MAX;
         },
         After::kResetFileResolution, LoadStatus::kTooLarge},
        {"65536 x 65536 at 32 bits",
         [](BmpBuilder& b) {
             // 65536 x 65536 is 2^32 pixels, one past what a 32-bit count holds.
             b.info.biBitCount = 32;
             b.info.biWidth = 65536;
             b.info.biHeight = 65536;
         },
         After::kResetFileResolution, LoadStatus::kTooLarge},
        {"width 2^26 at 32 bits: width * depth is 2^31",
         [](BmpBuilder& b) {
             // 2^26 pixels times 32 bits is 2^31, one past INT32_MAX. Height 1 keeps the pixel
             // count small, so only the row size can trigger the refusal.
             b.info.biBitCount = 32;
             b.info.biWidth = 1 << 26;
             b.info.biHeight = 1;
         },
         After::kResetFileResolution, LoadStatus::kTooLarge},
        {"16384 x 16385 at 1 bit: 2^28 + 16384 pixels",
         [](BmpBuilder& b) {
             // 16384 bits make a row of just 2048 bytes. The count is 2^28 pixels plus one more
             // row of 16384, so the pixel count is what is refused.
             b.info.biBitCount = 1;
             b.info.biWidth = 16384;
             b.info.biHeight = 16385;
         },
         After::kResetFileResolution, LoadStatus::kTooLarge},
    };
    // Each of the sixteen header reads cut short: the file ends part-way
    // through the field (for bfType: after its first byte).
    for (const test::HeaderField& field : test::kHeaderFields) {
        // Drops only the field's last byte. For bfType, at offset 0 with 2 bytes, this leaves a
        // one-byte file.
        const std::size_t length = field.offset + field.size - 1;
        cases.push_back({std::string("file ends inside ") + field.name,
                         [length](BmpBuilder& b) { b.TruncateTo(length); }, After::kResetOwnResolution,
                         LoadStatus::kHeadersCutShort});
    }
    // ... and right before the field.
    for (const test::HeaderField& field : test::kHeaderFields) {
        // A cut at offset 0 would be a zero-length file, which duplicates the "empty file" case.
        if (field.offset == 0) continue;  // the empty file above
        const std::size_t length = field.offset;
        cases.push_back({std::string("file ends before ") + field.name,
                         [length](BmpBuilder& b) { b.TruncateTo(length); }, After::kResetOwnResolution,
                         LoadStatus::kHeadersCutShort});
    }
    return cases;
}

TEST(LoadFromFile, RefusedHeadersLeaveTheDocumentedImage) {
    TempDir dir;
    // A new image set to depth 1 supplies the standard two-entry table that a reset must restore.
    BitmapImage fresh1Bit;
    fresh1Bit.SetColorDepth(1);
    const ColorQuad standard0 = fresh1Bit.PaletteColor(0), standard1 = fresh1Bit.PaletteColor(1);

    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid 4 x 3, 24-bit file, so it differs from a loadable
        // file only in its own edit.
        BmpBuilder bmp(4, 3, 24);
        c.change(bmp);
        const test::Bytes bytes = bmp.Build();
        const std::string path = dir.Write("refused.bmp", bytes);

        BitmapImage image;
        GiveEarlierPicture(image);
        const ImageModel before = Snapshot(image);
        // LoadFromFile reports only true or false; the reason is checked through LoadBmpFile on a
        // second image below.
        EXPECT_FALSE(image.LoadFromFile(path.c_str()));
        const ImageModel after = Snapshot(image);

        // The reason, from the loader and from the shared model, and the
        // model's image after the refusal.
        BitmapImage again;
        // This image starts from the same earlier picture, so LoadBmpFile sees the same starting
        // state as the image above.
        GiveEarlierPicture(again);
        EXPECT_EQ(LoadBmpFile(platform::NativePathFromUtf8(path.c_str()), again).status, c.status);
        // The reference model is given the pre-load snapshot. Its status and its resulting image
        // must both agree with the loader; an empty FirstDifference string means no field differs.
        const test::ReferenceLoadResult model = test::ReferenceLoad(bytes, before);
        EXPECT_EQ(model.result.status, c.status);
        EXPECT_EQ(test::FirstDifference(after, model.image), "");

        // An untouched image has nothing to reset, so none of the reset checks below apply.
        if (c.after == After::kUntouched) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Every other refusal resets the image to one white pixel at depth 1 with the standard
        // table. Only the resolution depends on how far the headers were read.
        EXPECT_EQ(after.depth, 1);
        EXPECT_EQ(after.width, 1);
        EXPECT_EQ(after.height, 1);
        EXPECT_EQ(image.ReadPixel(0, 0), kWhite);
        EXPECT_EQ(image.PaletteSize(), 2);
        EXPECT_EQ(image.PaletteColor(0), standard0);
        EXPECT_EQ(image.PaletteColor(1), standard1);
        if (c.after == After::kResetOwnResolution) {
            EXPECT_EQ(after.ppmX, 1111);
            EXPECT_EQ(after.ppmY, 2222);
        } else {
            EXPECT_EQ(after.ppmX, 2835);
            EXPECT_EQ(after.ppmY, 2834);
        }
    }
}

TEST(LoadFromFile, FileThatCannotBeOpenedOrReadResetsTheImageButNotItsResolution) {
    TempDir dir;
    // A directory is refused like a file that cannot be opened.
    for (const std::string& path : {dir.Path("missing.bmp"), dir.Path("no/such/dir.bmp"), dir.Path()}) {
        SCOPED_TRACE(path);
        BitmapImage image;
        GiveEarlierPicture(image);
        EXPECT_FALSE(image.LoadFromFile(path.c_str()));
        EXPECT_EQ(image.ColorDepth(), 1);
        EXPECT_EQ(image.Width(), 1);
        EXPECT_EQ(image.Height(), 1);
        EXPECT_EQ(image.ReadPixel(0, 0), kWhite);
        // As with kResetOwnResolution, nothing from a file was read, so the earlier 1111 x 2222
        // stays.
        EXPECT_EQ(image.HorizontalPixelsPerMetre(), 1111);
        EXPECT_EQ(image.VerticalPixelsPerMetre(), 2222);
    }
    BitmapImage image;
    // A null path is refused like an unopenable one and leaves the image at depth 1.
    EXPECT_FALSE(image.LoadFromFile(nullptr));
    EXPECT_EQ(image.ColorDepth(), 1);
}

// --- True-colour files: where the rows are read from ----------------------------

struct TrueColourCase {
    // Each case names the depth it expects the loaded image to report.
    std::string name;
    int depth;
    // Applied after the pixels are filled, so a gap or a header change moves the rows but does not
    // alter them.
    std::function<void(BmpBuilder&)> change;
};

TEST(LoadFromFile, TrueColourRowsAreReadFromTheirOffset) {
    // bfOffBits is read as a signed offset. Zero, 2^31 and 2^32 - 1 all lie before the end of the
    // headers, so the rows are read where they follow directly, with no skip.
    const std::vector<TrueColourCase> cases = {
        {"24 bits", 24, [](BmpBuilder&) {}},
        {"32 bits, Reserved bytes kept", 32, [](BmpBuilder&) {}},
        {"1-byte gap", 24, [](BmpBuilder& b) { b.gap = {0xAA}; }},
        {"10000-byte gap, more than one skip buffer", 32, [](BmpBuilder& b) { b.gap.assign(10000, 0xAB); }},
        {"bfOffBits 0 is before the rows: no gap", 24, [](BmpBuilder& b) { b.bfOffBits = 0; }},
        {"bfOffBits 2^31 counts as negative: no gap", 24, [](BmpBuilder& b) { b.bfOffBits = 0x80000000u; }},
        {"bfOffBits 2^32-1 counts as negative: no gap", 32, [](BmpBuilder& b) { b.bfOffBits = 0xFFFFFFFFu; }},
        {"108-byte information header, 24 bits", 24, [](BmpBuilder& b) { b.SetInfoHeaderSize(108); }},
        {"108-byte information header, 32 bits", 32, [](BmpBuilder& b) { b.SetInfoHeaderSize(108); }},
        {"124-byte information header, 24 bits", 24, [](BmpBuilder& b) { b.SetInfoHeaderSize(124); }},
        {"124-byte information header, 32 bits, and a gap", 32,
         [](BmpBuilder& b) {
             // A 124-byte header with a 7-byte gap after it: the offset must account for both.
             b.SetInfoHeaderSize(124);
             b.gap.assign(7, 0xAC);
         }},
        {"fields the loader does not examine", 24,
         [](BmpBuilder& b) {
             // Sizes, reserved words, plane count and colour counts are set to nonsense. The load
             // must still match the model, which shows none of them steer the read.
             b.bfSize = 1;
             b.file.bfReserved1 = 0xFFFF;
             b.file.bfReserved2 = 0x1234;
             b.info.biSize = 41;
             b.info.biPlanes = 9;
             b.biSizeImage = 0xFFFFFFFFu;
             b.info.biClrUsed = 77;
             b.info.biClrImportant = 99;
         }},
    };
    TempDir dir;
    for (const TrueColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 x 2: rows of 9 or 12 pixel bytes; at 24 bits 3 bytes of padding.
        BmpBuilder bmp(3, 2, c.depth);
        bmp.FillPixels(13, 1);
        c.change(bmp);
        const test::Bytes bytes = bmp.Build();
        const std::string path = dir.Write("true.bmp", bytes);

        BitmapImage image;
        GiveEarlierPicture(image);
        // The image carries the earlier 8-bit picture when the load starts. The model below starts
        // fresh, so any leftover would show as a difference.
        ASSERT_TRUE(image.LoadFromFile(path.c_str()));
        EXPECT_EQ(image.ColorDepth(), c.depth);
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
        // The resolution now comes from the file.
        EXPECT_EQ(image.HorizontalPixelsPerMetre(), 2835);
        EXPECT_EQ(image.VerticalPixelsPerMetre(), 2834);
        EXPECT_EQ(test::FirstDifference(Snapshot(image), ModelOf(bytes)), "");
    }
}

TEST(LoadFromFile, ZeroResolutionStaysZero) {
    TempDir dir;
    BmpBuilder bmp(1, 1, 24);
    bmp.info.biXPelsPerMeter = 0;
    bmp.info.biYPelsPerMeter = 0;
    BitmapImage image;
    // Non-zero values are set first, so the zeros read afterwards must come from the file rather
    // than be kept or replaced by a default.
    image.SetPixelsPerMetre(1111, 2222);
    ASSERT_TRUE(image.LoadFromFile(dir.Write("res0.bmp", bmp.Build()).c_str()));
    EXPECT_EQ(image.HorizontalPixelsPerMetre(), 0);
    EXPECT_EQ(image.VerticalPixelsPerMetre(), 0);
}

TEST(LoadFromFile, ResolutionIsTakenAsSigned) {
    TempDir dir;
    BmpBuilder bmp(1, 1, 24);
    // -1 and INT32_MIN must come through as negative 32-bit values, not as large unsigned ones.
    bmp.info.biXPelsPerMeter = -1;
    bmp.info.biYPelsPerMeter = INT32_MIN;
    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(dir.Write("res.bmp", bmp.Build()).c_str()));
    EXPECT_EQ(image.HorizontalPixelsPerMetre(), -1);
    EXPECT_EQ(image.VerticalPixelsPerMetre(), INT32_MIN);
}

#ifndef _WIN32  // address-space limits in a forked child
// A gap claimed up to 2^31 - 1 bytes costs neither memory nor time: the
// skip ends with the file. Run in a child whose address space is limited,
// so that a block of the gap's size cannot be allocated.
TEST(LoadFromFile, HugeGapIsSkippedWithoutAllocatingIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve large regions of address space, so a tight RLIMIT_AS would break them
    // rather than the load.
    GTEST_SKIP() << "address-space limits do not mix with sanitizers";
#endif
    if (test::UnderEmulator()) {
        GTEST_SKIP() << "the emulator (" KORVEXA_EMULATOR ") reserves the guest's address space up front: "
                        "an RLIMIT_AS does not bound it";
    }
    TempDir dir;
    // The pixel bytes are 0x20, so any decoded row would not be white.
    BmpBuilder bmp(2, 2, 24);
    bmp.pixels.assign(bmp.pixels.size(), 0x20);
    // 2^31 - 1 is the largest offset that is still positive when read as signed. It points far
    // past the end of this small file, so the rows are never reached.
    bmp.bfOffBits = 0x7FFFFFFFu;
    const std::string path = dir.Write("huge-gap.bmp", bmp.Build());

    // The limit is set in a forked child so it cannot constrain the test process. The returned
    // value is the child's exit code.
    const int code = test::RunInChild([&path] {
        long pages = 0;
        // The first field of /proc/self/statm is the process's total size in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // The limit is the current size plus 256 MiB. The load has room to work, but a block near
        // 2 GiB for the gap cannot be allocated.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
        const rlimit addressSpace{limit, limit};
        if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) return 3;
        const auto start = std::chrono::steady_clock::now();
        BitmapImage image;
        if (!image.LoadFromFile(path.c_str())) return 4;
        // A skip that read or allocated the whole gap would take far longer than five seconds.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return 5;
        // The rows lie inside the gap: nothing is decoded.
        if (image.Width() != 2 || image.ReadPixel(0, 0) != kWhite || image.ReadPixel(1, 1) != kWhite) return 6;
        return 0;
    });
    // Each code identifies the step that failed in the child; codes 98 and above 128 come from
    // RunInChild itself.
    EXPECT_EQ(code, 0) << "3 setrlimit, 4 load failed, 5 too slow, 6 wrong pixels, 98 exception, >128 signal";
}

#endif

// --- Indexed files -----------------------------------------------------------------

TEST(LoadFromFile, ShortTableLeavesTheRestWhiteAndRowsFollowIt) {
    TempDir dir;
    BmpBuilder bmp(4, 1, 8);
    // Sixteen 4-byte entries after 54 header bytes give 54 + 64 = 118, which is why the rows start
    // there.
    bmp.SetTableEntries(16);  // bfOffBits 118
    const std::uint8_t row[] = {0, 15, 16, 255};
    std::copy(std::begin(row), std::end(row), bmp.Row(0).begin());
    const test::Bytes bytes = bmp.Build();
    // Offset 10 in the file header holds bfOffBits.
    ASSERT_EQ(LoadLE32(bytes.data() + 10), 118u);

    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(dir.Write("short-table.bmp", bytes).c_str()));
    // At 8 bits the table keeps all 256 entries even when the file supplies only 16.
    ASSERT_EQ(image.PaletteSize(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(image.PaletteColor(i), i < 16 ? TestTableColour(i) : kWhite) << "entry " << i;
    }
    EXPECT_EQ(image.ReadPixel(0, 0), TestTableColour(0));
    EXPECT_EQ(image.ReadPixel(1, 0), TestTableColour(15));
    // Indices 16 and 255 point past the entries the file supplied and read the white that fills
    // the rest.
    EXPECT_EQ(image.ReadPixel(2, 0), kWhite);
    EXPECT_EQ(image.ReadPixel(3, 0), kWhite);
}

TEST(LoadFromFile, OneByteGapAfterAFullTableIsSkipped) {
    TempDir dir;
    BmpBuilder bmp(3, 2, 8);
    // 54 header bytes plus a full 1024-byte table plus one gap byte puts the rows at 1079.
    bmp.gap = {0xEE};  // bfOffBits 1079
    const std::uint8_t top[] = {1, 2, 3}, bottom[] = {4, 5, 6};
    std::copy(std::begin(top), std::end(top), bmp.Row(0).begin());
    std::copy(std::begin(bottom), std::end(bottom), bmp.Row(1).begin());
    const test::Bytes bytes = bmp.Build();
    ASSERT_EQ(LoadLE32(bytes.data() + 10), 1079u);

    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(dir.Write("gap.bmp", bytes).c_str()));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(image.PaletteColor(i), TestTableColour(i)) << "entry " << i;
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(image.ReadPixel(x, 0), TestTableColour(top[x]));
        EXPECT_EQ(image.ReadPixel(x, 1), TestTableColour(bottom[x]));
    }
}

TEST(LoadFromFile, OffsetBelowOneEntryGivesAnAllWhiteTable) {
    // bfOffBits 57: no whole entry fits before it, so no entry is read.
    // bfOffBits 2^31 counts as negative: the same.
    TempDir dir;
    // With offset 57 only 3 bytes follow the headers, short of one 4-byte entry. With 54 no bytes
    // follow, and 0x80000000 is negative as a signed offset.
    for (const std::uint32_t offset : {57u, 54u, 0x80000000u}) {
        SCOPED_TRACE(offset);
        BmpBuilder bmp(8, 2, 1);
        bmp.SetTableEntries(0);
        bmp.bfOffBits = offset;
        // At 8 pixels and 1 bit, each 0x0F byte gives indices 0,0,0,0,1,1,1,1, so both table
        // entries are reached and both must read white.
        bmp.pixels.assign(bmp.pixels.size(), 0x0F);
        BitmapImage image;
        ASSERT_TRUE(image.LoadFromFile(dir.Write("white-table.bmp", bmp.Build()).c_str()));
        EXPECT_EQ(image.ColorDepth(), 1);
        EXPECT_EQ(image.PaletteColor(0), kWhite);
        EXPECT_EQ(image.PaletteColor(1), kWhite);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(image.ReadPixel(x, 1), kWhite);
    }
}

struct RowCase {
    std::string name;
    int depth, width;
    // The row bytes are written over a buffer already filled with 0xFF.
    std::vector<std::uint8_t> bytes;  // the start of the stored row; padding is 0xFF
    std::vector<int> indices;         // of the pixels, left to right
};

TEST(LoadFromFile, IndexedRowsDecodeToTableEntries) {
    // Nibbles are taken high half first. For example, 0xF0 0x5A 0x7E gives 15, 0, 5, 10, 7, and
    // the final 0xE is ignored because the width is 5. Bits are taken most significant first, so
    // 0xA5 gives 1,0,1,0,0,1,0,1.
    const std::vector<RowCase> cases = {
        {"8 bits", 8, 3, {0, 128, 255}, {0, 128, 255}},
        {"4 bits, 0x12 0x30", 4, 3, {0x12, 0x30}, {1, 2, 3}},
        {"4 bits, low half of the last byte ignored", 4, 3, {0x12, 0x3F}, {1, 2, 3}},
        {"4 bits, width 5", 4, 5, {0xF0, 0x5A, 0x7E}, {15, 0, 5, 10, 7}},
        {"1 bit, 0xA5 0x80", 1, 10, {0xA5, 0x80}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0}},
        {"1 bit, bits beyond the width ignored", 1, 10, {0xA5, 0xBF}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 0}},
    };
    TempDir dir;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder bmp(c.width, 1, c.depth);
        // With all-ones padding, any read past the width would give the highest index instead of
        // the expected one.
        std::fill(bmp.pixels.begin(), bmp.pixels.end(), 0xFF);
        std::copy(c.bytes.begin(), c.bytes.end(), bmp.Row(0).begin());
        BitmapImage image;
        ASSERT_TRUE(image.LoadFromFile(dir.Write("row.bmp", bmp.Build()).c_str()));
        ASSERT_EQ(image.Width(), c.width);
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(image.ReadPixel(x, 0), TestTableColour(c.indices[static_cast<std::size_t>(x)])) << "x " << x;
        }
    }
}

TEST(LoadFromFile, TableReservedBytesAreCarriedIntoPixels) {
    TempDir dir;
    // At 4 bits the byte 0x34 holds pixel 0 as its high nibble, index 3, and pixel 1 as its low
    // nibble, index 4.
    BmpBuilder bmp(2, 1, 4);
    bmp.table[3].Reserved = 0x99;
    bmp.table[4].Reserved = 0xFF;
    bmp.Row(0)[0] = 0x34;
    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(dir.Write("reserved.bmp", bmp.Build()).c_str()));
    EXPECT_EQ(image.PaletteColor(3).Reserved, 0x99);
    // The whole ColorQuad is compared, so each pixel must carry its entry's Reserved byte too.
    EXPECT_EQ(image.ReadPixel(0, 0), bmp.table[3]);
    EXPECT_EQ(image.ReadPixel(1, 0), bmp.table[4]);
}

TEST(LoadFromFile, TableRunningPastTheEndKeepsStandardColours) {
    TempDir dir;
    BmpBuilder bmp(2, 2, 8);
    // Entries 0 to 9 arrive whole, then 2 bytes of entry 10, then the file ends with no pixel
    // data.
    bmp.TruncateTo(bmp.TableOffset() + 4 * 10 + 2);  // inside entry 10
    // A fresh 8-bit image supplies the standard entries that unreached table slots must keep.
    BitmapImage standard;
    standard.SetColorDepth(8);

    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(dir.Write("cut-table.bmp", bmp.Build()).c_str()));
    EXPECT_EQ(image.ColorDepth(), 8);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(image.PaletteColor(i), TestTableColour(i)) << "entry " << i;
    // Entry 10 is left to chance; the ones after it were never reached.
    for (int i = 11; i < 256; ++i) EXPECT_EQ(image.PaletteColor(i), standard.PaletteColor(i)) << "entry " << i;
    // No row bytes arrived, so each pixel stays white.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(image.ReadPixel(x, y), kWhite);
    }
}

// The colour table follows the information header when biSize is one that
// producers write (52, 56, 64, 108, 124 bytes); any other biSize is not
// examined and the table is read from offset 54, where the saver writes it.
// After the OS/2 headers (12 and 16 bytes) and the longer ones producers
// write, the table follows the header; the 12-byte one has entries of 3
// bytes. After a header of any other size it is read from offset 54.
TEST(LoadFromFile, ColourTableFollowsOnlyInformationHeadersOfKnownSizes) {
    TempDir dir;
    for (const int depth : {1, 2, 4, 8}) {
        for (const std::uint32_t headerSize : {12u, 16u, 40u, 41u, 52u, 56u, 64u, 108u, 124u, 1000u, 0xFFFFFFFFu}) {
            // These are the header sizes after which the table is read right after the header; for
            // any other size it is read at 54.
            const bool tableAfterHeader = headerSize == 12 || headerSize == 16 || headerSize == 52 ||
                                          headerSize == 56 || headerSize == 64 || headerSize == 108 ||
                                          headerSize == 124;
            SCOPED_TRACE("depth " + std::to_string(depth) + ", biSize " + std::to_string(headerSize));
            BmpBuilder bmp(2, 2, depth);
            if (tableAfterHeader) {
                // SetInfoHeaderSize lays out a header of that length; the other branch changes
                // only the size field and leaves the layout at 40 bytes.
                bmp.SetInfoHeaderSize(headerSize);
            } else {
                bmp.info.biSize = headerSize;  // the saver's layout: table at 54
            }
            // Pixels 1, 0 on top and 0, 1 below, at every depth.
            const auto put = [&](int y, int first, int second) {
                auto row = bmp.Row(y);
                if (depth == 8) {
                    row[0] = static_cast<std::uint8_t>(first);
                    row[1] = static_cast<std::uint8_t>(second);
                } else {
                    // Two indices fill 2 * depth bits at the top of the first byte. For example,
                    // at depth 2, (1 << 2 | 0) << 4 gives 0x40, which is pixel indices 1 then 0.
                    row[0] = static_cast<std::uint8_t>((first << depth | second) << (8 - 2 * depth));
                }
            };
            put(0, 1, 0);
            put(1, 0, 1);
            const test::Bytes bytes = bmp.Build();
            // The 14-byte file header comes before the information header.
            const std::uint32_t tableOffset = tableAfterHeader ? 14 + headerSize : 54;
            const std::uint32_t entrySize = headerSize == 12 ? 3 : 4;
            // The builder's bfOffBits must put the rows right after the table. For example, at
            // depth 8 with a 124-byte header it is 138 + 4 * 256 = 1162.
            ASSERT_EQ(LoadLE32(bytes.data() + 10), tableOffset + entrySize * (1u << depth));

            BitmapImage image;
            ASSERT_TRUE(image.LoadFromFile(dir.Write("table.bmp", bytes).c_str()));
            ASSERT_EQ(image.ColorDepth(), depth);
            for (int i = 0; i < image.PaletteSize(); ++i) EXPECT_EQ(image.PaletteColor(i), TestTableColour(i));
            EXPECT_EQ(image.ReadPixel(0, 0), TestTableColour(1));
            EXPECT_EQ(image.ReadPixel(1, 0), TestTableColour(0));
            EXPECT_EQ(image.ReadPixel(0, 1), TestTableColour(0));
            EXPECT_EQ(image.ReadPixel(1, 1), TestTableColour(1));
        }
    }
}

// --- 16-bit files --------------------------------------------------------------------

struct WordCase {
    std::string name;
    std::function<void(BmpBuilder&)> change;  // of a 5-6-5 file with compression 3
    std::vector<std::uint16_t> words;         // one row, repeated in both rows
    std::vector<ColorQuad> colours;           // what they decode to
};

TEST(LoadFromFile, SixteenBitWordsDecodeThroughTheirMasks) {
    // Compression 0 at 16 bits is decoded as 5-5-5 with no masks read.
    const auto noMasks = [](BmpBuilder& b) { b.info.biCompression = 0; };
    // Builds an edit that writes three explicit masks, in red, green, blue order, into a file that
    // already has compression 3.
    const auto masks = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        return [=](BmpBuilder& b) { b.masks = {red, green, blue}; };
    };
    // A field's value is moved to the top of its byte. For example, with masks 0xC000, 0x00C0,
    // 0x0003 the word 0x4083 gives red 1, green 2, blue 3, which become 64, 128, 192. Five-bit
    // fields scale the same way: 31 becomes 248.
    const std::vector<WordCase> cases = {
        {"compression 0: 5-5-5", noMasks, {0x7FFF, 0x7C00}, {Rgb(248, 248, 248), Rgb(248, 0, 0)}},
        {"compression 0: top bit unused", noMasks, {0x8000, 0x03E0}, {Rgb(0, 0, 0), Rgb(0, 248, 0)}},
        {"compression 0 with a gap",
         [](BmpBuilder& b) {
             b.info.biCompression = 0;
             b.gap.assign(6, 0xEE);
         },
         {0x001F, 0x7C00},
         {Rgb(0, 0, 248), Rgb(248, 0, 0)}},
        {"compression 3: 5-6-5, odd width",
         [](BmpBuilder&) {},
         {0xFFFF, 0x07E0, 0x0020},
         {Rgb(248, 248, 248), Rgb(0, 248, 0), Rgb(0, 0, 0)}},
        {"compression 3 with a gap",
         [](BmpBuilder& b) { b.gap.assign(3, 0xEE); },
         {0xF800, 0x001F},
         {Rgb(248, 0, 0), Rgb(0, 0, 248)}},
        {"compression 3: mask high halves ignored",
         [](BmpBuilder& b) { b.masks = {0xABCDF800, 0x123407E0, 0xFFFF001F}; },
         {0x07E0, 0xF800},
         {Rgb(0, 248, 0), Rgb(248, 0, 0)}},
        {"compression 3: any masks",
         [](BmpBuilder& b) { b.masks = {0x000F, 0x00F0, 0xFF00}; },
         {0x1234},
         {Rgb(64, 48, 16)}},  // shifts 0, 3 (0xF0 -> 30) and 11; 4-bit red 4 lifted to 8
        // Fields narrower than 5 bits: a w-bit v gives v << (8 - w) at the
        // bottom (lifted), in the middle and at the top of the word alike.
        {"1-bit fields: top, middle, bottom",
         masks(0x8000, 0x0040, 0x0001),
         {0x8041, 0x0040, 0x0000},
         {Rgb(128, 128, 128), Rgb(0, 128, 0), Rgb(0, 0, 0)}},
        {"2-bit fields: top, middle, bottom",
         masks(0xC000, 0x00C0, 0x0003),
         {0x4083, 0xC0C1},
         {Rgb(64, 128, 192), Rgb(192, 192, 64)}},
        {"3-bit fields: top, middle, bottom",
         masks(0xE000, 0x01C0, 0x0007),
         {0xA0C7, 0x2041},
         {Rgb(160, 96, 224), Rgb(32, 32, 32)}},
        {"4-bit fields, X4R4G4B4: middle, middle, bottom",
         masks(0x0F00, 0x00F0, 0x000F),
         {0x0F8F, 0xF111},
         {Rgb(240, 128, 240), Rgb(16, 16, 16)}},
        {"4-bit fields: top, middle, bottom",
         masks(0xF000, 0x0780, 0x000F),
         {0x1081, 0xFFFF},
         {Rgb(16, 16, 16), Rgb(240, 240, 240)}},
        {"2-3-1 fields at the bottom",
         masks(0x0030, 0x000E, 0x0001),
         {0x003F, 0x0025},
         {Rgb(192, 224, 128), Rgb(128, 64, 128)}},
        {"5- and 6-bit fields at the bottom: not lifted",
         masks(0x07C0, 0x003F, 0x001F),
         {0x07FF, 0x0041},
         {Rgb(248, 248, 248), Rgb(8, 0, 8)}},
        {"masks inside a 108-byte header",
         [](BmpBuilder& b) { b.SetInfoHeaderSize(108); },
         {0x07E0, 0xF800, 0x001F},
         {Rgb(0, 248, 0), Rgb(248, 0, 0), Rgb(0, 0, 248)}},
        {"masks inside a 124-byte header, and a gap",
         [](BmpBuilder& b) {
             b.SetInfoHeaderSize(124);
             b.gap.assign(2, 0xEE);
         },
         {0x07E0, 0x0820},
         {Rgb(0, 248, 0), Rgb(8, 0, 0)}},
    };
    TempDir dir;
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One row holds one pixel per listed word, so an odd count of words gives padded rows.
        const int width = static_cast<int>(c.words.size());
        BmpBuilder bmp(width, 2, 16);
        std::fill(bmp.pixels.begin(), bmp.pixels.end(), 0xEE);  // odd widths: padding that must be skipped
        for (int y = 0; y < 2; ++y) {
            // Each word is stored little-endian, two bytes per pixel, in both rows.
            for (int x = 0; x < width; ++x) StoreLE16(bmp.Row(y).data() + 2 * x, c.words[static_cast<std::size_t>(x)]);
        }
        // Applied after the words are written, so header sizes and gaps move the rows without
        // changing them.
        c.change(bmp);

        BitmapImage image;
        ASSERT_TRUE(image.LoadFromFile(dir.Write("16.bmp", bmp.Build()).c_str()));
        EXPECT_EQ(image.ColorDepth(), 16);
        ASSERT_EQ(image.Width(), width);
        ASSERT_EQ(image.Height(), 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < width; ++x) {
                EXPECT_EQ(image.ReadPixel(x, y), c.colours[static_cast<std::size_t>(x)]) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(LoadFromFile, SixteenBitFileCutShortDecodesTheWholeWordsThatArrived) {
    // 3 x 2, compression 0: rows of 3 words and 2 padding bytes. Every word
    // is 0x7C00 (red); pixels whose word did not arrive in full stay white.
    const ColorQuad red = Rgb(248, 0, 0);
    struct Cut {
        std::size_t rowBytes;                  // bytes of pixel data kept
        std::vector<ColorQuad> bottom, top;    // rows y = 1 (stored first) and y = 0
    };
    // Each row is 6 word bytes plus 2 padding bytes, and the bottom row comes first. For example,
    // 3 bytes give one whole word, and 13 bytes give a full bottom row plus two words of the top
    // row.
    const std::vector<Cut> cuts = {
        {0, {kWhite, kWhite, kWhite}, {kWhite, kWhite, kWhite}},
        {3, {red, kWhite, kWhite}, {kWhite, kWhite, kWhite}},
        {6, {red, red, red}, {kWhite, kWhite, kWhite}},
        {7, {red, red, red}, {kWhite, kWhite, kWhite}},
        {12, {red, red, red}, {red, red, kWhite}},
        {13, {red, red, red}, {red, red, kWhite}},
        {15, {red, red, red}, {red, red, red}},
    };
    TempDir dir;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE("row bytes kept: " + std::to_string(cut.rowBytes));
        BmpBuilder bmp(3, 2, 16);
        bmp.info.biCompression = 0;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) StoreLE16(bmp.Row(y).data() + 2 * x, 0x7C00);
        }
        // Cutting at PixelOffset plus rowBytes keeps every header and exactly that many bytes of
        // pixel data.
        bmp.TruncateTo(bmp.PixelOffset() + cut.rowBytes);
        BitmapImage image;
        // A file cut short inside its rows still loads; the pixels it lacks are left white.
        ASSERT_TRUE(image.LoadFromFile(dir.Write("cut16.bmp", bmp.Build()).c_str()));
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(image.ReadPixel(x, 1), cut.bottom[static_cast<std::size_t>(x)]) << "x " << x;
            EXPECT_EQ(image.ReadPixel(x, 0), cut.top[static_cast<std::size_t>(x)]) << "x " << x;
        }
    }
}

TEST(LoadFromFile, SixteenBitFileEndingInsideItsMasksStillLoads) {
    TempDir dir;
    // The masks occupy bytes 54 to 65, so every one of these lengths ends before or inside them,
    // and none reaches the pixel data.
    for (const std::size_t length : {54u, 55u, 59u, 62u, 65u}) {
        SCOPED_TRACE(length);
        BmpBuilder bmp(3, 2, 16);
        bmp.TruncateTo(length);
        BitmapImage image;
        GiveEarlierPicture(image);
        // A file that ends in its masks still loads at its declared size and depth; with no row
        // data, every pixel is white.
        ASSERT_TRUE(image.LoadFromFile(dir.Write("cut-masks.bmp", bmp.Build()).c_str()));
        EXPECT_EQ(image.ColorDepth(), 16);
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(image.ReadPixel(x, y), kWhite);
        }
    }
}

TEST(LoadFromFile, LoadReplacesTheWholeEarlierPicture) {
    // A 24-bit load after an 8-bit picture: no table, Reserved 0, and the
    // loaded pixels only.
    TempDir dir;
    BmpBuilder bmp(1, 1, 24);
    // One 24-bit pixel is 3 colour bytes plus 1 byte of padding to reach 4.
    bmp.pixels = {10, 20, 30, 0};
    BitmapImage image;
    GiveEarlierPicture(image);
    // The earlier pixel's Reserved byte is 0x55. After the load it must be 0, which shows the
    // pixel came from the file and not from the earlier picture.
    image.WritePixel(0, 0, ColorQuad{1, 1, 1, 0x55});
    ASSERT_TRUE(image.LoadFromFile(dir.Write("one.bmp", bmp.Build()).c_str()));
    EXPECT_EQ(image.ColorDepth(), 24);
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.ReadPixel(0, 0), (ColorQuad{10, 20, 30, 0}));
    // Entry 5 was set in the earlier 8-bit picture; after the 24-bit load it reads white.
    EXPECT_EQ(image.PaletteColor(5), kWhite);  // no table at 24 bits
}

}  // namespace
}  // namespace korvexa
