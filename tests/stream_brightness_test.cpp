// SPDX-License-Identifier: MIT
// The one-pass brightening against the in-memory path: for every file the
// loader accepts, BrightenBmp writes byte for byte what LoadBmp,
// ScaleBrightness and SaveBmp give, whatever the header variant (OS/2
// ones included), table, orientation, RLE data, bit fields, gap, cut or
// percent, and that is the reference model's picture brightened; a file
// the loader refuses gives the same refusal and no output.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/byte_order.h"
#include "bmp/loader.h"
#include "bmp/saver.h"
#include "brightness/brightness.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"
#include "support/module.h"
#include "support/reference_bmp.h"

namespace korvexa {
namespace {

using test::BmpBuilder;
using test::Bytes;

constexpr std::int32_t kPercents[] = {-7, 0, 50, 99, 100, 108, 150, 200, 2147483647};

// The in-memory path: nothing when the file does not load.
struct Expected {
    LoadStatus status;
    Bytes output;
};

Expected InMemory(const Bytes& file, std::int32_t percent) {
    platform::MemorySource source(file);
    BitmapImage image;
    const LoadResult load = LoadBmp(source, image);
    if (!load.Loaded()) return {load.status, {}};
    ScaleBrightness(image, BrightnessFactor(percent));
    platform::MemorySink sink;
    EXPECT_TRUE(SaveBmp(image, sink));
    return {load.status, sink.Bytes()};
}

// The one-pass brightening against the in-memory path, and (unless told
// not to) both against the reference model: its picture of the file
// brightened, encoded in the file's stored form.
void ExpectSameAsInMemory(const Bytes& file, std::int32_t percent, bool againstModel = true) {
    const Expected expected = InMemory(file, percent);
    platform::MemorySource source(file);
    platform::MemorySink sink;
    const BrightnessResult result = BrightenBmp(source, sink, percent);
    ASSERT_EQ(result.load.status, expected.status) << result.load.Describe();
    EXPECT_EQ(result.Saved(), result.load.Loaded());
    EXPECT_EQ(test::FirstDifference(sink.Bytes(), expected.output), "") << "percent " << percent;
    if (!againstModel) return;
    const test::ReferenceLoadResult model = test::ReferenceLoad(file, test::Snapshot(BitmapImage()));
    ASSERT_EQ(model.result.status, expected.status);
    if (model.result.Loaded()) {
        EXPECT_EQ(test::FirstDifference(expected.output,
                                        test::ReferenceEncode(test::ReferenceBrightened(model.image, percent))),
                  "")
            << "percent " << percent;
    }
}

// A file whose pixel bytes all differ from their neighbours, padding
// included, so that a transform that touches the wrong byte shows.
BmpBuilder Patterned(int width, int height, int depth) {
    BmpBuilder bmp(width, height, depth);
    bmp.FillPixels(151, 29);
    return bmp;
}

struct Variant {
    std::string name;
    int depth;
    void (*change)(BmpBuilder&);
};

// Every pixel's index of a w x h picture, file row after file row, as RLE
// data: runs, literals of odd and even length, a row of one index. At 24
// bits index v stands for a colour of its own.
Bytes PatternedRle(int width, int height, int depth) {
    std::vector<std::vector<std::uint8_t>> rows;
    const int indices = depth == 4 ? 16 : 256;
    for (int k = 0; k < height; ++k) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            row.push_back(static_cast<std::uint8_t>(k % 3 == 1 ? k : (x / 3 + 5 * k + x * (k % 2)) % indices));
        }
        rows.push_back(row);
    }
    if (depth != 24) return test::RleData(rows, depth);
    std::vector<std::vector<ColorQuad>> colours;
    for (const std::vector<std::uint8_t>& row : rows) {
        colours.emplace_back();
        for (const std::uint8_t v : row) {
            colours.back().push_back(ColorQuad{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(7 * v), 0});
        }
    }
    return test::Rle24Data(colours);
}

