// SPDX-License-Identifier: MIT
#pragma once

// Test support: BMP files built byte by byte, and a temporary directory.
//
//   BmpBuilder bmp(2, 2, 24);           // a valid 2x2 24-bit file, rows zero
//   bmp.info.biCompression = 1;         // any header field, one at a time
//   bmp.Row(0)[2] = 0xFF;               // image row 0 (the top row, stored last)
//   TempDir dir;
//   std::string path = dir.Write("a.bmp", bmp.Build());
//
// The file is laid out as
//
//   0    the 14-byte file header, from `file`
//   14   the information header, from `info`: 40 bytes, or 12 (OS/2 1.x:
//        16-bit width, height, planes, depth) or 16 (OS/2 2.x, cut after the
//        depth) when SetInfoHeaderSize says so
//   54   bit-field masks (16 and 32 bits with biCompression 3 or 6), 12
//        bytes, 16 with an alpha mask (compression 6, or a header of 56
//        bytes or more)
//        the rest of a longer information header (InfoHeaderSize), 0xE5 bytes
//        `table` (4 bytes an entry: Blue Green Red Reserved; 3 after a
//        12-byte header: Blue Green Red)
//        `gap` bytes
//        `pixels`, the stored rows, bottom row first (top row first after
//        TopDown()), or RLE data (SetRle)
//
// A longer information header holds the masks at its offset 40 (file offset
// 54), so they count towards its size. bfSize, bfOffBits and biSizeImage
// follow the layout unless they are set; every other field is used as it
// stands when Build() runs.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "image/color_quad.h"

namespace korvexa::test {

using Bytes = std::vector<std::uint8_t>;

// Where each of the sixteen header fields lies in the file, in file order.
struct HeaderField {
    const char* name;
    std::size_t offset;
    std::size_t size;
};
inline constexpr std::array<HeaderField, 16> kHeaderFields{{
    {"bfType", 0, 2},           {"bfSize", 2, 4},           {"bfReserved1", 6, 2},
    {"bfReserved2", 8, 2},      {"bfOffBits", 10, 4},       {"biSize", 14, 4},
    {"biWidth", 18, 4},         {"biHeight", 22, 4},        {"biPlanes", 26, 2},
    {"biBitCount", 28, 2},      {"biCompression", 30, 4},   {"biSizeImage", 34, 4},
    {"biXPelsPerMeter", 38, 4}, {"biYPelsPerMeter", 42, 4}, {"biClrUsed", 46, 4},
    {"biClrImportant", 50, 4},
}};

// A colour-table entry of a built file: distinct for every index (Blue is
// the index), and far from the standard tables.
inline ColorQuad TestTableColour(int index) {
    return ColorQuad{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index * 7 + 3),
                     static_cast<std::uint8_t>(255 - index), 0};
}

class BmpBuilder {
public:
    // A valid uncompressed file (16 bits: 5-6-5 bit fields, as the saver
    // writes it) with a full table of TestTableColour entries at depths 1,
    // 4, 8, and zero pixel bytes. width and height size the rows; they must
    // be at least 1, but info.biWidth and info.biHeight may be changed later.
    BmpBuilder(std::int32_t width, std::int32_t height, int depth) : height_(height), depth_(depth) {
        info.biSize = 40;
        info.biWidth = width;
        info.biHeight = height;
        info.biBitCount = static_cast<std::uint16_t>(depth);
        info.biCompression = depth == 16 ? kCompressionBitFields : kCompressionNone;
        info.biXPelsPerMeter = 2835;
        info.biYPelsPerMeter = 2834;
        if (depth <= 8) SetTableEntries(1 << depth);
        rowSize_ = (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 31) / 32 * 4;
        pixels.assign(rowSize_ * static_cast<std::size_t>(height), 0);
    }

