// SPDX-License-Identifier: MIT
// The BMP reader: its verdict on the headers (malformed kept apart from
// unsupported, other formats named), and the rows it hands out when the
// file ends early.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/reader.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"

namespace korvexa {
namespace {

using test::BmpBuilder;
using test::Bytes;

LoadResult Verdict(const Bytes& file) {
    platform::MemorySource source(file);
    BmpReader reader(source);
    return reader.ReadHeaders();
}

Bytes Changed(int depth, void (*change)(BmpBuilder&)) {
    BmpBuilder bmp(3, 2, depth);
    change(bmp);
    return bmp.Build();
}

TEST(BmpReader, HeaderVerdictsSayWhatKindOfProblemAFileHas) {
    struct Case {
        std::string name;
        Bytes file;
        LoadStatus status;
        LoadProblem problem;
        std::string reason;
    };
    const Bytes valid = BmpBuilder(3, 2, 24).Build();
    const std::vector<Case> cases = {
        {"valid", valid, LoadStatus::kLoaded, LoadProblem::kNone, "loaded"},
        {"empty", {}, LoadStatus::kHeadersCutShort, LoadProblem::kMalformed, "the file ends inside its headers"},
        {"one byte", {'B'}, LoadStatus::kHeadersCutShort, LoadProblem::kMalformed, "the file ends inside its headers"},
        {"53 bytes", Bytes(valid.begin(), valid.begin() + 53), LoadStatus::kHeadersCutShort, LoadProblem::kMalformed,
         "the file ends inside its headers"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, LoadStatus::kNotBmp, LoadProblem::kNotBmp, "not a BMP file"},
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, LoadStatus::kNotBmp, LoadProblem::kNotBmp,
         "not a BMP file: it is a PNG image"},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, LoadStatus::kNotBmp, LoadProblem::kNotBmp,
         "not a BMP file: it is a JPEG image"},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, LoadStatus::kNotBmp, LoadProblem::kNotBmp,
         "not a BMP file: it is a GIF image"},
        {"TIFF, little-endian", {'I', 'I', 42, 0, 8, 0, 0, 0}, LoadStatus::kNotBmp, LoadProblem::kNotBmp,
         "not a BMP file: it is a TIFF image"},
        {"TIFF, big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}, LoadStatus::kNotBmp, LoadProblem::kNotBmp,
         "not a BMP file: it is a TIFF image"},
        {"WebP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, LoadStatus::kNotBmp, LoadProblem::kNotBmp,
         "not a BMP file: it is a WebP image"},
        {"RIFF but not WebP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, LoadStatus::kNotBmp,
         LoadProblem::kNotBmp, "not a BMP file"},
        {"RLE8 at 4 bits", Changed(4, [](BmpBuilder& b) { b.info.biCompression = 1; }),
         LoadStatus::kRleAtWrongDepth, LoadProblem::kMalformed, "RLE8 compression needs 8 bits per pixel"},
        {"RLE4 at 8 bits", Changed(8, [](BmpBuilder& b) { b.info.biCompression = 2; }),
         LoadStatus::kRleAtWrongDepth, LoadProblem::kMalformed, "RLE4 compression needs 4 bits per pixel"},
        {"compression 4", Changed(24, [](BmpBuilder& b) { b.info.biCompression = 4; }), LoadStatus::kEmbeddedJpeg,
         LoadProblem::kUnsupported, "JPEG images inside BMP files are not supported"},
        {"compression 5", Changed(24, [](BmpBuilder& b) { b.info.biCompression = 5; }), LoadStatus::kEmbeddedPng,
         LoadProblem::kUnsupported, "PNG images inside BMP files are not supported"},
        {"compression 11", Changed(24, [](BmpBuilder& b) { b.info.biCompression = 11; }),
         LoadStatus::kUnsupportedCompression, LoadProblem::kUnsupported, "unsupported compression 11"},
        {"OS/2 Huffman 1-D", Changed(1, [](BmpBuilder& b) { b.SetInfoHeaderSize(64).info.biCompression = 3; }),
         LoadStatus::kHuffman1D, LoadProblem::kUnsupported, "Huffman 1-D compression (OS/2) is not supported"},
        {"bit fields at 24 bits", Changed(24, [](BmpBuilder& b) { b.info.biCompression = 3; }),
         LoadStatus::kBitFieldsAtWrongDepth, LoadProblem::kUnsupported,
         "bit-field masks are supported only at 16 and 32 bits"},
        {"32-bit masks overlapping",
         Changed(32, [](BmpBuilder& b) { b.SetMasks32(0xFF0000, 0xFF00, 0xFF, 0x1000000F); }),
         LoadStatus::kInvalidMasks, LoadProblem::kMalformed,
         "invalid bit-field masks (not runs of bits, or overlapping)"},
        {"32-bit masks cut short",
         Changed(32, [](BmpBuilder& b) { b.SetMasks32(0xFF0000, 0xFF00, 0xFF).TruncateTo(60); }),
         LoadStatus::kHeadersCutShort, LoadProblem::kMalformed, "the file ends inside its headers"},
        {"depth 64", Changed(24, [](BmpBuilder& b) { b.info.biBitCount = 64; }), LoadStatus::kDepth64,
         LoadProblem::kUnsupported, "64-bit (high dynamic range) files are not supported"},
        {"depth 3", Changed(24, [](BmpBuilder& b) { b.info.biBitCount = 3; }), LoadStatus::kUnsupportedDepth,
         LoadProblem::kUnsupported, "unsupported colour depth 3"},
        {"top-down", Changed(24, [](BmpBuilder& b) { b.info.biHeight = -2; }), LoadStatus::kLoaded,
         LoadProblem::kNone, "loaded"},
        {"OS/2 1.x header", Changed(8, [](BmpBuilder& b) { b.SetInfoHeaderSize(12); }), LoadStatus::kLoaded,
         LoadProblem::kNone, "loaded"},
        {"OS/2 1.x header cut short", Changed(8, [](BmpBuilder& b) { b.SetInfoHeaderSize(12).TruncateTo(25); }),
         LoadStatus::kHeadersCutShort, LoadProblem::kMalformed, "the file ends inside its headers"},
        {"width 0", Changed(24, [](BmpBuilder& b) { b.info.biWidth = 0; }), LoadStatus::kInvalidDimensions,
         LoadProblem::kMalformed, "invalid dimensions"},
        {"height 0", Changed(24, [](BmpBuilder& b) { b.info.biHeight = 0; }), LoadStatus::kInvalidDimensions,
         LoadProblem::kMalformed, "invalid dimensions"},
        {"2^28 + 1 pixels", Changed(1, [](BmpBuilder& b) {
             b.info.biWidth = 1;
             b.info.biHeight = (1 << 28) + 1;
         }),
         LoadStatus::kTooLarge, LoadProblem::kTooLarge, "image too large"},
        // A short header of another size than OS/2's 12 and 16 bytes is read
        // as 40 bytes; when that fails some check, the header is named as
        // the reason, whichever check it was.
        {"OS/2 header", Changed(24, [](BmpBuilder& b) {
             b.info.biSize = 24;
             b.info.biBitCount = 0;
         }),
         LoadStatus::kOs2Header, LoadProblem::kUnsupported, "OS/2 (24-byte) information headers are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult result = Verdict(c.file);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.Problem(), c.problem);
        EXPECT_EQ(result.Describe(), c.reason);
    }
}

