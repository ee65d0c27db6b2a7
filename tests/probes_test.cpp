// SPDX-License-Identifier: MIT
// Header probes: the headers of a file as they stand, unchecked, and the
// values of fresh records for every field the file does not reach.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/byte_order.h"
#include "bmp/utf8_path_api.h"
#include "support/bmp_builder.h"

namespace korvexa {
namespace {

using test::BmpBuilder;
using test::Bytes;
using test::TempDir;

// The fields of each record in file order, for whole-record comparisons.
using FileFields = std::array<std::int64_t, 5>;
using InfoFields = std::array<std::int64_t, 11>;

FileFields Fields(const FileHeader& h) { return {h.bfType, h.bfSize, h.bfReserved1, h.bfReserved2, h.bfOffBits}; }

InfoFields Fields(const InfoHeader& h) {
    return {h.biSize,        h.biWidth,         h.biHeight,        h.biPlanes,  h.biBitCount,     h.biCompression,
            h.biSizeImage,   h.biXPelsPerMeter, h.biYPelsPerMeter, h.biClrUsed, h.biClrImportant};
}

// Fresh records: the documented defaults, 0 elsewhere.
constexpr FileFields kFreshFile = {19778, 0, 0, 0, 0};
constexpr InfoFields kFreshInfo = {0, 0, 0, 1, 0, 0, 0, 3780, 3780, 0, 0};

// The five file-header fields as the first 14 bytes give them.
FileFields FileFieldsOf(const Bytes& b) {
    return {LoadLE16(&b[0]), LoadLE32(&b[2]), LoadLE16(&b[6]), LoadLE16(&b[8]), LoadLE32(&b[10])};
}

// The eleven info-header fields as bytes 14 to 53 give them (widths and
// signedness of the record).
InfoFields InfoFieldsOf(const Bytes& b) {
    const auto s32 = [&b](std::size_t at) { return std::int64_t{static_cast<std::int32_t>(LoadLE32(&b[at]))}; };
    return {LoadLE32(&b[14]), s32(18),          s32(22),          LoadLE16(&b[26]), LoadLE16(&b[28]), LoadLE32(&b[30]),
            LoadLE32(&b[34]), s32(38),          s32(42),          LoadLE32(&b[46]), LoadLE32(&b[50])};
}

// A non-BMP file: a GIF header and then some bytes, 60 in all.
Bytes GifLike() {
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a'};
    for (std::uint8_t i = 0; bytes.size() < 60; ++i) bytes.push_back(static_cast<std::uint8_t>(0x81 + 3 * i));
    return bytes;
}

TEST(ReadFileHeaderFrom, GivesTheFirstFourteenBytesUnchecked) {
    const Bytes valid = BmpBuilder(2, 2, 24).Build();
    const Bytes gif = GifLike();
    struct Case {
        std::string name;
        Bytes bytes;
        FileFields expected;
    };
    const std::vector<Case> cases = {
        {"empty file: nothing read over the fresh bfType", {}, kFreshFile},
        {"first two bytes zero", Bytes(2, 0), {0, 0, 0, 0, 0}},
        {"fourteen zero bytes", Bytes(14, 0), {0, 0, 0, 0, 0}},
        {"not BM: raw fields", gif, FileFieldsOf(gif)},
        {"not BM, spelled out", gif, {0x4947, 0x61393846, 0x8481, 0x8A87, 0x9693908D}},
        {"valid file", valid, {19778, 70, 0, 0, 54}},
        {"ends inside bfType", {'B'}, kFreshFile},
        {"ends inside bfSize", {'Q', 'M', 0x11, 0x22, 0x33}, {0x4D51, 0, 0, 0, 0}},
        {"ends inside bfOffBits",
         {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {19778, 0x04030201, 0x0605, 0x0807, 0}},
        {"fourteen bytes", Bytes(valid.begin(), valid.begin() + 14), FileFieldsOf(valid)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fields(ReadFileHeaderFrom(dir.Write("f.bmp", c.bytes).c_str())), c.expected);
    }
}

TEST(ReadInfoHeaderFrom, GivesBytesFourteenToFiftyThreeUnchecked) {
    BmpBuilder topDown(3, 5, 8);
    topDown.info.biHeight = -5;
    topDown.info.biCompression = 1;
    topDown.info.biXPelsPerMeter = -2;
    const Bytes valid = BmpBuilder(2, 2, 24).Build();
    const Bytes gif = GifLike();
    // A file with a 12-byte information header: biSize 12, 16-bit width 2
    // and height 3, planes 1, depth 8, then a table of 3-byte entries.
    Bytes core = BmpBuilder(2, 3, 8).TruncateTo(14).Build();
    core.insert(core.end(), {12, 0, 0, 0, 2, 0, 3, 0, 1, 0, 8, 0});
    for (int i = 0; i < 3 * 256; ++i) core.push_back(static_cast<std::uint8_t>(i));
    struct Case {
        std::string name;
        Bytes bytes;
        InfoFields expected;
    };
    const std::vector<Case> cases = {
        {"empty file", {}, kFreshInfo},
        {"one byte", {'B'}, kFreshInfo},
        {"thirteen bytes", Bytes(valid.begin(), valid.begin() + 13), kFreshInfo},
        {"fourteen bytes", Bytes(valid.begin(), valid.begin() + 14), kFreshInfo},
        {"ends inside biWidth", Bytes(valid.begin(), valid.begin() + 20), {40, 0, 0, 1, 0, 0, 0, 3780, 3780, 0, 0}},
        {"ends inside biPlanes", Bytes(valid.begin(), valid.begin() + 27), {40, 2, 2, 1, 0, 0, 0, 3780, 3780, 0, 0}},
        {"28 bytes: biBitCount not reached", Bytes(valid.begin(), valid.begin() + 28),
         {40, 2, 2, 1, 0, 0, 0, 3780, 3780, 0, 0}},
        {"ends inside biYPelsPerMeter", Bytes(valid.begin(), valid.begin() + 45),
         {40, 2, 2, 1, 24, 0, 16, 2835, 3780, 0, 0}},
        {"valid file", valid, {40, 2, 2, 1, 24, 0, 16, 2835, 2834, 0, 0}},
        {"negative and refused values as they stand", topDown.Build(), {40, 3, -5, 1, 8, 1, 20, -2, 2834, 0, 0}},
        {"12-byte information header: still 40 bytes", core, InfoFieldsOf(core)},
        {"12-byte information header, spelled out", core,
         {12, 0x00030002, 0x00080001, 0x0100, 0x0302, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x13121110, 0x17161514,
          0x1B1A1918}},
        {"not BM", gif, InfoFieldsOf(gif)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fields(ReadInfoHeaderFrom(dir.Write("i.bmp", c.bytes).c_str())), c.expected);
    }
}

// A directory is not a file that can be opened, though the system opens it
// for reading and fails only its reads: bfType 0, not the 19778 of a fresh
// record as for an empty file.
TEST(HeaderProbes, FileThatCannotBeOpenedGivesFreshRecords) {
    TempDir dir;
    for (const std::string& path : {dir.Path("missing.bmp"), dir.Path("no/such/dir.bmp"), dir.Path()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Fields(ReadFileHeaderFrom(path.c_str())), (FileFields{0, 0, 0, 0, 0}));
        EXPECT_EQ(Fields(ReadInfoHeaderFrom(path.c_str())), kFreshInfo);
        EXPECT_EQ(ProbeColorDepth(path.c_str()), 0);
    }
    EXPECT_EQ(Fields(ReadFileHeaderFrom(nullptr)).front(), 0);
    EXPECT_EQ(ProbeColorDepth(nullptr), 0);
}

TEST(HeaderProbes, NothingBeyondTheHeadersIsRead) {
    // The same 54 header bytes with different content after them (rows, a
    // 108-byte header's surplus, garbage) or nothing at all.
    BmpBuilder bmp(4, 3, 32);
    bmp.SetInfoHeaderSize(108);
    bmp.FillPixels(1, 0);
    const Bytes full = bmp.Build();
    Bytes garbage(full.begin(), full.begin() + 54);
    garbage.resize(5000, 0xFF);
    const Bytes fileHeaderOnly(full.begin(), full.begin() + 14);
    TempDir dir;
    const FileFields file = Fields(ReadFileHeaderFrom(dir.Write("full.bmp", full).c_str()));
    const InfoFields info = Fields(ReadInfoHeaderFrom(dir.Path("full.bmp").c_str()));
    EXPECT_EQ(file, FileFieldsOf(full));
    EXPECT_EQ(info, InfoFieldsOf(full));
    EXPECT_EQ(info[0], 108);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"cut at 54", Bytes(full.begin(), full.begin() + 54)}, {"garbage after 54", garbage}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Write(name, bytes);
        EXPECT_EQ(Fields(ReadFileHeaderFrom(path.c_str())), file);
        EXPECT_EQ(Fields(ReadInfoHeaderFrom(path.c_str())), info);
    }
    EXPECT_EQ(Fields(ReadFileHeaderFrom(dir.Write("fh", fileHeaderOnly).c_str())), file);
}

TEST(ProbeColorDepth, GivesBiBitCountWidenedWithoutSign) {
    struct Case {
        int depth;
        std::uint16_t biBitCount;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {8, 8, 8}, {24, 24, 24}, {16, 16, 16}, {24, 2, 2}, {24, 0xFFFF, 65535}, {24, 0x8000, 32768}, {24, 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.biBitCount);
        BmpBuilder bmp(2, 2, c.depth);
        bmp.info.biBitCount = c.biBitCount;
        EXPECT_EQ(ProbeColorDepth(dir.Write("d.bmp", bmp.Build()).c_str()), c.expected);
    }
    // A file that ends part-way through biBitCount: the fresh value.
    BmpBuilder bmp(2, 2, 24);
    EXPECT_EQ(ProbeColorDepth(dir.Write("cut.bmp", bmp.TruncateTo(29).Build()).c_str()), 0);
}

}  // namespace
}  // namespace korvexa
