// SPDX-License-Identifier: MIT
#pragma once

// Test support: a file and an information header whose fields all hold
// different bytes, none the same read either way round, so that a field
// swapped, moved, cut short or left in the wrong byte order shows.

#include <cstdint>

#include "bmp/headers.h"

namespace korvexa::test {

inline FileHeader SampleFileHeader() {
    FileHeader h;
    h.bfType = 0x4D42;
    h.bfSize = 0x11223344;
    h.bfReserved1 = 0x0102;
    h.bfReserved2 = 0xA0B0;
    h.bfOffBits = 0x00000436;
    return h;
}

inline InfoHeader SampleInfoHeader() {
    InfoHeader h;
    h.biSize = 40;
    h.biWidth = -2;
    h.biHeight = 0x01020304;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = 3;
    h.biSizeImage = 0x000A0B0C;
    h.biXPelsPerMeter = 3780;
    h.biYPelsPerMeter = INT32_MAX;
    h.biClrUsed = 0x00000100;
    h.biClrImportant = 0xDEADBEEF;
    return h;
}

}  // namespace korvexa::test
