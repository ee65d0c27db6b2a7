#pragma once

#include <cstdint>

#include "bmp/headers.h"

namespace korvexa {

// Header probes: read the headers of a BMP file without loading it. They
// check nothing and report failure only through the values they return: a
// field the file does not reach keeps the value of a fresh record.

// The first 14 bytes as a FileHeader; bfType 0 when the file cannot be
// opened.
FileHeader ReadFileHeaderFrom(const char* path);
// The 40 bytes at offsets 14 to 53 as an InfoHeader, whatever biSize says;
// a fresh record when the file cannot be opened.
InfoHeader ReadInfoHeaderFrom(const char* path);
// The biBitCount of ReadInfoHeaderFrom, widened without sign (0..65535).
std::int32_t ProbeColorDepth(const char* path);

}  // namespace korvexa
