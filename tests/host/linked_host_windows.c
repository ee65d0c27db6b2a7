// SPDX-License-Identifier: MIT
/*
 * A Windows host program in plain C11 that links with the DLL's import
 * library instead of looking the export up, as a C or C++ host built with
 * the header and Korvexa::BMPBrightness does: the loader binds BMPBrightness
 * when the program starts. On 32-bit x86 the header's __stdcall makes the
 * compiler ask for _BMPBrightness@12, which the import library must offer
 * for the export's undecorated name.
 *
 * usage: module_linked_host_test (the DLL beside it)
 * Prints each failed check, then "N passed, N failed"; exits 1 on failure.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include "host_checks.h"
#include "korvexa_bmp_brightness.h"

int main(void) {
    wchar_t base[MAX_PATH], folder[MAX_PATH];
    if (GetTempPathW(MAX_PATH, base) == 0 ||
        swprintf(folder, MAX_PATH, L"%lskorvexa-linked-host-%lu", base, GetCurrentProcessId()) < 0 ||
        !CreateDirectoryW(folder, NULL) || !SetCurrentDirectoryW(folder)) {
        fprintf(stderr, "cannot make a working folder\n");
        return 2;
    }
    unsigned char bytes[kBmpSize];
    MakeBmp(bytes, kPixels);
    FILE* input = _wfopen(L"in.bmp", L"wb");
    if (input == NULL || fwrite(bytes, 1, kBmpSize, input) != kBmpSize || fclose(input) != 0) {
        fprintf(stderr, "cannot write the input file\n");
        return 2;
    }

    Check(BMPBrightness(L"missing.bmp", L"out.bmp", 200) == BMP_BRIGHTNESS_LOAD_FAILED, "missing input gives 1");
    Check(BMPBrightness(L"in.bmp", L"out.bmp", 200) == BMP_BRIGHTNESS_DONE, "in.bmp at 200 % gives 999");
    unsigned char expected[kBmpSize], actual[kBmpSize + 1];
    MakeBmp(expected, kDoubled);
    FILE* output = _wfopen(L"out.bmp", L"rb");
    const size_t got = output != NULL ? fread(actual, 1, sizeof actual, output) : 0;
    if (output != NULL) fclose(output);
    Check(got == kBmpSize && memcmp(actual, expected, kBmpSize) == 0, "out.bmp holds the doubled pixels");

    DeleteFileW(L"in.bmp");
    DeleteFileW(L"out.bmp");
    SetCurrentDirectoryW(base);
    RemoveDirectoryW(folder);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
