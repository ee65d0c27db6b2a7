#include "bmp/probes.h"

#include <array>

#include "platform/input_file.h"

namespace korvexa {

BmpHeaders ReadHeadersFrom(platform::ByteSource& source) {
    // Each field at its fixed offset, whatever biSize says: the probes
    // return the bytes, the reader interprets them.
    std::array<std::uint8_t, kHeadersSize> bytes{};
    const std::size_t arrived = source.Read(bytes);
    BmpHeaders headers;
    ParseHeaders(std::span(bytes).first(arrived), headers.file, headers.info);
    return headers;
}

FileHeader ReadFileHeaderFrom(const char* path) {
    platform::InputFile file = platform::InputFile::Open(path);
    if (!file.IsOpen()) {
        FileHeader header;
        header.bfType = 0;
        return header;
    }
    return ReadHeadersFrom(file).file;
}

InfoHeader ReadInfoHeaderFrom(const char* path) {
    platform::InputFile file = platform::InputFile::Open(path);
    if (!file.IsOpen()) return InfoHeader();
    return ReadHeadersFrom(file).info;
}

std::int32_t ProbeColorDepth(const char* path) { return ReadInfoHeaderFrom(path).biBitCount; }

}  // namespace korvexa
