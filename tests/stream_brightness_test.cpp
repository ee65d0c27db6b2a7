// The one-pass brightening against the in-memory path: for every file the
// loader accepts, BrightenBmp writes byte for byte what LoadBmp,
// ScaleBrightness and SaveBmp give, whatever the header variant, table,
// gap, cut or percent; a file the loader refuses gives the same refusal
// and no output.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/loader.h"
#include "bmp/saver.h"
#include "brightness/brightness.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"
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

void ExpectSameAsInMemory(const Bytes& file, std::int32_t percent) {
    const Expected expected = InMemory(file, percent);
    platform::MemorySource source(file);
    platform::MemorySink sink;
    const BrightnessResult result = BrightenBmp(source, sink, percent);
    ASSERT_EQ(result.load.status, expected.status) << result.load.Describe();
    EXPECT_EQ(result.saved, result.load.Loaded());
    EXPECT_EQ(test::FirstDifference(sink.Bytes(), expected.output), "") << "percent " << percent;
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

std::vector<Variant> Variants() {
    std::vector<Variant> variants;
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
        variants.push_back({"plain", depth, [](BmpBuilder&) {}});
        variants.push_back({"108-byte header", depth, [](BmpBuilder& b) { b.SetInfoHeaderSize(108); }});
        variants.push_back({"3-byte gap", depth, [](BmpBuilder& b) { b.gap = {1, 2, 3}; }});
        variants.push_back({"zero resolution", depth, [](BmpBuilder& b) {
                                b.info.biXPelsPerMeter = 0;
                                b.info.biYPelsPerMeter = 0;
                            }});
    }
    for (const int depth : {1, 4, 8}) {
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
        for (const int width : {1, 2, 3, 5, 7, 8, 9, 17}) {
            SCOPED_TRACE(testing::Message() << v.depth << " bits, " << v.name << ", width " << width);
            BmpBuilder bmp = Patterned(width, 3, v.depth);
            v.change(bmp);
            const Bytes file = bmp.Build();
            for (const std::int32_t percent : kPercents) ExpectSameAsInMemory(file, percent);
        }
    }
}

// Cut at every byte: in the headers (refused), the table or masks, the gap,
// and inside every row (a cut 16-bit row keeps its whole words).
TEST(StreamBrightness, GivesTheInMemoryPathsBytesForAFileCutAtEveryByte) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(testing::Message() << v.depth << " bits, " << v.name);
        BmpBuilder bmp = Patterned(5, 4, v.depth);
        v.change(bmp);
        const Bytes whole = bmp.Build();
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            for (const std::int32_t percent : {50, 150}) ExpectSameAsInMemory(cut, percent);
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
// headers, the table or masks, the gap or a row, both paths refuse the
// file with the read's errno (where the same bytes cut short would load
// with missing rows), the loader leaves its refused image and the
// brightening saves nothing. A read that would fail only past the last
// row is never made.
TEST(StreamBrightness, AReadThatFailsRefusesTheFileWhereACutFileWouldLoad) {
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
        BmpBuilder bmp = Patterned(5, 4, depth);
        bmp.gap = {1, 2, 3};
        const Bytes whole = bmp.Build();
        for (std::size_t readable = 0; readable <= whole.size(); ++readable) {
            SCOPED_TRACE(testing::Message() << depth << " bits, the read fails after " << readable << " of "
                                            << whole.size() << " bytes");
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
            EXPECT_EQ(result.saved, !failsInside);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Files the loader refuses: the same reason, and nothing written.
TEST(StreamBrightness, RefusesWhatTheLoaderRefusesAndWritesNothing) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"empty", {}},
        {"PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}},
        {"RLE", [] {
             BmpBuilder b(2, 2, 8);
             b.info.biCompression = 1;
             return b.Build();
         }()},
        {"top-down", [] {
             BmpBuilder b(2, 2, 24);
             b.info.biHeight = -2;
             return b.Build();
         }()},
        {"depth 2", [] {
             BmpBuilder b(2, 2, 24);
             b.info.biBitCount = 2;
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

}  // namespace
}  // namespace korvexa
