// SPDX-License-Identifier: MIT
// output_digests: what this build of the component writes for a fixed set
// of generated files, as one line per output: its name, its size and an
// FNV-1a 64-bit digest of its bytes. Every target's build prints the same
// lines when it computes exactly what the x86-64 Linux build computes;
// compare_builds.sh runs the program of two builds and compares them.
//
// The outputs: the one-pass brightening of files at every depth and
// several widths, header variants and cuts, at a spread of percents, and
// of every form read beside the saver's own; and bilinear rescales of 24-
// and 8-bit pictures in every mode, where the order of floating-point
// operations decides the truncated results.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmp/loader.h"
#include "bmp/saver.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "ops/rescale.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"

namespace {

using korvexa::test::BmpBuilder;
using korvexa::test::Bytes;

std::uint64_t Fnv1a64(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3u;
    }
    return hash;
}

void Print(const std::string& name, const Bytes& bytes) {
    std::printf("%s %zu %016" PRIx64 "\n", name.c_str(), bytes.size(), Fnv1a64(bytes));
}

// Pixel bytes from a fixed linear congruential sequence: the same on
// every target.
BmpBuilder Generated(int width, int height, int depth, std::uint32_t seed) {
    BmpBuilder bmp(width, height, depth);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : bmp.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bmp;
}

void Brighten(const std::string& name, const Bytes& file) {
    for (const std::int32_t percent : {-20, 0, 33, 50, 99, 100, 101, 108, 150, 200, 255, 1000, 2147483647}) {
        korvexa::platform::MemorySource source(file);
        korvexa::platform::MemorySink sink;
        const korvexa::BrightnessResult result = korvexa::BrightenBmp(source, sink, percent);
        Print(name + ".p" + std::to_string(percent) + "." + (result.load.Loaded() ? "loaded" : "refused"),
              sink.Bytes());
    }
}

void Rescale(const std::string& name, const Bytes& file) {
    const std::pair<char, std::int32_t> modes[] = {{'P', 50},  {'P', 173}, {'P', 1},  {'W', 37},
                                                   {'W', 200}, {'H', 19},  {'F', 64}, {'f', 150}};
    for (const auto& [mode, value] : modes) {
        korvexa::platform::MemorySource source(file);
        korvexa::BitmapImage image;
        if (!korvexa::LoadBmp(source, image).Loaded() || !korvexa::ScaleImage(image, mode, value)) {
            std::printf("%s failed\n", name.c_str());
            continue;
        }
        korvexa::platform::MemorySink sink;
        if (!korvexa::SaveBmp(image, sink)) {
            std::printf("%s.%c%d not saved\n", name.c_str(), mode, value);
            continue;
        }
        Print(name + "." + std::string(1, mode) + std::to_string(value), sink.Bytes());
    }
}

// "d24" and so on, built by appending (g++ 12 warns wrongly about "d" +
// std::to_string(depth)).
std::string DepthName(int depth) {
    std::string name = "d";
    name += std::to_string(depth);
    return name;
}

}  // namespace

int main() {
    std::uint32_t seed = 1;
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
        for (const int width : {1, 3, 8, 13, 64}) {
            const std::string name = DepthName(depth) + ".w" + std::to_string(width);
            Brighten(name, Generated(width, 5, depth, seed++).Build());
        }
        BmpBuilder longHeader = Generated(7, 4, depth, seed++);
        longHeader.SetInfoHeaderSize(124);
        Brighten(DepthName(depth) + ".v5", longHeader.Build());
        Bytes cut = Generated(9, 6, depth, seed++).Build();
        cut.resize(cut.size() - 23);
        Brighten(DepthName(depth) + ".cut", cut);
    }
    BmpBuilder fiveFiveFive = Generated(11, 3, 16, seed++);
    fiveFiveFive.info.biCompression = 0;
    Brighten("d16.555", fiveFiveFive.Build());
    BmpBuilder shortTable = Generated(10, 4, 8, seed++);
    shortTable.SetTableEntries(20);
    Brighten("d8.table20", shortTable.Build());

    Rescale("r24", Generated(41, 29, 24, seed++).Build());
    Rescale("r8", Generated(23, 31, 8, seed++).Build());
    Rescale("r32", Generated(2, 2, 32, seed++).Build());

    // The forms read beside the saver's own: 2 bits, top-down rows at every
    // depth, OS/2 headers, RLE (whole and cut), 32-bit bit fields with and
    // without alpha.
    for (const int width : {1, 5, 13}) {
        Brighten("d2.w" + std::to_string(width), Generated(width, 5, 2, seed++).Build());
    }
    for (const int depth : {1, 2, 4, 8, 16, 24, 32}) {
        BmpBuilder topDown = Generated(7, 5, depth, seed++);
        topDown.TopDown();
        Brighten(DepthName(depth) + ".topdown", topDown.Build());
    }
    BmpBuilder core = Generated(9, 4, 8, seed++);
    core.SetInfoHeaderSize(12);
    Brighten("d8.os2core", core.Build());
    BmpBuilder short16 = Generated(9, 4, 4, seed++);
    short16.SetInfoHeaderSize(16);
    Brighten("d4.os2v2", short16.Build());
    for (const int depth : {4, 8}) {
        std::vector<std::vector<std::uint8_t>> rows;
        const Bytes indices = Generated(13, 6, 8, seed++).pixels;
        for (std::size_t k = 0; k < 6; ++k) {
            std::vector<std::uint8_t> row;
            for (std::size_t x = 0; x < 13; ++x) {
                row.push_back(static_cast<std::uint8_t>(indices[16 * k + x / 3] % (depth == 8 ? 256 : 16)));
            }
            rows.push_back(row);
        }
        BmpBuilder rle = Generated(13, 6, depth, seed++);
        rle.SetRle(korvexa::test::RleData(rows, depth));
        Brighten(DepthName(depth) + ".rle", rle.Build());
        Bytes cut = rle.Build();
        cut.resize(cut.size() - 9);
        Brighten(DepthName(depth) + ".rlecut", cut);
    }
    BmpBuilder canonical = Generated(6, 3, 32, seed++);
    canonical.SetInfoHeaderSize(124).SetMasks32(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    Brighten("d32.alpha", canonical.Build());
    BmpBuilder wide = Generated(6, 3, 32, seed++);
    wide.SetMasks32(0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000).TopDown();
    Brighten("d32.1010102", wide.Build());
    BmpBuilder noAlpha = Generated(5, 3, 32, seed++);
    noAlpha.SetMasks32(0xFF000000, 0x00FF0000, 0x0000FF00);
    Brighten("d32.xbgr", noAlpha.Build());
    BmpBuilder scaledTopDown = Generated(17, 11, 24, seed++);
    scaledTopDown.TopDown();
    Rescale("r24.topdown", scaledTopDown.Build());
    return 0;
}
