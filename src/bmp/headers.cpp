#include "bmp/headers.h"

#include "bmp/byte_order.h"
#include "bmp/checked_read.h"

namespace korvexa {
namespace {

bool ReadField(platform::InputFile& file, std::uint16_t& field) {
    std::uint8_t bytes[2];
    if (!CheckedRead(bytes, sizeof bytes, 1, file)) return false;
    field = LoadLE16(bytes);
    return true;
}

bool ReadField(platform::InputFile& file, std::uint32_t& field) {
    std::uint8_t bytes[4];
    if (!CheckedRead(bytes, sizeof bytes, 1, file)) return false;
    field = LoadLE32(bytes);
    return true;
}

bool ReadField(platform::InputFile& file, std::int32_t& field) {
    std::uint32_t value = 0;
    if (!ReadField(file, value)) return false;
    field = static_cast<std::int32_t>(value);
    return true;
}

void SwapField(std::uint16_t& field) { field = SwapBytes16(field); }
void SwapField(std::uint32_t& field) { field = SwapBytes32(field); }
void SwapField(std::int32_t& field) {
    field = static_cast<std::int32_t>(SwapBytes32(static_cast<std::uint32_t>(field)));
}

}  // namespace

void FileHeader::SwapByteOrder() {
    SwapField(bfType);
    SwapField(bfSize);
    SwapField(bfReserved1);
    SwapField(bfReserved2);
    SwapField(bfOffBits);
}

void InfoHeader::SwapByteOrder() {
    SwapField(biSize);
    SwapField(biWidth);
    SwapField(biHeight);
    SwapField(biPlanes);
    SwapField(biBitCount);
    SwapField(biCompression);
    SwapField(biSizeImage);
    SwapField(biXPelsPerMeter);
    SwapField(biYPelsPerMeter);
    SwapField(biClrUsed);
    SwapField(biClrImportant);
}

bool ReadFileTypeField(platform::InputFile& file, FileHeader& header) { return ReadField(file, header.bfType); }

bool ReadFileHeaderAfterType(platform::InputFile& file, FileHeader& header) {
    bool complete = ReadField(file, header.bfSize);
    complete = ReadField(file, header.bfReserved1) && complete;
    complete = ReadField(file, header.bfReserved2) && complete;
    complete = ReadField(file, header.bfOffBits) && complete;
    return complete;
}

bool ReadInfoHeaderFields(platform::InputFile& file, InfoHeader& header) {
    bool complete = ReadField(file, header.biSize);
    complete = ReadField(file, header.biWidth) && complete;
    complete = ReadField(file, header.biHeight) && complete;
    complete = ReadField(file, header.biPlanes) && complete;
    complete = ReadField(file, header.biBitCount) && complete;
    complete = ReadField(file, header.biCompression) && complete;
    complete = ReadField(file, header.biSizeImage) && complete;
    complete = ReadField(file, header.biXPelsPerMeter) && complete;
    complete = ReadField(file, header.biYPelsPerMeter) && complete;
    complete = ReadField(file, header.biClrUsed) && complete;
    complete = ReadField(file, header.biClrImportant) && complete;
    return complete;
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

}  // namespace korvexa
