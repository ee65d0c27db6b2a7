// SPDX-License-Identifier: MIT
/*
 * KorvexaBMPBrightness: change the brightness of a BMP file.
 *
 * The module exports one function, BMPBrightness, usable from C and C++:
 * libKorvexaBMPBrightness.so on Linux (soname libKorvexaBMPBrightness.so.1,
 * version 1.0.0.1; load it with dlopen and look the name up with dlsym, or
 * link it), KorvexaBMPBrightness.dll on Windows (load it with LoadLibraryW
 * and look the name up with GetProcAddress).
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

/*
 * A path's UTF-16 code unit: wchar_t on Windows, so that L"..." literals and
 * the system's own wide strings pass as they are; char16_t (u"...")
 * elsewhere. Both are 16 bits wide there.
 */
#ifdef _WIN32
typedef wchar_t BMPBrightnessPathUnit;
#else
typedef char16_t BMPBrightnessPathUnit;
#endif

/*
 * The calling convention of the export: the system's standard one for
 * exported functions on Windows (WINAPI; on x64 there is only one), the
 * C default elsewhere. On ELF systems the declaration also makes the
 * symbol visible in a module built with hidden visibility.
 */
#if defined(_WIN32)
#define BMP_BRIGHTNESS_CALL __stdcall
#define BMP_BRIGHTNESS_VISIBLE
#elif defined(__GNUC__)
#define BMP_BRIGHTNESS_CALL
#define BMP_BRIGHTNESS_VISIBLE __attribute__((visibility("default")))
#else
#define BMP_BRIGHTNESS_CALL
#define BMP_BRIGHTNESS_VISIBLE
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
 * inPath, outPath: zero-terminated UTF-16 strings (u"..." literals; L"..."
 *   on Windows), or null. The caller keeps ownership; they are only read
 *   during the call. On Windows they go to the system's wide file calls as
 *   they are, so every name the file system holds can be given.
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
 * After every call the thread's error indicator says what happened: errno
 * on POSIX systems; GetLastError() on Windows (the system's codes, since
 * a host's C runtime need not be the module's). Whatever it held before
 * the call does not survive it.
 *   - 0 (ERROR_SUCCESS): the output was saved.
 *   - With 999, the save's error: ENOENT for a missing folder, EACCES,
 *     EISDIR, ENOSPC, EFBIG, EIO and so on; EINVAL for a null outPath.
 *   - With 1, the load's: the system's error where the input could not
 *     be opened or read (ENOENT, EACCES, EISDIR, EIO), EINVAL for a null
 *     inPath, and one value for each kind of refusal:
 *       EILSEQ  (ERROR_INVALID_DATA)      not a BMP file, or a malformed one
 *       ENOTSUP (ERROR_NOT_SUPPORTED)     a BMP form this module does not
 *                                         read (JPEG inside, 64 bits, ...)
 *       EFBIG   (ERROR_FILE_TOO_LARGE)    an image too large
 *       ENOMEM  (ERROR_NOT_ENOUGH_MEMORY) not enough memory
 *   On Windows the errno values become ERROR_FILE_NOT_FOUND,
 *   ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION (a file another program
 *   holds), ERROR_DISK_FULL, ERROR_IO_DEVICE (EIO), ERROR_INVALID_PARAMETER
 *   and so on.
 *
 * The call keeps no state and allocates nothing that outlives it; calls on
 * different files may run on several threads at once.
 */
BMP_BRIGHTNESS_VISIBLE int32_t BMP_BRIGHTNESS_CALL BMPBrightness(const BMPBrightnessPathUnit* inPath,
                                                                  const BMPBrightnessPathUnit* outPath,
                                                                  int32_t percent);

#ifdef __cplusplus
}
#endif

#endif /* KORVEXA_BMP_BRIGHTNESS_H */
