#include "bmp/probes.h"

#include "bmp/reader.h"
#include "platform/input_file.h"

namespace korvexa {

BmpHeaders ReadHeadersFrom(platform::ByteSource& source) {
    BmpReader reader(source);
    reader.ReadHeaders();
    return {reader.File(), reader.Info()};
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
