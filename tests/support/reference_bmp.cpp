// SPDX-License-Identifier: MIT
#include "support/reference_bmp.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>

namespace korvexa::test {
namespace {

constexpr std::size_t kHeaderBytes = 54;

std::uint16_t Le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint32_t Le32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

bool IsIndexed(int depth) { return depth == 1 || depth == 2 || depth == 4 || depth == 8; }

template <typename... Arguments>
std::string Format(const char* format, Arguments... arguments) {
    char text[160];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

std::string Describe(ColorQuad c) {
    return Format("B%u G%u R%u A%u", unsigned{c.Blue}, unsigned{c.Green}, unsigned{c.Red}, unsigned{c.Reserved});
}

// What a file that is not a BMP file is, by the signature its first bytes
// carry.
FileSignature SignatureOf(std::span<const std::uint8_t> bytes) {
    const auto has = [bytes](std::size_t at, std::initializer_list<int> signature) {
        if (bytes.size() < at + signature.size()) return false;
        std::size_t i = at;
        for (const int byte : signature) {
            if (bytes[i++] != byte) return false;
        }
        return true;
    };
    if (has(0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return FileSignature::kPng;
    if (has(0, {0xFF, 0xD8, 0xFF})) return FileSignature::kJpeg;
    if (has(0, {'G', 'I', 'F', '8', '7', 'a'}) || has(0, {'G', 'I', 'F', '8', '9', 'a'})) return FileSignature::kGif;
    if (has(0, {'I', 'I', 0x2A, 0x00}) || has(0, {'M', 'M', 0x00, 0x2A})) return FileSignature::kTiff;
    if (has(0, {'R', 'I', 'F', 'F'}) && has(8, {'W', 'E', 'B', 'P'})) return FileSignature::kWebp;
    return FileSignature::kUnknown;
}

// A byte stream read from its start, never repositioned, with a sticky
// end-of-file indicator that the first short read sets.
class Stream {
public:
    Stream(std::span<const std::uint8_t> bytes, std::size_t position) : bytes_(bytes), position_(position) {}

    // Up to count bytes; how many arrived. Nothing once the end was met.
    std::size_t Read(std::uint8_t* destination, std::size_t count) {
        if (atEnd_) return 0;
        const std::size_t arrived = std::min(count, bytes_.size() - position_);
        if (arrived > 0) std::memcpy(destination, bytes_.data() + position_, arrived);
        position_ += arrived;
        if (arrived < count) atEnd_ = true;
        return arrived;
    }
    // A read that refuses once the end was met, true when all count arrived.
    bool ReadAll(std::uint8_t* destination, std::size_t count) { return !atEnd_ && Read(destination, count) == count; }
    void Skip(std::int64_t count) {
        if (count <= 0 || atEnd_) return;
        const auto wanted = static_cast<std::uint64_t>(count);
        const auto arrived = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes_.size() - position_));
        position_ += arrived;
        if (arrived < wanted) atEnd_ = true;
    }
    std::size_t Position() const { return position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
    bool atEnd_ = false;
};

// Bytes between the stream position and the pixel rows: bfOffBits is taken
// as a signed 32-bit offset, and a position at or past it gives 0.
std::int64_t GapBefore(std::uint32_t bfOffBits, std::int64_t position) {
    const std::int64_t offset = static_cast<std::int32_t>(bfOffBits);
    return offset > position ? offset - position : 0;
}

// Right shifts that bring a 16-bit mask down to 31 or less.
int MaskShift(std::uint16_t mask) {
    int shift = 0;
    for (; mask > 31; mask = static_cast<std::uint16_t>(mask >> 1)) ++shift;
    return shift;
}

// The field under the mask brought down to five bits or fewer; a mask
// whose top bit then lies below bit 4 is lifted until it is there, so a
// w-bit field v (w < 5) gives v << (8 - w). Times 8.
std::uint8_t Channel16(std::uint16_t word, std::uint16_t mask) {
    const int shift = MaskShift(mask);
    unsigned field = (word & mask) >> shift;
    for (unsigned top = mask >> shift; top != 0 && (top & 0x10) == 0; top <<= 1) field <<= 1;
    return static_cast<std::uint8_t>(field * 8);
}

std::vector<ColorQuad> StandardTable(int depth) {
    BitmapImage image;
    image.SetColorDepth(depth);
    std::vector<ColorQuad> table;
    for (int i = 0; i < (1 << depth); ++i) table.push_back(image.PaletteColor(i));
    return table;
}

// The index of pixel x in a stored indexed row: 8 bits a byte, or 4 or 1
// bits from the most significant end of each byte.
int IndexInRow(const std::uint8_t* row, int x, int depth) {
    // Pixel x takes bits from the most significant end of its byte.
    const auto bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1 << depth) - 1);
}

// masks: red, green, blue and alpha of a 32-bit file with bit fields, or
// null for B G R A bytes.
void DecodeRow(ImageModel& image, const std::uint8_t* row, int y, const std::uint32_t* masks) {
    for (int x = 0; x < image.width; ++x) {
        ColorQuad& pixel = image.At(x, y);
        const std::uint8_t* at = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(image.depth / 8);
        switch (image.depth) {
            case 32:
                if (masks != nullptr) {
                    const std::uint32_t word = Le32(at);
                    pixel = ColorQuad{ReferenceChannel32(word, masks[2]), ReferenceChannel32(word, masks[1]),
                                      ReferenceChannel32(word, masks[0]), ReferenceChannel32(word, masks[3])};
                } else {
                    pixel = ColorQuad{at[0], at[1], at[2], at[3]};
                }
                break;
            case 24:  // Reserved keeps its value
                pixel.Blue = at[0];
                pixel.Green = at[1];
                pixel.Red = at[2];
                break;
            default: pixel = image.table[static_cast<std::size_t>(IndexInRow(row, x, image.depth))]; break;
        }
    }
}

// ReferenceNearestIndex, remembered per colour: images repeat colours, and
// a table scan costs up to 256 steps.
class NearestIndices {
public:
    explicit NearestIndices(const std::vector<ColorQuad>& table) : table_(table) {}
    std::uint8_t operator()(ColorQuad colour) {
        const std::uint32_t key = std::uint32_t{colour.Blue} | std::uint32_t{colour.Green} << 8 |
                                  std::uint32_t{colour.Red} << 16;
        const auto [at, inserted] = known_.try_emplace(key, std::uint8_t{0});
        if (inserted) at->second = ReferenceNearestIndex(table_, colour);
        return at->second;
    }

private:
    const std::vector<ColorQuad>& table_;
    std::unordered_map<std::uint32_t, std::uint8_t> known_;
};

std::uint16_t Word565(ColorQuad pixel) {
    return static_cast<std::uint16_t>((pixel.Red >> 3) << 11 | (pixel.Green >> 2) << 5 | pixel.Blue >> 3);
}

}  // namespace

ImageModel WhiteImage(int depth, int width, int height) {
    ImageModel image;
    image.depth = depth;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(image.PixelCount()), kWhite);
    if (IsIndexed(depth)) image.table = StandardTable(depth);
    return image;
}

