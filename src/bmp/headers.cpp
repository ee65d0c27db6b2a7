// SPDX-License-Identifier: MIT
#include "bmp/headers.h"

#include "bmp/byte_order.h"

namespace korvexa {
namespace {

// Reads fields one after another from a byte view, leaving a field alone
// once the bytes run out.
class FieldReader {
public:
    // The reader only views the bytes, so they must outlive it.
    explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    void operator()(std::uint16_t& field) {
        // at_ advances even when the field is skipped, so each later field keeps its fixed offset.
        // With 20 bytes, ParseHeaders reads biSize at 14..17, but biWidth at 18..21 does not fit,
        // so biWidth and every field after it keep their old values.
        if (Has(2)) field = LoadLE16(bytes_.data() + at_);
        at_ += 2;
    }
    void operator()(std::uint32_t& field) {
        if (Has(4)) field = LoadLE32(bytes_.data() + at_);
        at_ += 4;
    }
    void operator()(std::int32_t& field) {
        // The conversion is modular, so the bytes FF FF FF FF give -1, which is a top-down height.
        if (Has(4)) field = static_cast<std::int32_t>(LoadLE32(bytes_.data() + at_));
        at_ += 4;
    }
    // A 16-bit unsigned field into a wider one.
    void Short(std::int32_t& field) {
        // Zero-extends the value, so FF FF gives 65535, not -1.
        if (Has(2)) field = LoadLE16(bytes_.data() + at_);
        at_ += 2;
    }

private:
    bool Has(std::size_t size) const { return at_ + size <= bytes_.size(); }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The eleven fields of a 40-byte (or longer) information header, in order.
void ReadWindowsInfoFields(FieldReader& read, InfoHeader& info) {
    // The fields come in this order at 4, 4, 4, 2, 2 and six times 4 bytes, 40 bytes in all.
    read(info.biSize);
    read(info.biWidth);
    read(info.biHeight);
    read(info.biPlanes);
    read(info.biBitCount);
    read(info.biCompression);
    read(info.biSizeImage);
    read(info.biXPelsPerMeter);
    read(info.biYPelsPerMeter);
    read(info.biClrUsed);
    read(info.biClrImportant);
}

// A signed field's bytes reversed as its unsigned form's are.
std::int32_t SwapSignedBytes32(std::int32_t value) {
    return static_cast<std::int32_t>(SwapBytes32(static_cast<std::uint32_t>(value)));
}

}  // namespace

void FileHeader::SwapByteOrder() {
    bfType = SwapBytes16(bfType);
    bfSize = SwapBytes32(bfSize);
    bfReserved1 = SwapBytes16(bfReserved1);
    bfReserved2 = SwapBytes16(bfReserved2);
    bfOffBits = SwapBytes32(bfOffBits);
}

void InfoHeader::SwapByteOrder() {
    biSize = SwapBytes32(biSize);
    biWidth = SwapSignedBytes32(biWidth);
    biHeight = SwapSignedBytes32(biHeight);
    biPlanes = SwapBytes16(biPlanes);
    biBitCount = SwapBytes16(biBitCount);
    biCompression = SwapBytes32(biCompression);
    biSizeImage = SwapBytes32(biSizeImage);
    biXPelsPerMeter = SwapSignedBytes32(biXPelsPerMeter);
    biYPelsPerMeter = SwapSignedBytes32(biYPelsPerMeter);
    biClrUsed = SwapBytes32(biClrUsed);
    biClrImportant = SwapBytes32(biClrImportant);
}

void ParseHeaders(std::span<const std::uint8_t> bytes, FileHeader& file, InfoHeader& info) {
    FieldReader read(bytes);
    read(file.bfType);
    read(file.bfSize);
    read(file.bfReserved1);
    read(file.bfReserved2);
    read(file.bfOffBits);
    // The information fields always start at offset 14 here, whatever biSize holds.
    ReadWindowsInfoFields(read, info);
}

void ParseInfoHeader(std::span<const std::uint8_t> bytes, std::uint32_t size, InfoHeader& info) {
    FieldReader read(bytes);
    // Every size of 40 or more, including 64, 108 and 124, is read as its first 40 bytes; anything
    // after them is ignored.
    if (size >= kInfoHeaderSize) {
        ReadWindowsInfoFields(read, info);
        return;
    }
    read(info.biSize);
    // At size 12 the fields take 4+2+2+2+2 = 12 bytes; any other size under 40 takes 4+4+4+2+2 =
    // 16.
    if (size == kCoreHeaderSize) {
        read.Short(info.biWidth);
        read.Short(info.biHeight);
    } else {
        read(info.biWidth);
        read(info.biHeight);
    }
    read(info.biPlanes);
    read(info.biBitCount);
    // These fields are set outright, so unlike the fields read above they never keep an earlier
    // value.
    info.biCompression = kCompressionNone;
    info.biSizeImage = 0;
    info.biXPelsPerMeter = 0;
    info.biYPelsPerMeter = 0;
    info.biClrUsed = 0;
    info.biClrImportant = 0;
}

std::array<std::uint8_t, kHeadersSize> SerializeHeaders(const FileHeader& file, const InfoHeader& info) {
    std::array<std::uint8_t, kHeadersSize> bytes{};
    std::uint8_t* at = bytes.data();
    const auto put16 = [&at](std::uint16_t value) { StoreLE16(at, value); at += 2; };
    const auto put32 = [&at](std::uint32_t value) { StoreLE32(at, value); at += 4; };
    put16(file.bfType);
    put32(file.bfSize);
    put16(file.bfReserved1);
    put16(file.bfReserved2);
    put32(file.bfOffBits);
    put32(info.biSize);
    // Signed fields are stored as their two's-complement bits, so a height of -1 becomes FF FF FF
    // FF.
    put32(static_cast<std::uint32_t>(info.biWidth));
    put32(static_cast<std::uint32_t>(info.biHeight));
    put16(info.biPlanes);
    put16(info.biBitCount);
    put32(info.biCompression);
    put32(info.biSizeImage);
    put32(static_cast<std::uint32_t>(info.biXPelsPerMeter));
    put32(static_cast<std::uint32_t>(info.biYPelsPerMeter));
    put32(info.biClrUsed);
    put32(info.biClrImportant);
    return bytes;
}

std::array<std::uint8_t, kV5HeaderSize - kInfoHeaderSize> SerializeV5Extension(const ChannelMasks& masks) {
    // Offsets from the end of the 40 bytes: masks 0 to 15, colour space 16,
    // end points 20 to 55 and gamma 56 to 67 (all 0), intent 68, profile
    // offset and size 72 and 76, reserved 80.
    constexpr std::uint32_t kSrgbTag = 0x73524742;  // the bytes "BGRs"
    constexpr std::uint32_t kIntentPictures = 4;
    // The array is 84 bytes (124 - 40). Zero-filling it leaves the end points, the gamma, the
    // profile offset and size, and the reserved field at 0.
    std::array<std::uint8_t, kV5HeaderSize - kInfoHeaderSize> bytes{};
    StoreLE32(bytes.data() + 0, masks.red);
    StoreLE32(bytes.data() + 4, masks.green);
    StoreLE32(bytes.data() + 8, masks.blue);
    StoreLE32(bytes.data() + 12, masks.alpha);
    StoreLE32(bytes.data() + 16, kSrgbTag);
    StoreLE32(bytes.data() + 68, kIntentPictures);
    return bytes;
}

}  // namespace korvexa
