// SPDX-License-Identifier: MIT
#pragma once

#include "bmp/headers.h"
#include "platform/byte_streams.h"

namespace korvexa {

// Header probes: read the headers of a BMP file without loading it. They
// check nothing and report failure only through the values they return: a
// field the file does not reach keeps the value of a fresh record. (The
// probes by path are in utf8_path_api.h.)

struct BmpHeaders {
    FileHeader file;
    InfoHeader info;
};

// The 54 header bytes at the start of source, unchecked: each field the
// source holds in full, the others as in fresh records.
BmpHeaders ReadHeadersFrom(platform::ByteSource& source);

}  // namespace korvexa
