// SPDX-License-Identifier: MIT
// streaming_limit IN OUT PERCENT
//
// The least work a brightness run over a BMP file can do: read the headers,
// copy them, then stream the rows through one reused 1 MiB buffer, every
// pixel byte (or 16-bit word) through one table on the way. No image in
// memory, no per-pixel colour matching. compare.sh times it beside bmptool
// as the lower bound of what a brightening costs.
//
//   24, 32 bits   every pixel byte through the 256-entry table of scaled
//                 channel values (the fourth byte of a 32-bit pixel too)
//   16 bits       every word through a 65,536-entry table: decoded with the
//                 file's masks (5-5-5 without bit fields), scaled and
//                 encoded again with the same masks
//   1, 4, 8 bits  the colour-table entries through the channel table, and
//                 every pixel byte through a 256-entry index table (the
//                 identity: the colour table carries the change)
//
// Row padding is copied. The channel table holds exactly the component's
// ScaleChannel values, and a 16-bit channel is widened and narrowed as the
// component's codec does it. Only bottom-up, uncompressed (or 16-bit
// bit-field) files are taken.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brightness/brightness.h"

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

int Fail(const std::string& message) {
    std::fprintf(stderr, "streaming_limit: %s\n", message.c_str());
    return 1;
}

struct Files {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    ~Files() {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
    }
};

// One 16-bit channel as the component's codec takes it: decoded by moving
// the mask down until it is at most 31 (a six-bit field gives its upper
// five bits) and widening by 8; encoded from the scaled 8-bit value by its
// upper bits, as many as the field has, at the field's place.
struct Field16 {
    std::uint16_t mask;
    int decodeShift = 0, low = 0, width = 0;
    explicit Field16(std::uint16_t m) : mask(m) {
        while ((mask >> decodeShift) > 31) ++decodeShift;
        if (mask != 0) {
            low = std::countr_zero(mask);
            width = std::min(8, std::popcount(mask));
        }
    }
    std::uint16_t Scale(std::uint16_t word, const std::array<std::uint8_t, 256>& table) const {
        const int value = table[static_cast<std::size_t>(((word & mask) >> decodeShift) * 8)];
        return static_cast<std::uint16_t>(((value >> (8 - width)) << low) & mask);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: streaming_limit IN OUT PERCENT");
    const float factor = korvexa::BrightnessFactor(static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10)));
    std::array<std::uint8_t, 256> table;
    for (int v = 0; v < 256; ++v) {
        table[static_cast<std::size_t>(v)] = korvexa::ScaleChannel(static_cast<std::uint8_t>(v), factor);
    }

    Files files;
    files.in = std::fopen(argv[1], "rb");
    if (!files.in) return Fail(std::string("cannot open ") + argv[1]);
    std::uint8_t headers[54];
    if (std::fread(headers, 1, sizeof headers, files.in) != sizeof headers || headers[0] != 'B' || headers[1] != 'M') {
        return Fail("not a BMP file");
    }
    const std::uint32_t offBits = Le32(headers + 10), infoSize = Le32(headers + 14);
    const auto height = static_cast<std::int32_t>(Le32(headers + 22));
    const int depth = Le16(headers + 28);
    const std::uint32_t compression = Le32(headers + 30);
    if (height <= 0) return Fail("only bottom-up files");
    if (compression != 0 && !(compression == 3 && depth == 16)) return Fail("compressed files are not taken");
    if (offBits < sizeof headers) return Fail("pixel rows inside the headers");

    // Everything before the pixel rows: the rest of the information header,
    // the masks or the colour table, any gap.
    std::vector<std::uint8_t> front(offBits - sizeof headers);
    if (std::fread(front.data(), 1, front.size(), files.in) != front.size()) return Fail("file ends before its rows");
    std::uint16_t red = 0x7C00, green = 0x03E0, blue = 0x001F;
    if (depth <= 8) {
        const std::size_t tableStart = infoSize - 40;  // within front
        const std::uint32_t used = Le32(headers + 46);
        const std::size_t entries = used != 0 ? used : std::size_t{1} << depth;
        for (std::size_t i = 0; i < entries && tableStart + 4 * i + 3 <= front.size(); ++i) {
            std::uint8_t* entry = front.data() + tableStart + 4 * i;
            for (int c = 0; c < 3; ++c) entry[c] = table[entry[c]];
        }
    } else if (depth == 16 && compression == 3) {
        // Masks at offset 54, whatever the header's size.
        if (front.size() < 12) return Fail("no bit-field masks");
        red = Le16(front.data());
        green = Le16(front.data() + 4);
        blue = Le16(front.data() + 8);
    }

    files.out = std::fopen(argv[2], "wb");
    if (!files.out) return Fail(std::string("cannot create ") + argv[2]);
    std::fwrite(headers, 1, sizeof headers, files.out);
    std::fwrite(front.data(), 1, front.size(), files.out);

    // The rows, a whole number of rows a buffer, so a pixel never straddles
    // two buffers and the padding at the end of each row is known.
    const auto width = static_cast<std::uint64_t>(Le32(headers + 18));
    const std::uint64_t rowSize = (width * static_cast<std::uint64_t>(depth) + 31) / 32 * 4;
    const std::uint64_t pixelBytes = (width * static_cast<std::uint64_t>(depth) + 7) / 8;
    if (rowSize == 0 || rowSize > kBufferSize) return Fail("rows longer than the buffer");
    const std::size_t rowsPerBuffer = kBufferSize / rowSize;
    const auto buffer = std::make_unique<std::uint8_t[]>(kBufferSize);
    const Field16 redField(red), greenField(green), blueField(blue);
    std::vector<std::uint16_t> words;
    std::array<std::uint8_t, 256> bytes = table;
    if (depth == 16) {
        words.resize(std::size_t{1} << 16);
        for (std::size_t w = 0; w < words.size(); ++w) {
            const auto word = static_cast<std::uint16_t>(w);
            words[w] = static_cast<std::uint16_t>(redField.Scale(word, table) | greenField.Scale(word, table) |
                                                  blueField.Scale(word, table));
        }
    } else if (depth <= 8) {
        for (int v = 0; v < 256; ++v) bytes[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    }
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, rowsPerBuffer * rowSize, files.in);
        if (got == 0) break;
        for (std::size_t start = 0; start < got; start += rowSize) {
            std::uint8_t* row = buffer.get() + start;
            const std::size_t count = std::min<std::size_t>(pixelBytes, got - start);
            if (depth == 16) {
                for (std::size_t i = 0; i + 2 <= count; i += 2) {
                    const std::uint16_t scaled = words[Le16(row + i)];
                    row[i] = static_cast<std::uint8_t>(scaled);
                    row[i + 1] = static_cast<std::uint8_t>(scaled >> 8);
                }
            } else {
                for (std::size_t i = 0; i < count; ++i) row[i] = bytes[row[i]];
            }
        }
        if (std::fwrite(buffer.get(), 1, got, files.out) != got) return Fail("write failed");
    }
    if (std::fclose(files.out) != 0) {
        files.out = nullptr;
        return Fail("write failed");
    }
    files.out = nullptr;
    return 0;
}