ImageModel RefusedImage(std::int32_t ppmX, std::int32_t ppmY) {
    ImageModel image = WhiteImage(1, 1, 1);
    image.ppmX = ppmX;
    image.ppmY = ppmY;
    return image;
}

ImageModel Snapshot(const BitmapImage& image) {
    ImageModel model;
    model.depth = image.ColorDepth();
    model.width = image.Width();
    model.height = image.Height();
    model.ppmX = image.HorizontalPixelsPerMetre();
    model.ppmY = image.VerticalPixelsPerMetre();
    const std::span<const ColorQuad> table = image.Palette();
    model.table.assign(table.begin(), table.end());
    // Without a table every index reads as white; index 0 is asked, so that
    // a comparison shows a stray table.
    if (table.empty() && image.PaletteColor(0) != kWhite) model.table.push_back(image.PaletteColor(0));
    model.pixels.resize(static_cast<std::size_t>(model.PixelCount()));
    const auto width = static_cast<std::size_t>(model.width);
    for (std::size_t x = 0; x < width; ++x) {
        const std::span<const ColorQuad> column = image.Column(static_cast<int>(x));
        for (std::size_t y = 0; y < column.size(); ++y) model.pixels[y * width + x] = column[y];
    }
    const StoredForm& form = image.Form();
    model.topDown = form.topDown;
    model.alphaMasks = {form.alphaMasks.red, form.alphaMasks.green, form.alphaMasks.blue, form.alphaMasks.alpha};
    return model;
}