    // Fills the stored pixel bytes, padding included, with (i * step + start)
    // % modulo at byte i: with a step prime to 256, every byte differs from
    // its neighbours, so a codec that touches the wrong one shows.
    BmpBuilder& FillPixels(std::size_t step, std::size_t start, std::size_t modulo = 256) {
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * step + start) % modulo);
        return *this;
    }

    // Header fields. bfSize, bfOffBits and biSizeImage left empty follow the
    // layout; the values in `file` and `info` for them are not used.
    FileHeader file;
    InfoHeader info;
    std::optional<std::uint32_t> bfSize, bfOffBits, biSizeImage;

    std::array<std::uint32_t, 4> masks{0xF800, 0x07E0, 0x001F, 0};  // red, green, blue, alpha
    std::vector<ColorQuad> table;
    Bytes gap;
    Bytes pixels;
    std::optional<std::size_t> length;  // cut the file to this many bytes

    // A table of n TestTableColour entries.
    BmpBuilder& SetTableEntries(int n) {
        table.clear();
        for (int i = 0; i < n; ++i) table.push_back(TestTableColour(i));
        return *this;
    }

    // An information header of size bytes: biSize and, for 108 or 124, the
    // bytes that follow the 40 standard ones; 12 and 16 are the OS/2
    // layouts.
    BmpBuilder& SetInfoHeaderSize(std::uint32_t size) {
        info.biSize = size;
        infoHeaderSize_ = size;
        return *this;
    }

    // Rows stored top row first: a negative height.
    BmpBuilder& TopDown() {
        info.biHeight = -height_;
        topDown_ = true;
        return *this;
    }

    // 32 bits with bit fields: compression 3 (6 with alpha and a 40-byte
    // header) and these masks.
    BmpBuilder& SetMasks32(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha = 0) {
        masks = {red, green, blue, alpha};
        info.biCompression = alpha != 0 && infoHeaderSize_ < 56 ? kCompressionAlphaBitFields : kCompressionBitFields;
        return *this;
    }

    // RLE data in place of the rows: compression 1 at 8 bits, 2 at 4; at 24
    // bits RLE24, compression 4 under a 64-byte OS/2 2.x header.
    BmpBuilder& SetRle(Bytes data) {
        info.biCompression = depth_ == 8 ? kCompressionRle8 : depth_ == 4 ? kCompressionRle4 : kCompressionJpeg;
        if (depth_ == 24) SetInfoHeaderSize(kOs2HeaderSize);
        pixels = std::move(data);
        return *this;
    }

    BmpBuilder& TruncateTo(std::size_t bytes) {
        length = bytes;
        return *this;
    }

    std::size_t RowSize() const { return rowSize_; }
    // The stored bytes of image row y (y = 0 is the top row, stored last,
    // or first after TopDown()).
    std::span<std::uint8_t> Row(int y) {
        const int stored = topDown_ ? y : height_ - 1 - y;
        return std::span(pixels).subspan(static_cast<std::size_t>(stored) * rowSize_, rowSize_);
    }

    // Masks go with the depth and compression the header says.
    bool HasMasks() const {
        return (info.biBitCount == 16 || info.biBitCount == 32) &&
               (info.biCompression == kCompressionBitFields || info.biCompression == kCompressionAlphaBitFields);
    }
    std::size_t MaskCount() const {
        if (!HasMasks()) return 0;
        const bool alpha =
            info.biBitCount == 32 && (info.biCompression == kCompressionAlphaBitFields || infoHeaderSize_ >= 56);
        return alpha ? 4 : 3;
    }
    std::size_t EntrySize() const { return infoHeaderSize_ == 12 ? 3 : 4; }

    // File offset of the colour table (or of the rows, when there is none).
    std::size_t TableOffset() const {
        if (infoHeaderSize_ < 40) return kFileHeaderSize + infoHeaderSize_;
        const std::size_t extra = infoHeaderSize_ > 40 ? infoHeaderSize_ - 40 : 0;
        return kHeadersSize + std::max<std::size_t>(extra, 4 * MaskCount());
    }
    std::size_t PixelOffset() const { return TableOffset() + EntrySize() * table.size() + gap.size(); }

    Bytes Build() const {
        FileHeader f = file;
        InfoHeader i = info;
        f.bfOffBits = bfOffBits.value_or(static_cast<std::uint32_t>(PixelOffset()));
        f.bfSize = bfSize.value_or(static_cast<std::uint32_t>(PixelOffset() + pixels.size()));
        i.biSizeImage = biSizeImage.value_or(static_cast<std::uint32_t>(pixels.size()));
        const auto headers = SerializeHeaders(f, i);
        Bytes out(headers.begin(), headers.end());
        if (infoHeaderSize_ == 12) {
            // OS/2 1.x: biSize, then width, height, planes and depth in 16
            // bits each.
            out.resize(kFileHeaderSize + 4);
            const std::int32_t fields[] = {i.biWidth, i.biHeight, i.biPlanes, i.biBitCount};
            for (const std::int32_t field : fields) {
                out.push_back(static_cast<std::uint8_t>(field));
                out.push_back(static_cast<std::uint8_t>(field >> 8));
            }
        } else if (infoHeaderSize_ < 40) {
            out.resize(kFileHeaderSize + infoHeaderSize_);
        }
        for (std::size_t m = 0; m < MaskCount(); ++m) {
            std::uint8_t field[4];
            StoreLE32(field, masks[m]);
            for (const std::uint8_t byte : field) out.push_back(byte);
        }
        out.resize(TableOffset(), 0xE5);  // the rest of a longer information header
        for (const ColorQuad entry : table) {
            out.insert(out.end(), {entry.Blue, entry.Green, entry.Red});
            if (EntrySize() == 4) out.push_back(entry.Reserved);
        }
        out.insert(out.end(), gap.begin(), gap.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        if (length && *length < out.size()) out.resize(*length);
        return out;
    }

private:
    std::int32_t height_;
    int depth_;
    std::size_t rowSize_;
    std::uint32_t infoHeaderSize_ = 40;
    bool topDown_ = false;
};

