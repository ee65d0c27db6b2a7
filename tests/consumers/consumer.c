// SPDX-License-Identifier: MIT
/*
 * A program that builds against the installed module, as a host project
 * would: through find_package (find_package/CMakeLists.txt) or through
 * pkg-config (cc consumer.c $(pkg-config --cflags --libs
 * korvexa-bmp-brightness)). It writes a 1 x 1, 24-bit BMP file to
 * consumer-in.bmp, brightens it by 150 percent into consumer-out.bmp and
 * checks the saved file byte for byte. Exits 0 when it matches.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <korvexa_bmp_brightness.h>

enum { kFileSize = 58 }; /* 54 header bytes, one pixel (blue, green, red), one padding byte */

static void MakeBmp(unsigned char bytes[kFileSize], unsigned char blue, unsigned char green, unsigned char red) {
    static const unsigned char header[54] = {
        'B', 'M', kFileSize, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,      /* file size, pixels at 54 */
        40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, /* 1 x 1, 24 bits, uncompressed */
        4, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,               /* 4 pixel bytes, 3780 per metre */
        0, 0, 0, 0, 0, 0, 0, 0,
    };
    memcpy(bytes, header, sizeof header);
    const unsigned char pixel[4] = {blue, green, red, 0};
    memcpy(bytes + 54, pixel, sizeof pixel);
}

int main(void) {
    unsigned char input[kFileSize], expected[kFileSize], saved[kFileSize + 1];
    MakeBmp(input, 100, 255, 40);
    MakeBmp(expected, 150, 255, 60); /* x 1.5, clamped to 255 */
    FILE* file = fopen("consumer-in.bmp", "wb");
    if (file == NULL || fwrite(input, 1, kFileSize, file) != kFileSize || fclose(file) != 0) {
        fprintf(stderr, "consumer: cannot write consumer-in.bmp\n");
        return 1;
    }
    const int32_t result = BMPBrightness(u"consumer-in.bmp", u"consumer-out.bmp", 150);
    if (result != BMP_BRIGHTNESS_DONE) {
        fprintf(stderr, "consumer: BMPBrightness returned %d, not %d\n", (int)result, BMP_BRIGHTNESS_DONE);
        return 1;
    }
    file = fopen("consumer-out.bmp", "rb");
    const size_t length = file == NULL ? 0 : fread(saved, 1, sizeof saved, file);
    if (file != NULL) fclose(file);
    if (length != kFileSize || memcmp(saved, expected, kFileSize) != 0) {
        fprintf(stderr, "consumer: consumer-out.bmp is not the brightened pixel (%zu bytes)\n", length);
        return 1;
    }
    printf("consumer: BMPBrightness returned %d and saved the expected file\n", (int)result);
    return 0;
}