std::string FirstDifference(const ImageModel& actual, const ImageModel& expected) {
    if (actual == expected) return "";
    if (actual.depth != expected.depth || actual.width != expected.width || actual.height != expected.height) {
        return Format("depth %d, %d x %d; expected depth %d, %d x %d", actual.depth, actual.width, actual.height,
                      expected.depth, expected.width, expected.height);
    }
    if (actual.ppmX != expected.ppmX || actual.ppmY != expected.ppmY) {
        return Format("resolution %d x %d; expected %d x %d", static_cast<int>(actual.ppmX),
                      static_cast<int>(actual.ppmY), static_cast<int>(expected.ppmX), static_cast<int>(expected.ppmY));
    }
    if (actual.topDown != expected.topDown) {
        return Format("stored %s; expected %s", actual.topDown ? "top-down" : "bottom-up",
                      expected.topDown ? "top-down" : "bottom-up");
    }
    if (actual.alphaMasks != expected.alphaMasks) {
        const auto& a = actual.alphaMasks;
        const auto& e = expected.alphaMasks;
        return Format("alpha masks %08x %08x %08x %08x; expected %08x %08x %08x %08x", a[0], a[1], a[2], a[3], e[0],
                      e[1], e[2], e[3]);
    }
    if (actual.table.size() != expected.table.size()) {
        return Format("table of %zu entries; expected %zu", actual.table.size(), expected.table.size());
    }
    for (std::size_t i = 0; i < actual.table.size(); ++i) {
        if (actual.table[i] != expected.table[i]) {
            return "table entry " + std::to_string(i) + " is " + Describe(actual.table[i]) + "; expected " +
                   Describe(expected.table[i]);
        }
    }
    if (actual.pixels.size() != expected.pixels.size()) {
        return Format("%zu pixels; expected %zu", actual.pixels.size(), expected.pixels.size());
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.At(x, y) != expected.At(x, y)) {
                return Format("pixel (%d, %d) is ", x, y) + Describe(actual.At(x, y)) + "; expected " +
                       Describe(expected.At(x, y));
            }
        }
    }
    return "";
}

std::string FirstDifference(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected) {
    const bool equal = actual.size() == expected.size() &&
                       (actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size()) == 0);
    if (equal) return "";
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a != actual.end() && e != expected.end()) {
        return Format("byte %zu is 0x%02x; expected 0x%02x (%zu bytes; expected %zu)",
                      static_cast<std::size_t>(a - actual.begin()), *a, *e, actual.size(), expected.size());
    }
    if (actual.size() != expected.size()) return Format("%zu bytes; expected %zu", actual.size(), expected.size());
    return "";
}

void PrintTo(const ImageModel& image, std::ostream* out) {
    *out << "depth " << image.depth << ", " << image.width << " x " << image.height << ", " << image.ppmX << " x "
         << image.ppmY << " pixels per metre, " << image.table.size() << " table entries"
         << (image.topDown ? ", top-down" : "") << (image.alphaMasks[3] != 0 ? ", alpha masks" : "");
}

Headers HeadersFromBytes(std::span<const std::uint8_t> bytes) {
    Headers headers;
    const auto has = [&bytes](std::size_t offset, std::size_t size) { return bytes.size() >= offset + size; };
    const auto u16 = [&](std::size_t offset, std::uint16_t& field) {
        if (has(offset, 2)) field = Le16(bytes.data() + offset);
    };
    const auto u32 = [&](std::size_t offset, std::uint32_t& field) {
        if (has(offset, 4)) field = Le32(bytes.data() + offset);
    };
    const auto s32 = [&](std::size_t offset, std::int32_t& field) {
        if (has(offset, 4)) field = static_cast<std::int32_t>(Le32(bytes.data() + offset));
    };
    FileHeader& file = headers.file;
    InfoHeader& info = headers.info;
    u16(0, file.bfType);
    u32(2, file.bfSize);
    u16(6, file.bfReserved1);
    u16(8, file.bfReserved2);
    u32(10, file.bfOffBits);
    u32(14, info.biSize);
    s32(18, info.biWidth);
    s32(22, info.biHeight);
    u16(26, info.biPlanes);
    u16(28, info.biBitCount);
    u32(30, info.biCompression);
    u32(34, info.biSizeImage);
    s32(38, info.biXPelsPerMeter);
    s32(42, info.biYPelsPerMeter);
    u32(46, info.biClrUsed);
    u32(50, info.biClrImportant);
    return headers;
}

InfoHeader InfoHeaderFromBytes(std::span<const std::uint8_t> bytes) {
    InfoHeader info = HeadersFromBytes(bytes).info;
    if (info.biSize != 12 && info.biSize != 16) return info;
    // The short OS/2 headers: biSize, then width and height (16 bits each
    // at 12 bytes, 32 at 16), planes and depth; nothing more.
    const std::size_t sizeField = info.biSize == 12 ? 2 : 4;
    InfoHeader shortHeader;
    shortHeader.biSize = info.biSize;
    const auto field = [&bytes](std::size_t offset, std::size_t size, auto& target) {
        if (bytes.size() < offset + size) return;
        const std::uint32_t value = size == 2 ? Le16(bytes.data() + offset) : Le32(bytes.data() + offset);
        target = static_cast<std::remove_reference_t<decltype(target)>>(value);
    };
    field(18, sizeField, shortHeader.biWidth);
    field(18 + sizeField, sizeField, shortHeader.biHeight);
    field(18 + 2 * sizeField, 2, shortHeader.biPlanes);
    field(20 + 2 * sizeField, 2, shortHeader.biBitCount);
    shortHeader.biCompression = 0;
    shortHeader.biXPelsPerMeter = 0;
    shortHeader.biYPelsPerMeter = 0;
    return shortHeader;
}

