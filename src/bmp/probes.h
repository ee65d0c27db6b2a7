#pragma once

#include <cstdint>

#include "bmp/headers.h"
#include "platform/byte_streams.h"

namespace korvexa {

// Header probes: read the headers of a BMP file without loading it. They
// check nothing and report failure only through the values they return: a
// field the file does not reach keeps the value of a fresh record.

struct BmpHeaders {
    FileHeader file;
    InfoHeader info;
};

// The 54 header bytes at the start of source, unchecked: each field the
// source holds in full, the others as in fresh records.
BmpHeaders ReadHeadersFrom(platform::ByteSource& source);

// The first 14 bytes as a FileHeader; bfType 0 when the file cannot be
// opened.
FileHeader ReadFileHeaderFrom(const char* path);
// The 40 bytes at offsets 14 to 53 as an InfoHeader, whatever biSize says;
// a fresh record when the file cannot be opened.
InfoHeader ReadInfoHeaderFrom(const char* path);
// The biBitCount of ReadInfoHeaderFrom, widened without sign (0..65535).
std::int32_t ProbeColorDepth(const char* path);

}  // namespace korvexa