// The 8-bit files of the newer variants take a table of 16 entries: every
// cut of a file costs a brightening whose table work grows with the
// table's square, and the full tables are the plain variants' to cover.
void ShortTableAt8Bits(BmpBuilder& b) {
    if (b.info.biBitCount == 8) b.SetTableEntries(16);
}

std::vector<Variant> Variants() {
    std::vector<Variant> variants;
    for (const int depth : {1, 2, 4, 8, 16, 24, 32}) {
        variants.push_back({"plain", depth, [](BmpBuilder&) {}});
        variants.push_back({"top-down", depth, [](BmpBuilder& b) { ShortTableAt8Bits(b.TopDown()); }});
        variants.push_back({"108-byte header", depth, [](BmpBuilder& b) { b.SetInfoHeaderSize(108); }});
        variants.push_back({"3-byte gap", depth, [](BmpBuilder& b) { b.gap = {1, 2, 3}; }});
        variants.push_back({"zero resolution", depth, [](BmpBuilder& b) {
                                b.info.biXPelsPerMeter = 0;
                                b.info.biYPelsPerMeter = 0;
                            }});
    }
    for (const int depth : {1, 2, 4, 8, 24}) {
        variants.push_back(
            {"OS/2 1.x header", depth, [](BmpBuilder& b) { ShortTableAt8Bits(b.SetInfoHeaderSize(12)); }});
        variants.push_back({"OS/2 2.x header of 16 bytes", depth,
                            [](BmpBuilder& b) { ShortTableAt8Bits(b.SetInfoHeaderSize(16)); }});
    }
    for (const int depth : {4, 8, 24}) {
        variants.push_back({"RLE", depth, [](BmpBuilder& b) {
                                b.SetRle(PatternedRle(b.info.biWidth, b.info.biHeight, b.info.biBitCount));
                                ShortTableAt8Bits(b);
                            }});
        variants.push_back({"RLE, top-down", depth, [](BmpBuilder& b) {
                                b.SetRle(PatternedRle(b.info.biWidth, b.info.biHeight, b.info.biBitCount));
                                ShortTableAt8Bits(b.TopDown());
                            }});
        // Deltas over and down, an early end of line and of the picture.
        variants.push_back({"RLE with skips", depth, [](BmpBuilder& b) {
                                ShortTableAt8Bits(b.SetRle(b.info.biBitCount == 24
                                                               ? Bytes{1, 0x21, 0x22, 0x23, 0, 2, 1, 1, 1, 0x43,
                                                                       0x44, 0x45, 0, 0, 0, 1}
                                                               : Bytes{1, 0x21, 0, 2, 1, 1, 1, 0x43, 0, 0, 0, 1}));
                            }});
    }
    // 32-bit bit fields: the usual masks, others, alpha, narrow and wide
    // channels, in the headers that hold them.
    variants.push_back({"bit fields BGR", 32, [](BmpBuilder& b) { b.SetMasks32(0xFF0000, 0xFF00, 0xFF); }});
    variants.push_back({"bit fields XBGR", 32, [](BmpBuilder& b) { b.SetMasks32(0xFF000000, 0xFF0000, 0xFF00); }});
    variants.push_back({"bit fields BGRA (compression 6)", 32,
                        [](BmpBuilder& b) { b.SetMasks32(0xFF0000, 0xFF00, 0xFF, 0xFF000000); }});
    variants.push_back({"bit fields ARGB in a 124-byte header", 32, [](BmpBuilder& b) {
                            b.SetInfoHeaderSize(124).SetMasks32(0xFF00, 0xFF0000, 0xFF000000, 0xFF);
                        }});
    variants.push_back({"bit fields 10-10-10-2 in a 56-byte header", 32, [](BmpBuilder& b) {
                            b.SetInfoHeaderSize(56).SetMasks32(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
                        }});
    variants.push_back({"bit fields 6-17-5 and 1 bit of alpha in a 108-byte header", 32, [](BmpBuilder& b) {
                            b.SetInfoHeaderSize(108).SetMasks32(0x0FC00000, 0x3FFFE0, 0x1F, 0x80000000);
                        }});
    variants.push_back({"bit fields 11-11-10, top-down", 32, [](BmpBuilder& b) {
                            b.SetMasks32(0xFFE00000, 0x1FFC00, 0x3FF).TopDown();
                        }});
    variants.push_back({"bit fields without green, alpha top-down", 32, [](BmpBuilder& b) {
                            b.SetMasks32(0xFF, 0, 0xFF00, 0xFFFF0000).TopDown();
                        }});
    variants.push_back({"bit fields 16 bits with compression 6", 16,
                        [](BmpBuilder& b) { b.info.biCompression = kCompressionAlphaBitFields; }});
    for (const int depth : {1, 2, 4, 8}) {
        variants.push_back({"table of 2 entries", depth, [](BmpBuilder& b) { b.SetTableEntries(2); }});
        variants.push_back({"no table", depth, [](BmpBuilder& b) { b.SetTableEntries(0); }});
        variants.push_back({"table with Reserved bytes", depth, [](BmpBuilder& b) {
                                for (std::size_t i = 0; i < b.table.size(); ++i) {
                                    b.table[i].Reserved = static_cast<std::uint8_t>(i + 1);
                                }
                            }});
        variants.push_back({"a table of one repeated colour (ties)", depth, [](BmpBuilder& b) {
                                for (ColorQuad& entry : b.table) entry = ColorQuad{10, 20, 30, 0};
                            }});
    }
    variants.push_back({"5-5-5 without bit fields", 16, [](BmpBuilder& b) { b.info.biCompression = 0; }});
    variants.push_back({"4-4-4 masks", 16, [](BmpBuilder& b) { b.masks = {0x0F00, 0x00F0, 0x000F}; }});
    variants.push_back({"overlapping masks", 16, [](BmpBuilder& b) { b.masks = {0xFFFF, 0x0FF0, 0x0000}; }});
    variants.push_back({"bfOffBits inside the headers", 24, [](BmpBuilder& b) { b.bfOffBits = 20; }});
    variants.push_back({"bfOffBits negative", 8, [](BmpBuilder& b) { b.bfOffBits = 0xFFFFFFF0u; }});
    return variants;
}

TEST(StreamBrightness, GivesTheInMemoryPathsBytesForEveryVariantWidthAndPercent) {
    for (const Variant& v : Variants()) {
        // 150 pixels: four rows hold whole vectors whose bytes run across
        // a row's padding into the next row, at every depth.
        for (const int width : {1, 2, 3, 5, 7, 8, 9, 17, 150}) {
            SCOPED_TRACE(testing::Message() << v.depth << " bits, " << v.name << ", width " << width);
            BmpBuilder bmp = Patterned(width, 4, v.depth);
            v.change(bmp);
            const Bytes file = bmp.Build();
            for (const std::int32_t percent : kPercents) ExpectSameAsInMemory(file, percent);
        }
    }
}

// Cut at every byte: in the headers (refused), the table or masks, the gap,
// and inside every row (a cut 16-bit row keeps its whole words). Of the
// truncation tests this one and hostile_inputs_test's (which runs every
// prefix through the module's files) are kept: this one holds both paths'
// bytes to the model at every cut of every form, and the model itself to
// what a cut means: each pixel is the whole file's or white, and none that
// arrived is lost as the file grows.
TEST(StreamBrightness, GivesTheInMemoryPathsBytesForAFileCutAtEveryByte) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(testing::Message() << v.depth << " bits, " << v.name);
        BmpBuilder bmp = Patterned(5, 4, v.depth);
        v.change(bmp);
        const Bytes whole = bmp.Build();
        const test::ImageModel uncut = test::ReferenceLoad(whole, test::Snapshot(BitmapImage())).image;
        std::size_t keptBefore = 0;
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            // The model once: the percent changes nothing of where a file ends.
            ExpectSameAsInMemory(cut, 50, false);
            ExpectSameAsInMemory(cut, 150);
            const test::ReferenceLoadResult model = test::ReferenceLoad(cut, test::Snapshot(BitmapImage()));
            if (model.result.Loaded()) {
                ASSERT_EQ(model.image.pixels.size(), uncut.pixels.size()) << "cut after " << length << " bytes";
                std::size_t kept = 0;
                for (std::size_t i = 0; i < uncut.pixels.size(); ++i) {
                    const ColorQuad pixel = model.image.pixels[i];
                    EXPECT_TRUE(pixel == uncut.pixels[i] || pixel == kWhite) << "pixel " << i << ", cut " << length;
                    kept += pixel == uncut.pixels[i] ? 1 : 0;
                }
                EXPECT_GE(kept, keptBefore) << "cut after " << length << " bytes";
                keptBefore = kept;
            }
            if (testing::Test::HasFailure()) return;
        }
        EXPECT_EQ(keptBefore, uncut.pixels.size());
    }
}