std::int64_t RowSize(std::int64_t width, int depth) {
    const std::int64_t bytes = (width * depth + 7) / 8;
    return (bytes + 3) / 4 * 4;
}

namespace {

// Where the information header ends, as far as it is parsed.
std::size_t InfoHeaderEnd(std::uint32_t biSize) {
    return biSize == 12 ? 26 : biSize == 16 ? 30 : kHeaderBytes;
}

// What the compression field asks for, as a header check: kLoaded for
// what is read (none, RLE8 at 8 bits, RLE4 at 4, bit fields at 16 and 32).
LoadStatus CompressionStatus(const InfoHeader& info) {
    const int depth = info.biBitCount;
    const bool os2 = info.biSize == 64;
    switch (info.biCompression) {
        case 0: return LoadStatus::kLoaded;
        case 1: return depth == 8 ? LoadStatus::kLoaded : LoadStatus::kRleAtWrongDepth;
        case 2: return depth == 4 ? LoadStatus::kLoaded : LoadStatus::kRleAtWrongDepth;
        case 3:
            if (os2 && depth == 1) return LoadStatus::kHuffman1D;
            [[fallthrough]];
        case 6: return depth == 16 || depth == 32 ? LoadStatus::kLoaded : LoadStatus::kBitFieldsAtWrongDepth;
        case 4: return os2 && depth == 24 ? LoadStatus::kLoaded : LoadStatus::kEmbeddedJpeg;  // RLE24
        case 5: return LoadStatus::kEmbeddedPng;
        default: return LoadStatus::kUnsupportedCompression;
    }
}

bool HasBitFields(const InfoHeader& info) {
    return CompressionStatus(info) == LoadStatus::kLoaded && (info.biCompression == 3 || info.biCompression == 6);
}

// The masks at offset 54 of a file with bit fields: 3 at 16 bits; at 32,
// 4 with compression 6 or a header of 56, 108 or 124 bytes, else 3.
int MasksInFile(const InfoHeader& info) {
    if (!HasBitFields(info)) return 0;
    if (info.biBitCount == 16) return 3;
    const bool alphaField = info.biSize == 56 || info.biSize == 108 || info.biSize == 124;
    return info.biCompression == 6 || alphaField ? 4 : 3;
}

// Each mask one run of bits (or none), no bit in two masks.
bool MasksReadable(const std::uint32_t (&masks)[4]) {
    std::uint32_t used = 0;
    for (const std::uint32_t mask : masks) {
        if (mask != 0) {
            const std::uint32_t shifted = mask >> std::countr_zero(mask);
            if ((shifted & (shifted + 1)) != 0) return false;
        }
        if ((used & mask) != 0) return false;
        used |= mask;
    }
    return true;
}

// The four 32-bit masks at offset 54 (those the file does not have 0), and
// how many of the MasksInFile arrived whole.
struct FileMasks {
    std::uint32_t values[4] = {0, 0, 0, 0};
    int arrived = 0;
};
FileMasks ReadFileMasks(std::span<const std::uint8_t> bytes, const InfoHeader& info) {
    FileMasks masks;
    for (int i = 0; i < MasksInFile(info); ++i) {
        const std::size_t at = kHeaderBytes + 4 * static_cast<std::size_t>(i);
        if (bytes.size() < at + 4) break;
        masks.values[i] = Le32(bytes.data() + at);
        ++masks.arrived;
    }
    return masks;
}

}  // namespace

LoadStatus ExpectedHeaderStatus(const InfoHeader& info) {
    if (const LoadStatus compression = CompressionStatus(info); compression != LoadStatus::kLoaded) return compression;
    const int depth = info.biBitCount;
    if (depth == 64) return LoadStatus::kDepth64;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        return LoadStatus::kUnsupportedDepth;
    }
    if (info.biWidth <= 0 || info.biHeight == 0) return LoadStatus::kInvalidDimensions;
    const std::int64_t width = info.biWidth;
    const std::int64_t height = info.biHeight < 0 ? -std::int64_t{info.biHeight} : info.biHeight;
    if (width * depth > INT32_MAX || RowSize(width, depth) * height > UINT32_MAX ||
        width * height > BitmapImage::kMaxPixels) {
        return LoadStatus::kTooLarge;
    }
    return LoadStatus::kLoaded;
}