// RLE data for rows of pixels (the first one the first that is stored:
// the bottom row), as a plain encoder writes it: runs of equal pixels as
// runs, stretches of 3 or more that do not repeat as literals, an end of
// line after every row but the last and an end of the picture after it.
// RleData takes colour-table indices at depth 8 (RLE8) or 4 (RLE4, a run
// of one index repeated); Rle24Data colours (RLE24).
template <typename Pixel>
Bytes RleDataOf(const std::vector<std::vector<Pixel>>& fileRows, int depth) {
    Bytes out;
    // A pixel's bytes in a run, after the count, and in a literal.
    const auto run = [&](const Pixel& pixel) {
        if constexpr (std::is_same_v<Pixel, ColorQuad>) {
            out.insert(out.end(), {pixel.Blue, pixel.Green, pixel.Red});
        } else {
            out.push_back(depth == 8 ? pixel : static_cast<std::uint8_t>(pixel << 4 | pixel));
        }
    };
    const auto literal = [&](const Pixel* pixels, std::size_t count) {
        out.insert(out.end(), {0, static_cast<std::uint8_t>(count)});
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (std::is_same_v<Pixel, ColorQuad>) {
                run(pixels[i]);
            } else if (depth == 8) {
                out.push_back(pixels[i]);
            } else if (i % 2 == 0) {
                out.push_back(static_cast<std::uint8_t>(pixels[i] << 4));
            } else {
                out.back() = static_cast<std::uint8_t>(out.back() | pixels[i]);
            }
        }
        if ((out.size() - start) % 2 != 0) out.push_back(0);
    };
    for (std::size_t r = 0; r < fileRows.size(); ++r) {
        const std::vector<Pixel>& row = fileRows[r];
        std::size_t x = 0;
        while (x < row.size()) {
            std::size_t same = 1;
            while (x + same < row.size() && same < 255 && row[x + same] == row[x]) ++same;
            if (same >= 2 || row.size() - x < 3) {
                out.push_back(static_cast<std::uint8_t>(same));
                run(row[x]);
                x += same;
                continue;
            }
            // Up to the next pair of equal pixels, at least 3, at most 255.
            std::size_t count = 1;
            while (x + count < row.size() && count < 255 &&
                   !(x + count + 1 < row.size() && row[x + count] == row[x + count + 1])) {
                ++count;
            }
            count = std::max<std::size_t>(count, std::min<std::size_t>(3, row.size() - x));
            literal(row.data() + x, count);
            x += count;
        }
        out.insert(out.end(), {0, static_cast<std::uint8_t>(r + 1 < fileRows.size() ? 0 : 1)});
    }
    return out;
}

inline Bytes RleData(const std::vector<std::vector<std::uint8_t>>& fileRows, int depth) {
    return RleDataOf(fileRows, depth);
}

inline Bytes Rle24Data(const std::vector<std::vector<ColorQuad>>& fileRows) { return RleDataOf(fileRows, 24); }

// A path from UTF-8 text, as the tests name files: through char8_t, so
// that Windows decodes it as UTF-8 and not in the ANSI code page; on POSIX
// the bytes pass as they are. Utf8Name is the way back.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A fresh directory under parent, else $TMPDIR (else the system's folder
// for temporary files: /tmp, or the user's on Windows), removed with
// everything in it at the end.
class TempDir {
public:
    explicit TempDir(std::filesystem::path parent = {}) {
        const char* variable = std::getenv("TMPDIR");
        if (parent.empty()) {
            parent = variable != nullptr && *variable != '\0' ? std::filesystem::path(variable)
                                                              : std::filesystem::temp_directory_path();
        }
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "korvexa-test-%08x", static_cast<unsigned>(random()));
            const std::filesystem::path candidate = parent / name;
            if (!std::filesystem::create_directory(candidate)) continue;
            // Private, as mkdtemp makes it (on Windows: not read-only).
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
            path_ = candidate.generic_string();
        }
        if (path_.empty()) throw std::runtime_error("cannot make a temporary directory in " + parent.string());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& Path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

    // Writes bytes to the file name in this directory and returns its path.
    std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
        const std::string path = Path(name);
        std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + path);
        return path;
    }

    // The names of the entries in this directory.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(Utf8Name(entry.path().filename()));
        }
        return names;
    }

private:
    std::string path_;
};

// The whole content of a file (empty when it cannot be read).
inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary | std::ios::ate);
    if (!in) return {};
    Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace korvexa::test
