// The BMP reader: its verdict on the headers (malformed kept apart from
// unsupported, other formats named), and the rows it hands out when the
// file ends early.

#include <cstdint>
#include <string>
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
        {"RLE8", Changed(8, [](BmpBuilder& b) { b.info.biCompression = 1; }), LoadStatus::kCompressedRle,
         LoadProblem::kUnsupported, "compressed (RLE) files are not supported"},
        {"compression 4", Changed(24, [](BmpBuilder& b) { b.info.biCompression = 4; }),
         LoadStatus::kUnsupportedCompression, LoadProblem::kUnsupported, "unsupported compression 4"},
        {"bit fields at 32 bits", Changed(32, [](BmpBuilder& b) { b.info.biCompression = 3; }),
         LoadStatus::kBitFieldsNotAt16, LoadProblem::kUnsupported, "bit-field masks are supported only at 16 bits"},
        {"depth 2", Changed(24, [](BmpBuilder& b) { b.info.biBitCount = 2; }), LoadStatus::kUnsupportedDepth,
         LoadProblem::kUnsupported, "unsupported colour depth 2"},
        {"top-down", Changed(24, [](BmpBuilder& b) { b.info.biHeight = -2; }), LoadStatus::kTopDown,
         LoadProblem::kUnsupported, "top-down files are not supported"},
        {"width 0", Changed(24, [](BmpBuilder& b) { b.info.biWidth = 0; }), LoadStatus::kInvalidDimensions,
         LoadProblem::kMalformed, "invalid dimensions"},
        {"height 0", Changed(24, [](BmpBuilder& b) { b.info.biHeight = 0; }), LoadStatus::kInvalidDimensions,
         LoadProblem::kMalformed, "invalid dimensions"},
        {"2^28 + 1 pixels", Changed(1, [](BmpBuilder& b) {
             b.info.biWidth = 1;
             b.info.biHeight = (1 << 28) + 1;
         }),
         LoadStatus::kTooLarge, LoadProblem::kTooLarge, "image too large"},
        // A 12-byte header read as 40 bytes fails some check; the header is
        // named as the reason, whichever check it was.
        {"OS/2 header", Changed(24, [](BmpBuilder& b) {
             b.info.biSize = 12;
             b.info.biBitCount = 0;
         }),
         LoadStatus::kOs2Header, LoadProblem::kUnsupported, "OS/2 (12-byte) information headers are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult result = Verdict(c.file);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.Problem(), c.problem);
        EXPECT_EQ(result.Describe(), c.reason);
    }
}

// An information header shorter than 40 bytes that nonetheless passes every
// check is read as the 40 bytes it is taken for, as it always was.
TEST(BmpReader, ShortInformationHeaderThatPassesTheChecksIsAccepted) {
    EXPECT_EQ(Verdict(Changed(24, [](BmpBuilder& b) { b.info.biSize = 12; })).status, LoadStatus::kLoaded);
}

struct CutCase {
    int depth;
    std::size_t rowBytesKept;  // of the bottom row
    int wholeRows;
    std::size_t partialPixels;
};

// A 5 x 3 file cut inside its second stored row: one whole row, then the
// cut row, of which only a 16-bit file keeps the whole words that arrived.
TEST(BmpReader, AFileCutInsideARowHandsOutTheWholeRowsAndSaysWhereItEnded) {
    const CutCase cases[] = {
        {24, 0, 1, 0}, {24, 14, 1, 0}, {32, 19, 1, 0}, {8, 5, 1, 0}, {16, 0, 1, 0}, {16, 1, 1, 0}, {16, 7, 1, 3},
        {16, 10, 1, 5},  // all five words, the padding missing: the row is not whole
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.rowBytesKept << " bytes of the cut row");
        BmpBuilder bmp(5, 3, c.depth);
        const Bytes whole = bmp.Build();
        const std::size_t length = bmp.PixelOffset() + bmp.RowSize() + c.rowBytesKept;
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        platform::MemorySource source(cut);
        BmpReader reader(source);
        ASSERT_TRUE(reader.ReadHeaders().Loaded());
        reader.ReadColorTableOrMasks();
        std::vector<std::uint8_t> buffer(reader.RowSize() * 3);
        const RowBand band = reader.ReadBand(buffer);
        EXPECT_EQ(band.firstY, 2);
        EXPECT_EQ(band.rows, c.wholeRows);
        EXPECT_TRUE(band.fileEnded);
        EXPECT_EQ(band.partialPixels, c.partialPixels);
        EXPECT_EQ(reader.RowsToCome(), 0);
    }
}

TEST(BmpReader, RowsComeInBandsThatTheBufferHolds) {
    BmpBuilder bmp(3, 5, 24);
    const Bytes file = bmp.Build();
    platform::MemorySource source(file);
    BmpReader reader(source);
    ASSERT_TRUE(reader.ReadHeaders().Loaded());
    reader.ReadColorTableOrMasks();
    std::vector<std::uint8_t> buffer(reader.RowSize() * 2 + 3);  // room for two rows and a bit
    std::vector<std::pair<int, int>> bands;
    for (;;) {
        const RowBand band = reader.ReadBand(buffer);
        bands.emplace_back(band.firstY, band.rows);
        EXPECT_FALSE(band.fileEnded);
        if (reader.RowsToCome() == 0) break;
    }
    EXPECT_EQ(bands, (std::vector<std::pair<int, int>>{{4, 2}, {2, 2}, {0, 1}}));
}

}  // namespace
}  // namespace korvexa