std::int64_t ExpectedPixelCount(const InfoHeader& info) {
    return std::int64_t{info.biWidth} * (info.biHeight < 0 ? -std::int64_t{info.biHeight} : info.biHeight);
}

ExpectedResult ExpectedLoadResult(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && (bytes[0] != 'B' || bytes[1] != 'M')) {
        return {LoadStatus::kNotBmp, 0, SignatureOf(bytes)};
    }
    const InfoHeader info = InfoHeaderFromBytes(bytes);
    if (bytes.size() < InfoHeaderEnd(info.biSize)) return {LoadStatus::kHeadersCutShort};
    const LoadStatus status = ExpectedHeaderStatus(info);
    if (status != LoadStatus::kLoaded) {
        if (info.biSize > 0 && info.biSize < 40 && info.biSize != 12 && info.biSize != 16) {
            return {LoadStatus::kOs2Header, info.biSize};
        }
        switch (status) {
            case LoadStatus::kUnsupportedDepth:
            case LoadStatus::kBitFieldsAtWrongDepth: return {status, info.biBitCount};
            case LoadStatus::kRleAtWrongDepth:
            case LoadStatus::kUnsupportedCompression: return {status, info.biCompression};
            default: return {status};
        }
    }
    if (info.biBitCount == 32 && HasBitFields(info)) {
        const FileMasks masks = ReadFileMasks(bytes, info);
        if (masks.arrived < MasksInFile(info)) return {LoadStatus::kHeadersCutShort};
        if (!MasksReadable(masks.values)) return {LoadStatus::kInvalidMasks};
    }
    return {LoadStatus::kLoaded};
}

std::size_t ExpectedHeaderBytes(std::span<const std::uint8_t> bytes) {
    // A file that is not a BMP file: the 54 bytes are read before that is
    // known.
    if (ExpectedLoadResult(bytes).status == LoadStatus::kNotBmp) return std::min(bytes.size(), kHeaderBytes);
    const InfoHeader info = InfoHeaderFromBytes(bytes);
    const std::size_t parsed = std::min(bytes.size(), InfoHeaderEnd(info.biSize));
    if (parsed < InfoHeaderEnd(info.biSize) || ExpectedHeaderStatus(info) != LoadStatus::kLoaded) return parsed;
    const std::size_t masks = 4 * static_cast<std::size_t>(MasksInFile(info));
    return parsed + std::min(bytes.size() - parsed, masks);
}

namespace {

// RLE8, RLE4 and RLE24 data from the stream, as the component documents
// it: pairs of bytes, a run (count, value; at RLE24 the value is Blue,
// and Green and Red follow), an end of line (0, 0), an end of the picture
// (0, 1), a delta (0, 2, right, down), or n >= 3 literal pixels (0, n,
// then n bytes at RLE8, n / 2 rounded up at RLE4, 3 n at RLE24, and a zero
// byte where that is odd). Skipped pixels are table entry 0, black at
// RLE24; pixels past the end of a row are dropped. A delta out of the
// picture, or the end of the data, stops the decoding: the rows from the
// one in progress on do not arrive. pixels receives every pixel's colour,
// file row after file row; the result is the number of file rows that
// arrived.
int DecodeRle(Stream& stream, int width, int height, int depth, const std::vector<ColorQuad>& table,
              std::vector<ColorQuad>& pixels) {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                  depth == 24 ? ColorQuad{} : table[0]);
    int x = 0, row = 0;
    // A pixel past the end of the row goes nowhere; x stays there.
    const auto put = [&](ColorQuad colour) {
        if (x == width) return;
        pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = colour;
        ++x;
    };
    const auto index = [&](int i) { return table[static_cast<std::size_t>(i)]; };
    std::uint8_t pair[2];
    while (row < height) {
        if (!stream.ReadAll(pair, 2)) return row;
        if (pair[0] > 0) {
            std::uint8_t greenRed[2];
            if (depth == 24 && !stream.ReadAll(greenRed, 2)) return row;
            for (int i = 0; i < pair[0]; ++i) {
                if (depth == 24) {
                    put(ColorQuad{pair[1], greenRed[0], greenRed[1], 0});
                } else {
                    put(index(depth == 8 ? pair[1] : i % 2 == 0 ? pair[1] >> 4 : pair[1] & 15));
                }
            }
        } else if (pair[1] == 0) {
            ++row;
            x = 0;
        } else if (pair[1] == 1) {
            return height;
        } else if (pair[1] == 2) {
            std::uint8_t delta[2];
            if (!stream.ReadAll(delta, 2) || x + delta[0] > width || row + delta[1] >= height) return row;
            x += delta[0];
            row += delta[1];
        } else {
            const int count = pair[1];
            const std::size_t stored = depth == 24  ? 3 * static_cast<std::size_t>(count)
                                       : depth == 8 ? static_cast<std::size_t>(count)
                                                    : (count + 1) / 2;
            std::vector<std::uint8_t> literal(stored + stored % 2);
            if (!stream.ReadAll(literal.data(), literal.size())) return row;
            for (int i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(i);
                if (depth == 24) {
                    put(ColorQuad{literal[3 * at], literal[3 * at + 1], literal[3 * at + 2], 0});
                } else {
                    const std::uint8_t byte = literal[depth == 8 ? at : at / 2];
                    put(index(depth == 8 ? byte : i % 2 == 0 ? byte >> 4 : byte & 15));
                }
            }
        }
    }
    return height;
}

}  // namespace

