#include "bmp/probes.h"

#include "bmp/checked_read.h"
#include "platform/input_file.h"

namespace korvexa {

FileHeader ReadFileHeaderFrom(const char* path) {
    FileHeader header;
    platform::InputFile file = platform::InputFile::Open(path);
    if (!file.IsOpen()) {
        header.bfType = 0;
        return header;
    }
    ReadFileTypeField(file, header);
    ReadFileHeaderAfterType(file, header);
    return header;
}

InfoHeader ReadInfoHeaderFrom(const char* path) {
    InfoHeader header;
    platform::InputFile file = platform::InputFile::Open(path);
    if (!file.IsOpen()) return header;
    // Pass over the file header byte by byte; bfOffBits is not consulted.
    for (std::uint32_t i = 0; i < kFileHeaderSize; ++i) {
        std::uint8_t scratch;
        CheckedRead(&scratch, 1, 1, file);
    }
    ReadInfoHeaderFields(file, header);
    return header;
}

std::int32_t ProbeColorDepth(const char* path) { return ReadInfoHeaderFrom(path).biBitCount; }

}  // namespace korvexa
