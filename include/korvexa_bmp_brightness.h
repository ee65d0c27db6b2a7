/*
 * KorvexaBMPBrightness: change the brightness of a BMP file.
 *
 * The module libKorvexaBMPBrightness.so (soname libKorvexaBMPBrightness.so.1,
 * version 1.0.0.1) exports one function, BMPBrightness, usable from C and
 * C++. Load it with dlopen and look the name up with dlsym, or link it.
 */
#ifndef KORVEXA_BMP_BRIGHTNESS_H
#define KORVEXA_BMP_BRIGHTNESS_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* BMPBrightness returns this when it went through to the save. */
#define BMP_BRIGHTNESS_DONE 999
/* BMPBrightness returns this when the input did not load. */
#define BMP_BRIGHTNESS_LOAD_FAILED 1

/*
 * Loads the BMP file at inPath, multiplies the red, green and blue channel
 * of every pixel by percent / 100 (clamped to 0..255) and saves the image
 * to outPath at the colour depth of the input.
 *
 * inPath, outPath: zero-terminated UTF-16 strings (u"..." literals), or
 *   null. The caller keeps ownership; they are only read during the call.
 *   Both may name the same file: the input is read and closed before the
 *   output is written.
 * percent: the new brightness in percent of the present one; 100 keeps
 *   the pixels, 0 and below make them black, 200 doubles them.
 *
 * Returns 1 when the input did not load (inPath null, missing, unreadable,
 * not a supported BMP file); nothing is written then. Returns 999 when the
 * input loaded and the save was attempted, whether or not it succeeded
 * (outPath null or not writable included). A failed save never leaves a
 * partial file: an existing file at outPath stays as it was.
 *
 * The call keeps no state and allocates nothing that outlives it; calls on
 * different files may run on several threads at once.
 */
int32_t BMPBrightness(const char16_t* inPath, const char16_t* outPath, int32_t percent);

#ifdef __cplusplus
}
#endif

#endif /* KORVEXA_BMP_BRIGHTNESS_H */