ReferenceLoadResult ReferenceLoad(std::span<const std::uint8_t> bytes, const ImageModel& before) {
    const ExpectedResult result = ExpectedLoadResult(bytes);
    if (result.status == LoadStatus::kNotBmp) return {result, before};
    // A load that ends inside the headers keeps the earlier resolution.
    if (result.status == LoadStatus::kHeadersCutShort) return {result, RefusedImage(before.ppmX, before.ppmY)};
    const Headers headers = HeadersFromBytes(bytes);
    const InfoHeader info = InfoHeaderFromBytes(bytes);
    const std::uint32_t offBits = headers.file.bfOffBits;
    if (!result.Loaded()) return {result, RefusedImage(info.biXPelsPerMeter, info.biYPelsPerMeter)};

    const int depth = info.biBitCount;
    const bool topDown = info.biHeight < 0;
    ImageModel image = WhiteImage(depth, info.biWidth, topDown ? -info.biHeight : info.biHeight);
    image.ppmX = info.biXPelsPerMeter;
    image.ppmY = info.biYPelsPerMeter;
    image.topDown = topDown;
    // File row k is image row k in a top-down file, height - 1 - k else.
    const auto imageRow = [&](int k) { return topDown ? k : image.height - 1 - k; };
    const auto rowSize = static_cast<std::size_t>(RowSize(image.width, depth));
    Bytes row(rowSize);
    std::int64_t position = static_cast<std::int64_t>(InfoHeaderEnd(info.biSize));
    Stream stream(bytes, static_cast<std::size_t>(position));

    if (depth == 16) {
        // 5-5-5 without bit fields; with them the low halves of three
        // 32-bit masks at offset 54. A half that does not arrive in full
        // leaves the mask as it was.
        std::uint16_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (HasBitFields(info)) {
            for (std::uint16_t& mask : masks) {
                std::uint8_t half[2];
                if (stream.ReadAll(half, 2)) mask = Le16(half);
                stream.ReadAll(half, 2);
            }
            position += 12;
        }
        stream.Skip(GapBefore(offBits, position));
        // Every whole word that arrives sets its pixel; the rest stay white.
        for (int k = 0; k < image.height; ++k) {
            const std::size_t arrived = stream.Read(row.data(), rowSize);
            const std::size_t words = std::min<std::size_t>(static_cast<std::size_t>(image.width), arrived / 2);
            for (std::size_t x = 0; x < words; ++x) {
                const std::uint16_t word = Le16(row.data() + 2 * x);
                ColorQuad& pixel = image.At(static_cast<int>(x), imageRow(k));
                pixel.Red = Channel16(word, masks[0]);
                pixel.Green = Channel16(word, masks[1]);
                pixel.Blue = Channel16(word, masks[2]);
            }
            if (arrived < rowSize) break;
        }
        return {result, image};
    }

    // 32-bit masks: read and checked with the headers; alpha masks stay with
    // the image.
    const FileMasks masks = depth == 32 ? ReadFileMasks(bytes, info) : FileMasks{};
    const std::uint32_t* fieldMasks = nullptr;
    if (depth == 32 && HasBitFields(info)) {
        fieldMasks = masks.values;
        stream.Skip(4 * masks.arrived);
        position += 4 * masks.arrived;
        if (masks.values[3] != 0) {
            image.alphaMasks = {masks.values[0], masks.values[1], masks.values[2], masks.values[3]};
        }
    }
    if (IsIndexed(depth)) {
        // The surplus of an information header of a size producers write
        // (52, 56, 64, 108, 124) comes first, skipped at most up to the
        // pixel rows; the 12- and 16-byte OS/2 headers are followed by the
        // table right away; other sizes have the table at offset 54. The
        // table holds the whole entries (3 bytes after a 12-byte header,
        // else 4) that fit between there and bfOffBits, at most 2^depth.
        // Entries not in the file are white; an entry cut short keeps its
        // standard colour. The rows start a full table's size after the
        // table's start, or where the table ended if that is later.
        const std::uint32_t infoSize = info.biSize;
        if (infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124) {
            stream.Skip(std::min<std::int64_t>(std::int64_t{info.biSize} - 40, GapBefore(offBits, position)));
            position = static_cast<std::int64_t>(stream.Position());
        }
        const std::size_t entrySize = infoSize == 12 ? 3 : 4;
        const std::int64_t tableSize = std::int64_t{1} << depth;
        const std::int64_t entries =
            std::min(GapBefore(offBits, position) / static_cast<std::int64_t>(entrySize), tableSize);
        for (std::int64_t i = 0; i < tableSize; ++i) {
            ColorQuad& entry = image.table[static_cast<std::size_t>(i)];
            std::uint8_t quad[4] = {0, 0, 0, 0};
            if (i >= entries) {
                entry = kWhite;
            } else if (stream.ReadAll(quad, entrySize)) {
                entry = ColorQuad{quad[0], quad[1], quad[2], quad[3]};
            }
        }
        position += static_cast<std::int64_t>(entrySize) * tableSize;
    }
    stream.Skip(GapBefore(offBits, position));
    // RLE8, RLE4, and RLE24 (compression 4 at 24 bits under a 64-byte
    // header, the only one that passes the header checks).
    if (info.biCompression == 1 || info.biCompression == 2 || info.biCompression == 4) {
        std::vector<ColorQuad> pixels;
        const int arrived = DecodeRle(stream, image.width, image.height, depth, image.table, pixels);
        for (int k = 0; k < arrived; ++k) {
            for (int x = 0; x < image.width; ++x) {
                const std::size_t at =
                    static_cast<std::size_t>(k) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x);
                image.At(x, imageRow(k)) = pixels[at];
            }
        }
        return {result, image};
    }
    for (int k = 0; k < image.height; ++k) {
        if (stream.Read(row.data(), rowSize) < rowSize) break;
        DecodeRow(image, row.data(), imageRow(k), fieldMasks);
    }
    return {result, image};
}

