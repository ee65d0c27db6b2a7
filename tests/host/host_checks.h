// SPDX-License-Identifier: MIT
/*
 * What the C hosts share: the check counter and the one small BMP file
 * they brighten. Included once, by each host's only source file.
 */
#ifndef KORVEXA_HOST_CHECKS_H
#define KORVEXA_HOST_CHECKS_H

#include <stdio.h>
#include <string.h>

static int passed = 0;
static int failed = 0;

static void Check(int condition, const char* what) {
    if (condition) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

/* A 2 x 2, 24-bit BMP file, 70 bytes: the 54 header bytes, then two rows
 * of 6 pixel bytes and 2 padding bytes each, bottom row first. Pixels are
 * blue, green, red. The header fields are those the module's saver writes
 * for such an image, so a saved file can be compared byte for byte. */
enum { kBmpSize = 70 };

static void MakeBmp(unsigned char bytes[kBmpSize], const unsigned char pixels[12]) {
    static const unsigned char header[54] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, /* file header: size 70, pixels at 54 */
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,            /* header size 40, width 2, height 2 */
        1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,           /* 1 plane, 24 bits, no compression, 16 pixel bytes */
        0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,             /* 3780 pixels per metre both ways */
        0, 0, 0, 0, 0, 0, 0, 0,                         /* colours used, important */
    };
    memcpy(bytes, header, sizeof header);
    memset(bytes + 54, 0, kBmpSize - 54);
    memcpy(bytes + 54, pixels, 6);      /* bottom row */
    memcpy(bytes + 62, pixels + 6, 6);  /* top row */
}

static const unsigned char kPixels[12] = {10, 20, 30, 40, 50, 60, 100, 110, 120, 127, 128, 0};

/* Inputs the module refuses, each with its own value in the error
 * indicator: the 2 x 2 file with another format's signature, compressed
 * (RLE), or claiming 2^20 x 2^20 pixels. */
enum RefusedInput { kNotBmp, kUnsupportedBmp, kTooLargeBmp };

static void MakeRefusedBmp(unsigned char bytes[kBmpSize], enum RefusedInput kind) {
    MakeBmp(bytes, kPixels);
    switch (kind) {
        case kNotBmp: memcpy(bytes, "GIF89a", 6); break;
        case kUnsupportedBmp: bytes[30] = 4; break; /* compression 4: a JPEG inside */
        case kTooLargeBmp: bytes[20] = 0x10; bytes[24] = 0x10; break; /* width and height 0x100002 */
    }
}
/* The same pixels at 200 percent: each channel doubled, clamped at 255. */
static const unsigned char kDoubled[12] = {20, 40, 60, 80, 100, 120, 200, 220, 240, 254, 255, 0};

#endif /* KORVEXA_HOST_CHECKS_H */
