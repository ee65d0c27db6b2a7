#include "support/reference_bmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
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

bool IsIndexed(int depth) { return depth == 1 || depth == 4 || depth == 8; }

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

std::uint8_t Channel16(std::uint16_t word, std::uint16_t mask) {
    return static_cast<std::uint8_t>(((word & mask) >> MaskShift(mask)) * 8);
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
    const auto ux = static_cast<std::size_t>(x);
    switch (depth) {
        case 8: return row[ux];
        case 4: return (row[ux / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        default: return (row[ux / 8] >> (7 - x % 8)) & 1;
    }
}

void DecodeRow(ImageModel& image, const std::uint8_t* row, int y) {
    for (int x = 0; x < image.width; ++x) {
        ColorQuad& pixel = image.At(x, y);
        const std::uint8_t* at = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(image.depth / 8);
        switch (image.depth) {
            case 32: pixel = ColorQuad{at[0], at[1], at[2], at[3]}; break;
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
         << image.ppmY << " pixels per metre, " << image.table.size() << " table entries";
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

std::int64_t RowSize(std::int64_t width, int depth) {
    const std::int64_t bytes = (width * depth + 7) / 8;
    return (bytes + 3) / 4 * 4;
}

LoadStatus ExpectedHeaderStatus(const InfoHeader& info) {
    const std::uint32_t compression = info.biCompression;
    const int depth = info.biBitCount;
    if (compression == 1 || compression == 2) return LoadStatus::kCompressedRle;
    if (compression != 0 && compression != 3) return LoadStatus::kUnsupportedCompression;
    if (compression == 3 && depth != 16) return LoadStatus::kBitFieldsNotAt16;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        return LoadStatus::kUnsupportedDepth;
    }
    if (info.biWidth <= 0 || info.biHeight == 0) return LoadStatus::kInvalidDimensions;
    if (info.biHeight < 0) return LoadStatus::kTopDown;
    const std::int64_t width = info.biWidth, height = info.biHeight;
    if (width * depth > INT32_MAX || RowSize(width, depth) * height > UINT32_MAX ||
        width * height > BitmapImage::kMaxPixels) {
        return LoadStatus::kTooLarge;
    }
    return LoadStatus::kLoaded;
}

ExpectedResult ExpectedLoadResult(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && (bytes[0] != 'B' || bytes[1] != 'M')) {
        return {LoadStatus::kNotBmp, 0, SignatureOf(bytes)};
    }
    if (bytes.size() < kHeaderBytes) return {LoadStatus::kHeadersCutShort};
    const InfoHeader info = HeadersFromBytes(bytes).info;
    const LoadStatus status = ExpectedHeaderStatus(info);
    if (status == LoadStatus::kLoaded) return {status};
    if (info.biSize > 0 && info.biSize < 40) return {LoadStatus::kOs2Header, info.biSize};
    switch (status) {
        case LoadStatus::kUnsupportedDepth:
        case LoadStatus::kBitFieldsNotAt16: return {status, info.biBitCount};
        case LoadStatus::kCompressedRle:
        case LoadStatus::kUnsupportedCompression: return {status, info.biCompression};
        default: return {status};
    }
}

ReferenceLoadResult ReferenceLoad(std::span<const std::uint8_t> bytes, const ImageModel& before) {
    const ExpectedResult result = ExpectedLoadResult(bytes);
    if (result.status == LoadStatus::kNotBmp) return {result, before};
    // A load that ends inside the headers keeps the earlier resolution.
    if (result.status == LoadStatus::kHeadersCutShort) return {result, RefusedImage(before.ppmX, before.ppmY)};
    const Headers headers = HeadersFromBytes(bytes);
    const InfoHeader& info = headers.info;
    const std::uint32_t offBits = headers.file.bfOffBits;
    if (!result.Loaded()) return {result, RefusedImage(info.biXPelsPerMeter, info.biYPelsPerMeter)};

    const int depth = info.biBitCount;
    ImageModel image = WhiteImage(depth, info.biWidth, info.biHeight);
    image.ppmX = info.biXPelsPerMeter;
    image.ppmY = info.biYPelsPerMeter;
    const auto rowSize = static_cast<std::size_t>(RowSize(image.width, depth));
    Bytes row(rowSize);
    Stream stream(bytes, kHeaderBytes);

    if (depth == 16) {
        // 5-5-5 without bit fields; with them the low halves of three
        // 32-bit masks at offset 54. A half that does not arrive in full
        // leaves the mask as it was.
        std::uint16_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        std::int64_t position = kHeaderBytes;
        if (info.biCompression == 3) {
            for (std::uint16_t& mask : masks) {
                std::uint8_t half[2];
                if (stream.ReadAll(half, 2)) mask = Le16(half);
                stream.ReadAll(half, 2);
            }
            position += 12;
        }
        stream.Skip(GapBefore(offBits, position));
        // Every whole word that arrives sets its pixel; the rest stay white.
        for (int y = image.height - 1; y >= 0; --y) {
            const std::size_t arrived = stream.Read(row.data(), rowSize);
            const std::size_t words = std::min<std::size_t>(static_cast<std::size_t>(image.width), arrived / 2);
            for (std::size_t x = 0; x < words; ++x) {
                const std::uint16_t word = Le16(row.data() + 2 * x);
                ColorQuad& pixel = image.At(static_cast<int>(x), y);
                pixel.Red = Channel16(word, masks[0]);
                pixel.Green = Channel16(word, masks[1]);
                pixel.Blue = Channel16(word, masks[2]);
            }
            if (arrived < rowSize) break;
        }
        return {result, image};
    }

    std::int64_t position = kHeaderBytes;
    if (IsIndexed(depth)) {
        // The surplus of an information header of a size producers write
        // (52, 56, 64, 108, 124) comes first, skipped at most up to the
        // pixel rows; other sizes have the table at offset 54; the table holds the whole entries
        // that fit between there and bfOffBits, at most 2^depth. Entries
        // not in the file are white; an entry cut short keeps its standard
        // colour. The rows start a full table's size after the table's
        // start, or where the table ended if that is later.
        const std::uint32_t infoSize = info.biSize;
        if (infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124) {
            stream.Skip(std::min<std::int64_t>(std::int64_t{info.biSize} - 40, GapBefore(offBits, position)));
            position = static_cast<std::int64_t>(stream.Position());
        }
        const std::int64_t tableSize = std::int64_t{1} << depth;
        const std::int64_t entries = std::min(GapBefore(offBits, position) / 4, tableSize);
        for (std::int64_t i = 0; i < tableSize; ++i) {
            ColorQuad& entry = image.table[static_cast<std::size_t>(i)];
            std::uint8_t quad[4];
            if (i >= entries) {
                entry = kWhite;
            } else if (stream.ReadAll(quad, 4)) {
                entry = ColorQuad{quad[0], quad[1], quad[2], quad[3]};
            }
        }
        position += 4 * tableSize;
    }
    stream.Skip(GapBefore(offBits, position));
    for (int y = image.height - 1; y >= 0; --y) {
        if (stream.Read(row.data(), rowSize) < rowSize) break;
        DecodeRow(image, row.data(), y);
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
    const std::uint32_t tableBytes = IsIndexed(depth) ? 4u << depth : depth == 16 ? 12 : 0;
    const auto rowSize = static_cast<std::uint32_t>(RowSize(image.width, depth));
    const std::uint32_t pixelBytes = rowSize * static_cast<std::uint32_t>(image.height);
    const std::uint32_t offBits = 54 + tableBytes;
    NearestIndices nearest(image.table);
    Bytes out;
    out.reserve(offBits + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offBits + pixelBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offBits);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(image.width));
    Put32(out, static_cast<std::uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(depth));
    Put32(out, depth == 16 ? 3 : 0);
    Put32(out, pixelBytes);
    Put32(out, static_cast<std::uint32_t>(image.ppmX != 0 ? image.ppmX : 3780));
    Put32(out, static_cast<std::uint32_t>(image.ppmY != 0 ? image.ppmY : 3780));
    Put32(out, 0);
    Put32(out, 0);
    for (const ColorQuad entry : image.table) {
        out.insert(out.end(), {entry.Blue, entry.Green, entry.Red, entry.Reserved});
    }
    if (depth == 16) {
        Put32(out, 0xF800);
        Put32(out, 0x07E0);
        Put32(out, 0x001F);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        Bytes row(rowSize, 0);
        for (int x = 0; x < image.width; ++x) {
            const ColorQuad pixel = image.At(x, y);
            const auto ux = static_cast<std::size_t>(x);
            switch (depth) {
                case 32: std::copy_n(&pixel.Blue, 4, row.begin() + static_cast<std::ptrdiff_t>(4 * ux)); break;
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
    for (ColorQuad& pixel : image.pixels) {
        switch (image.depth) {
            case 32: break;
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

}  // namespace korvexa::test