std::uint8_t ReferenceNearestIndex(const std::vector<ColorQuad>& table, ColorQuad colour) {
    std::size_t best = 0;
    int bestDistance = INT32_MAX;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int blue = table[i].Blue - colour.Blue, green = table[i].Green - colour.Green,
                  red = table[i].Red - colour.Red;
        const int distance = blue * blue + green * green + red * red;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0) break;  // nothing comes nearer, and later ties lose
        }
    }
    return static_cast<std::uint8_t>(best);
}

Bytes ReferenceEncode(const ImageModel& image) {
    const int depth = image.depth;
    // 32 bits with alpha masks: a 124-byte header carrying them, as
    // ImageMagick writes one; else the 40-byte header.
    const bool alphaMasks = depth == 32 && image.alphaMasks[3] != 0;
    const std::uint32_t infoSize = alphaMasks ? 124 : 40;
    const std::uint32_t tableBytes = IsIndexed(depth) ? 4u << depth : depth == 16 ? 12 : 0;
    const auto rowSize = static_cast<std::uint32_t>(RowSize(image.width, depth));
    const std::uint32_t pixelBytes = rowSize * static_cast<std::uint32_t>(image.height);
    const std::uint32_t offBits = 14 + infoSize + tableBytes;
    NearestIndices nearest(image.table);
    Bytes out;
    out.reserve(offBits + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offBits + pixelBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offBits);
    Put32(out, infoSize);
    Put32(out, static_cast<std::uint32_t>(image.width));
    Put32(out, static_cast<std::uint32_t>(image.topDown ? -image.height : image.height));
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(depth));
    Put32(out, depth == 16 || alphaMasks ? 3 : 0);
    Put32(out, pixelBytes);
    Put32(out, static_cast<std::uint32_t>(image.ppmX != 0 ? image.ppmX : 3780));
    Put32(out, static_cast<std::uint32_t>(image.ppmY != 0 ? image.ppmY : 3780));
    Put32(out, 0);
    Put32(out, 0);
    if (alphaMasks) {
        // The version 5 fields: the masks, colour space "sRGB" (stored
        // B G R s), 36 bytes of end points and 12 of gamma, all 0, rendering
        // intent 4 (pictures), no profile, a reserved field.
        for (const std::uint32_t mask : image.alphaMasks) Put32(out, mask);
        out.insert(out.end(), {'B', 'G', 'R', 's'});
        out.insert(out.end(), 48, 0);
        Put32(out, 4);
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, 0);
    }
    for (const ColorQuad entry : image.table) {
        out.insert(out.end(), {entry.Blue, entry.Green, entry.Red, entry.Reserved});
    }
    if (depth == 16) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    }
    for (int k = 0; k < image.height; ++k) {
        const int y = image.topDown ? k : image.height - 1 - k;
        Bytes row(rowSize, 0);
        for (int x = 0; x < image.width; ++x) {
            const ColorQuad pixel = image.At(x, y);
            const auto ux = static_cast<std::size_t>(x);
            switch (depth) {
                case 32:
                    if (alphaMasks) {
                        const auto& m = image.alphaMasks;
                        const std::uint32_t word =
                            ReferenceField32(pixel.Red, m[0]) | ReferenceField32(pixel.Green, m[1]) |
                            ReferenceField32(pixel.Blue, m[2]) | ReferenceField32(pixel.Reserved, m[3]);
                        for (std::size_t b = 0; b < 4; ++b) {
                            row[4 * ux + b] = static_cast<std::uint8_t>(word >> (8 * b));
                        }
                    } else {
                        std::copy_n(&pixel.Blue, 4, row.begin() + static_cast<std::ptrdiff_t>(4 * ux));
                    }
                    break;
                case 24:
                    row[3 * ux] = pixel.Blue;
                    row[3 * ux + 1] = pixel.Green;
                    row[3 * ux + 2] = pixel.Red;
                    break;
                case 16: {
                    const std::uint16_t word = Word565(pixel);
                    row[2 * ux] = static_cast<std::uint8_t>(word);
                    row[2 * ux + 1] = static_cast<std::uint8_t>(word >> 8);
                    break;
                }
                default: {
                    const int index = nearest(pixel);
                    const std::size_t pixelsPerByte = 8 / static_cast<std::size_t>(depth);
                    const auto shift = static_cast<int>(8 - static_cast<std::size_t>(depth) * (ux % pixelsPerByte + 1));
                    row[ux / pixelsPerByte] = static_cast<std::uint8_t>(row[ux / pixelsPerByte] | index << shift);
                    break;
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

ImageModel ExpectedReload(const ImageModel& saved) {
    ImageModel image = saved;
    NearestIndices nearest(image.table);
    if (image.ppmX == 0) image.ppmX = 3780;
    if (image.ppmY == 0) image.ppmY = 3780;
    const bool alphaMasks = image.depth == 32 && image.alphaMasks[3] != 0;
    const auto& m = image.alphaMasks;
    // Through a field and back: the bits the field keeps.
    const auto through = [](std::uint8_t value, std::uint32_t mask) {
        return ReferenceChannel32(ReferenceField32(value, mask), mask);
    };
    for (ColorQuad& pixel : image.pixels) {
        switch (image.depth) {
            case 32:
                if (alphaMasks) {
                    pixel = ColorQuad{through(pixel.Blue, m[2]), through(pixel.Green, m[1]), through(pixel.Red, m[0]),
                                      through(pixel.Reserved, m[3])};
                }
                break;
            case 24: pixel.Reserved = 0; break;
            case 16: {
                // Saved as 5-6-5; read back with the masks F800, 07E0, 001F,
                // whose shifts 11, 6 and 0 leave five bits of each, times 8.
                const std::uint16_t word = Word565(pixel);
                pixel = ColorQuad{static_cast<std::uint8_t>((word & 0x001F) * 8),
                                  static_cast<std::uint8_t>(((word & 0x07E0) >> 6) * 8),
                                  static_cast<std::uint8_t>(((word & 0xF800) >> 11) * 8), 0};
                break;
            }
            default: pixel = image.table[nearest(pixel)]; break;
        }
    }
    return image;
}

ImageModel ReferenceBrightened(ImageModel image, std::int32_t percent) {
    const float factor = percent == 100  ? 1.0f
                         : percent > 100 ? (static_cast<float>(percent) - 100.0f) * 0.01f + 1.0f
                                         : static_cast<float>(percent) * 0.01f;
    const auto scaled = [factor](std::uint8_t channel) {
        const float value = static_cast<float>(channel) * factor;
        if (value < 0.0f) return std::uint8_t{0};
        if (value > 255.0f) return std::uint8_t{255};
        return static_cast<std::uint8_t>(value);
    };
    for (ColorQuad& pixel : image.pixels) {
        pixel.Red = scaled(pixel.Red);
        pixel.Green = scaled(pixel.Green);
        pixel.Blue = scaled(pixel.Blue);
    }
    return image;
}

std::uint8_t ReferenceChannel32(std::uint32_t word, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int low = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t value = (word & mask) >> low;
    // Wider: the upper 8 bits. Narrower: at the top of the byte.
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

std::uint32_t ReferenceField32(std::uint8_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int low = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t field = bits >= 8 ? std::uint32_t{value} << (bits - 8) : std::uint32_t{value} >> (8 - bits);
    return field << low;
}

}  // namespace korvexa::test
