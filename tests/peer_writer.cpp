// SPDX-License-Identifier: MIT
// peer_writer DIR: saves one 13 x 9 image at each colour depth with
// SaveToFile, as DIR/depthN.bmp, and beside it DIR/depthN.rgb, the pixels
// the image holds (R, G, B, top row first). peer_roundtrip.py has other
// programs read the files and compares what they see with those pixels.
// Prints "FILE WIDTH HEIGHT DEPTH" for each file written.
//
// At 1, 4 and 8 bits the image gets a colour table of its own and every
// pixel is one of its entries, so the saved indices are exact; at 16 bits
// the pixels carry all eight bits per channel and the file keeps 5-6-5.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/bitmap_image.h"

namespace korvexa {
namespace {

constexpr int kWidth = 13;  // odd: every depth but 32 pads its rows
constexpr int kHeight = 9;

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Table entry i: the three channels run through 0..255 at different
// strides, so neighbouring entries differ in every channel.
ColorQuad TableColour(int i) { return ColorQuad{Byte(i * 29 + 200), Byte(i * 101 + 5), Byte(i * 53 + 17), 0}; }

bool WriteDepth(const std::string& dir, int depth) {
    BitmapImage image;
    if (!image.SetColorDepth(depth) || !image.SetDimensions(kWidth, kHeight)) return false;
    if (depth <= 8) {
        for (int i = 0; i < image.PaletteSize(); ++i) image.SetPaletteColor(i, TableColour(i));
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ColorQuad& pixel = image.PixelAt(x, y);
            if (depth <= 8) {
                pixel = image.PaletteColor((x * 7 + y * 3) % image.PaletteSize());
            } else {
                pixel = ColorQuad{Byte(x * 19 + y * 23), Byte(255 - x * 17 + y * 5), Byte(x * 20 + y * 3), 0};
            }
        }
    }
    const std::string base = dir + "/depth" + std::to_string(depth);
    if (!image.SaveToFile((base + ".bmp").c_str())) return false;

    std::vector<char> rgb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const ColorQuad pixel = image.ReadPixel(x, y);
            rgb.insert(rgb.end(), {static_cast<char>(pixel.Red), static_cast<char>(pixel.Green),
                                   static_cast<char>(pixel.Blue)});
        }
    }
    std::ofstream out(base + ".rgb", std::ios::binary);
    out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    if (!out.flush()) return false;
    std::printf("depth%d.bmp %d %d %d\n", depth, kWidth, kHeight, depth);
    return true;
}

}  // namespace
}  // namespace korvexa

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: peer_writer DIR\n");
        return 2;
    }
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
        if (!korvexa::WriteDepth(argv[1], depth)) {
            std::fprintf(stderr, "peer_writer: could not write the %d-bit image into %s\n", depth, argv[1]);
            return 1;
        }
    }
    return 0;
}