// An information header shorter than 40 bytes, of a size other than OS/2's
// 12 and 16, that nonetheless passes every check is read as the 40 bytes it
// is taken for, as it always was.
TEST(BmpReader, ShortInformationHeaderThatPassesTheChecksIsAccepted) {
    EXPECT_EQ(Verdict(Changed(24, [](BmpBuilder& b) { b.info.biSize = 24; })).status, LoadStatus::kLoaded);
}

// Bands follow the file's order: bottom row first, top row first in a
// top-down file; RLE data is handed out in the same bands as stored rows.
TEST(BmpReader, RowsComeInBandsThatTheBufferHolds) {
    struct Case {
        const char* name;
        int depth;
        void (*change)(BmpBuilder&);
        std::vector<std::tuple<int, int, int>> bands;  // first row, rows, step
    };
    const Case cases[] = {
        {"bottom-up", 24, [](BmpBuilder&) {}, {{4, 2, -1}, {2, 2, -1}, {0, 1, -1}}},
        {"top-down", 24, [](BmpBuilder& b) { b.TopDown(); }, {{0, 2, 1}, {2, 2, 1}, {4, 1, 1}}},
        {"RLE8", 8,
         [](BmpBuilder& b) { b.SetRle(test::RleData(std::vector<std::vector<std::uint8_t>>(5, {1, 2, 3}), 8)); },
         {{4, 2, -1}, {2, 2, -1}, {0, 1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder bmp(3, 5, c.depth);
        c.change(bmp);
        const Bytes file = bmp.Build();
        platform::MemorySource source(file);
        BmpReader reader(source);
        ASSERT_TRUE(reader.ReadHeaders().Loaded());
        reader.ReadUpToRows();
        std::vector<std::uint8_t> buffer(reader.RowSize() * 2 + 3);  // room for two rows and a bit
        std::vector<std::tuple<int, int, int>> bands;
        for (;;) {
            const RowBand band = reader.ReadBand(buffer);
            bands.emplace_back(band.firstY, band.rows, band.step);
            EXPECT_FALSE(band.fileEnded);
            if (reader.RowsToCome() == 0) break;
        }
        EXPECT_EQ(bands, c.bands);
    }
}

// RLE data that ends inside a row, or leaves the picture there, hands out
// the rows before it: the row it ended in does not count, whatever of it
// was decoded.
TEST(BmpReader, RleDataThatStopsInsideARowHandsOutTheRowsBeforeIt) {
    const std::vector<std::pair<std::string, Bytes>> endings = {
        {"data ends after a run", {2, 7}},
        {"data ends after a run past the end of the row", {6, 7}},
        {"data ends inside a literal", {0, 3, 1, 2}},
        {"a delta out of the picture", {0, 2, 0, 2}},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        Bytes data = {5, 9, 0, 0};  // the bottom row, whole
        data.insert(data.end(), ending.begin(), ending.end());
        const Bytes file = BmpBuilder(5, 3, 8).SetRle(data).Build();
        platform::MemorySource source(file);
        BmpReader reader(source);
        ASSERT_TRUE(reader.ReadHeaders().Loaded());
        reader.ReadUpToRows();
        std::vector<std::uint8_t> buffer(reader.RowSize() * 3);
        const RowBand band = reader.ReadBand(buffer);
        EXPECT_EQ(band.firstY, 2);
        EXPECT_EQ(band.rows, 1);
        EXPECT_TRUE(band.fileEnded);
        EXPECT_EQ(band.CutY(), 1);
        EXPECT_EQ(band.RowsAfterCut(3), 1);
        EXPECT_EQ(reader.RowsToCome(), 0);
    }
}

// RLE24 (compression 4 under an OS/2 2.x header) becomes the rows of an
// uncompressed 24-bit file, Blue Green Red and zero padding, by the rules
// of RLE8: runs of one pixel, literal pixels padded to an even byte count,
// ends of lines and of the picture, deltas; skipped pixels black, pixels
// past the end of a row dropped.
TEST(BmpReader, Rle24DataBecomesTheRowsOfAnUncompressedFile) {
    struct Case {
        const char* name;
        Bytes data;
        int rows;    // that arrive
        Bytes bytes;  // of those rows, in the file's order (bottom row first)
    };
    const Case cases[] = {
        {"runs, an end of line, an odd literal and its pad, an end of the picture",
         {2, 1, 2, 3, 1, 4, 5, 6, 0, 0, 0, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 1},
         2,
         {1, 2, 3, 1, 2, 3, 4, 5, 6, 0, 0, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0}},
        {"a delta: the pixels it passes are black",
         {1, 1, 2, 3, 0, 2, 1, 1, 1, 4, 5, 6, 0, 1},
         2,
         {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0}},
        {"a run past the end of the row",
         {5, 1, 2, 3, 0, 0, 0, 1},
         2,
         {1, 2, 3, 1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a literal past the end of the row, even: no pad",
         {0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 3, 9, 9, 9, 0, 0},
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0}},
        {"the data ends inside a run's pixel", {3, 1, 2}, 0, {}},
        {"the data ends inside a literal", {3, 1, 2, 3, 0, 0, 0, 3, 1, 2, 3, 4}, 1, {1, 2, 3, 1, 2, 3, 1, 2, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = BmpBuilder(3, 2, 24).SetRle(c.data).Build();
        platform::MemorySource source(file);
        BmpReader reader(source);
        ASSERT_TRUE(reader.ReadHeaders().Loaded());
        reader.ReadUpToRows();
        ASSERT_EQ(reader.RowSize(), 12u);
        std::vector<std::uint8_t> buffer(24, 0xEE);
        const RowBand band = reader.ReadBand(buffer);
        EXPECT_EQ(band.rows, c.rows);
        EXPECT_EQ(band.fileEnded, c.rows < 2);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 12 * band.rows), c.bytes);
    }
    // Under a Windows header compression 4 is JPEG.
    BmpBuilder windows = BmpBuilder(3, 2, 24).SetRle({0, 1});
    windows.SetInfoHeaderSize(kInfoHeaderSize);
    EXPECT_EQ(Verdict(windows.Build()).status, LoadStatus::kEmbeddedJpeg);
}

}  // namespace
}  // namespace korvexa
