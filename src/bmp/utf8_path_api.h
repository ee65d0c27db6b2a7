// SPDX-License-Identifier: MIT
#pragma once

// The component's functions that take a file path as a UTF-8 string, as
// its callers inside the module know them: BitmapImage::LoadFromFile and
// SaveToFile (declared with the image) and the three header probes. Each
// turns the path into the system's form once and calls the codec on it
// (LoadBmpFile, SaveBmpFile, ReadHeadersFrom), which says more of what
// happened than these answers do.

#include <cstdint>

#include "bmp/headers.h"

namespace korvexa {

// The first 14 bytes as a FileHeader; bfType 0 when the file cannot be
// opened.
FileHeader ReadFileHeaderFrom(const char* path);
// The 40 bytes at offsets 14 to 53 as an InfoHeader, whatever biSize says;
// a fresh record when the file cannot be opened.
InfoHeader ReadInfoHeaderFrom(const char* path);
// The biBitCount of ReadInfoHeaderFrom, widened without sign (0..65535).
std::int32_t ProbeColorDepth(const char* path);

}  // namespace korvexa