// A file cut inside its rows at every depth, with rows longer than the
// widest vector: the row the file ended in goes through the kernel with
// whatever whole pixels arrived (16 bits), vectors and the bytes after
// them, or is missing like the rows after it (every other depth). Every
// length from the first pixel byte to the last is tried.
TEST(StreamBrightness, AFileCutInsideItsRowsAtEveryDepthGivesTheInMemoryPathsBytes) {
    for (const int depth : {1, 2, 4, 8, 16, 24, 32}) {
        BmpBuilder bmp = Patterned(83, 3, depth);
        const Bytes whole = bmp.Build();
        for (std::size_t length = bmp.PixelOffset() + 1; length < whole.size(); ++length) {
            SCOPED_TRACE(testing::Message() << depth << " bits, cut after " << length << " of " << whole.size());
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            ExpectSameAsInMemory(cut, 150, length % 7 == 0);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// The first bytes of a file, then a read that fails with EIO, as a disk
// that cannot read a sector gives.
class FailingSource final : public platform::ByteSource {
public:
    FailingSource(std::span<const std::uint8_t> bytes, std::size_t readable) : bytes_(bytes.first(readable)) {}

    std::size_t Read(std::span<std::uint8_t> destination) override {
        if (AtEnd()) return 0;
        const std::size_t count = std::min(destination.size(), bytes_.size() - position_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, destination.begin());
        position_ += count;
        if (count < destination.size()) {
            RecordReadError(EIO);
            MarkEnd();
        }
        return count;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A read that fails is not the end of the file, wherever it fails: in the
// headers, the table or masks, the gap or a row, or RLE data, both paths
// refuse the file with the read's errno (where the same bytes cut short
// would load with missing rows), the loader leaves its refused image and
// the brightening saves nothing. A read that would fail only past the last
// row is never made, or (RLE data, read ahead) is no matter.
TEST(StreamBrightness, AReadThatFailsRefusesTheFileWhereACutFileWouldLoad) {
    std::vector<Variant> forms;
    for (const int depth : {1, 4, 8, 16, 24, 32}) forms.push_back({"with a gap", depth, [](BmpBuilder&) {}});
    for (const Variant& v : Variants()) {
        const std::string name = v.name;
        const bool newForm = name.find("top-down") != std::string::npos || name.find("OS/2") != std::string::npos ||
                             name.find("RLE") != std::string::npos || name.find("bit fields") != std::string::npos ||
                             v.depth == 2;
        if (newForm && name.find("plain") == std::string::npos) forms.push_back(v);
    }
    for (const Variant& v : forms) {
        BmpBuilder bmp = Patterned(5, 4, v.depth);
        v.change(bmp);
        // (Not after a short table: rows follow such a table, and the last
        // bytes of the file are never read.)
        if (v.name == std::string("with a gap")) bmp.gap = {1, 2, 3};
        const Bytes whole = bmp.Build();
        for (std::size_t readable = 0; readable <= whole.size(); ++readable) {
            SCOPED_TRACE(testing::Message() << v.depth << " bits, " << v.name << ", the read fails after "
                                            << readable << " of " << whole.size() << " bytes");
            const bool failsInside = readable < whole.size();
            FailingSource loaderSource(whole, readable);
            BitmapImage image;
            const LoadResult load = LoadBmp(loaderSource, image);
            EXPECT_EQ(load.status, failsInside ? LoadStatus::kReadError : LoadStatus::kLoaded) << load.Describe();
            if (failsInside) {
                EXPECT_EQ(load.value, EIO);
                EXPECT_EQ(load.Describe(), "read error: " + std::string(std::strerror(EIO)));
                EXPECT_EQ(image.Width() * image.Height() * image.ColorDepth(), 1);
            }
            FailingSource source(whole, readable);
            platform::MemorySink sink;
            const BrightnessResult result = BrightenBmp(source, sink, 150);
            EXPECT_EQ(result.load.status, load.status);
            EXPECT_EQ(result.load.value, load.value);
            EXPECT_EQ(result.Saved(), !failsInside);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Files the loader refuses: the same reason, and nothing written.
TEST(StreamBrightness, RefusesWhatTheLoaderRefusesAndWritesNothing) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"empty", {}},
        {"PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}},
        {"JPEG inside", [] {
             BmpBuilder b(2, 2, 24);
             b.info.biCompression = kCompressionJpeg;
             return b.Build();
         }()},
        {"RLE at 24 bits", [] {
             BmpBuilder b(2, 2, 24);
             b.info.biCompression = kCompressionRle8;
             return b.Build();
         }()},
        {"32-bit masks that overlap", [] {
             BmpBuilder b(2, 2, 32);
             b.SetMasks32(0xFF0000, 0xFFFF00, 0xFF);
             return b.Build();
         }()},
        {"depth 3", [] {
             BmpBuilder b(2, 2, 24);
             b.info.biBitCount = 3;
             return b.Build();
         }()},
        {"too large", [] {
             BmpBuilder b(2, 2, 24);
             b.info.biWidth = 1 << 20;
             b.info.biHeight = 1 << 20;
             return b.Build();
         }()},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        ExpectSameAsInMemory(file, 150);
    }
}

// An A4R4G4B4 file as other software writes it (a 56-byte header with an
// alpha mask): at 100 % the export writes each 4-bit channel v lifted to
// v << 4, then kept to 5-6-5 bits. Pure blue 15 is 240, as pure red is.
TEST(StreamBrightness, FourBitChannelsComeOutLifted) {
    BmpBuilder bmp(4, 1, 16);
    bmp.SetInfoHeaderSize(56);
    bmp.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const std::uint16_t words[] = {0xF00F, 0x0F00, 0x00F0, 0x8421};
    for (std::size_t x = 0; x < 4; ++x) StoreLE16(bmp.Row(0).data() + 2 * x, words[x]);
    // Blue 240, red 240, green 240, and red 64, green 32, blue 16, as 5-6-5.
    const std::uint16_t expected[] = {240 >> 3, (240 >> 3) << 11, (240 >> 2) << 5,
                                      (64 >> 3) << 11 | (32 >> 2) << 5 | 16 >> 3};

    const Bytes output = test::BrightenedByModule(bmp.Build(), 100);
    ASSERT_EQ(output.size(), kHeadersSize + 12 + 8);
    for (std::size_t x = 0; x < 4; ++x) {
        EXPECT_EQ(LoadLE16(output.data() + kHeadersSize + 12 + 2 * x), expected[x]) << "pixel " << x;
    }
}

}  // namespace
}  // namespace korvexa
