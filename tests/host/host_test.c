// SPDX-License-Identifier: MIT
/*
 * A host program in plain C11, as a host application would be: it loads
 * the module (dlopen on POSIX, LoadLibraryW by name on Windows), finds
 * BMPBrightness by its plain name and calls it with UTF-16 paths: ASCII,
 * beyond ASCII, in place, null, and names with unpaired surrogates, which
 * name no file on POSIX and are names like any other on NTFS. On Windows
 * it also reads the DLL's version resource. Everything happens in a fresh
 * folder, so that "nothing was written" can be checked by listing it. The
 * system's part is in host_system.h.
 *
 * usage: host_test PATH-TO-MODULE (POSIX); module_host_test, with the DLL
 * beside it (Windows).
 * Prints each failed check, then "N passed, N failed"; exits 1 on failure.
 */
#include "host_system.h"

#include "host_checks.h"

static int WriteInput(const PathUnit* path) {
    unsigned char bytes[kBmpSize];
    MakeBmp(bytes, kPixels);
    return WriteBytes(path, bytes, sizeof bytes);
}

static void WriteInputOrStop(const PathUnit* path) {
    if (!WriteInput(path)) {
        printf("cannot write an input file\n");
        exit(2);
    }
}

/* 1 when the file at path holds exactly the BMP of the given pixels. */
static int HoldsBmp(const PathUnit* path, const unsigned char pixels[12]) {
    unsigned char expected[kBmpSize];
    unsigned char actual[kBmpSize + 1];
    MakeBmp(expected, pixels);
    return ReadBytes(path, actual, sizeof actual) == kBmpSize && memcmp(actual, expected, kBmpSize) == 0;
}

#ifdef _WIN32
/* FileVersion and ProductVersion of the module's version resource. */
static void CheckVersion(void) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    const DWORD size = length > 0 ? GetFileVersionInfoSizeW(path, NULL) : 0;
    static unsigned char data[8192];
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;
    Check(size > 0 && size <= sizeof data && GetFileVersionInfoW(path, 0, size, data) &&
              VerQueryValueW(data, L"\\", (void**)&fixed, &fixedSize) && fixed != NULL,
          "the module has a version resource");
    if (fixed == NULL) return;
    Check(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000001, "FileVersion is 1.0.0.1");
    Check(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00000001,
          "ProductVersion is 1.0.0.1");
    const wchar_t* name = NULL;
    UINT nameLength = 0;
    Check(VerQueryValueW(data, L"\\StringFileInfo\\040904B0\\ProductName", (void**)&name, &nameLength) &&
              name != NULL && wcscmp(name, L"KorvexaBMPBrightness") == 0,
          "ProductName is KorvexaBMPBrightness");
    const wchar_t* text = NULL;
    UINT textLength = 0;
    Check(VerQueryValueW(data, L"\\StringFileInfo\\040904B0\\FileVersion", (void**)&text, &textLength) &&
              text != NULL && wcscmp(text, L"1.0.0.1") == 0,
          "the FileVersion string is 1.0.0.1");
}
#endif

/* Names with unpaired surrogates: a high one at the end, a low one in the
 * middle. */
static const PathUnit loneHigh[] = {'i', 'n', 0xD83D, '.', 'b', 'm', 'p', 0};
static const PathUnit loneLow[] = {'o', 0xDE00, '.', 'b', 'm', 'p', 0};

#ifdef _WIN32
#define kInMissingFolder P("missing\\out.bmp")
#else
#define kInMissingFolder P("missing/out.bmp")
#endif

/* A call's result and what the error indicator says after it; it is set
 * to kErrorBefore before, which must not survive. */
struct Status {
    const PathUnit* in;
    const PathUnit* out;
    int32_t result;
    ErrorCode error;
    const char* what;
};

static void CheckStatuses(BrightnessFunction brightness) {
    char what[256];
    unsigned char bytes[kBmpSize];
    static const struct {
        const PathUnit* name;
        enum RefusedInput kind;
    } refused[] = {{P("gif.bmp"), kNotBmp}, {P("jpeg.bmp"), kUnsupportedBmp}, {P("huge.bmp"), kTooLargeBmp}};
    WriteInputOrStop(P("in.bmp"));
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        MakeRefusedBmp(bytes, refused[i].kind);
        if (!WriteBytes(refused[i].name, bytes, sizeof bytes)) exit(2);
    }
    if (!MakeFolder(P("folder.bmp"))) exit(2);
    const struct Status statuses[] = {
        {P("in.bmp"), P("out.bmp"), BMP_BRIGHTNESS_DONE, 0, "saved"},
        {P("in.bmp"), kInMissingFolder, BMP_BRIGHTNESS_DONE, SYSTEM_ERROR(ENOENT, ERROR_FILE_NOT_FOUND),
         "output in a missing folder"},
        {P("in.bmp"), P("folder.bmp"), BMP_BRIGHTNESS_DONE, SYSTEM_ERROR(EISDIR, 336 /* ERROR_DIRECTORY_NOT_SUPPORTED */),
         "output a folder"},
        {P("in.bmp"), NULL, BMP_BRIGHTNESS_DONE, SYSTEM_ERROR(EINVAL, ERROR_INVALID_PARAMETER), "null outPath"},
        {NULL, P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, SYSTEM_ERROR(EINVAL, ERROR_INVALID_PARAMETER),
         "null inPath"},
        {P("missing.bmp"), P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, SYSTEM_ERROR(ENOENT, ERROR_FILE_NOT_FOUND),
         "missing input"},
        {P("gif.bmp"), P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, SYSTEM_ERROR(EILSEQ, ERROR_INVALID_DATA),
         "input not a BMP file"},
        {P("jpeg.bmp"), P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, SYSTEM_ERROR(ENOTSUP, ERROR_NOT_SUPPORTED),
         "input a BMP form not read"},
        {P("huge.bmp"), P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, SYSTEM_ERROR(EFBIG, ERROR_FILE_TOO_LARGE),
         "input too large"},
#ifndef _WIN32
        {P("in.bmp"), P("/dev/full"), BMP_BRIGHTNESS_DONE, ENOSPC, "output a full device"},
        {P("in.bmp"), loneLow, BMP_BRIGHTNESS_DONE, ENOENT, "outPath with an unpaired surrogate"},
        {loneLow, P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, ENOENT, "inPath with an unpaired surrogate"},
        {P("folder.bmp"), P("out2.bmp"), BMP_BRIGHTNESS_LOAD_FAILED, EISDIR, "input a folder"},
#endif
    };
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        SetErrorIndicator(kErrorBefore);
        const int32_t result = brightness(statuses[i].in, statuses[i].out, 200);
        const ErrorCode error = ErrorIndicator();
        snprintf(what, sizeof what, "status, %s: %d and error %ld", statuses[i].what, (int)result, (long)error);
        Check(result == statuses[i].result && error == statuses[i].error, what);
    }
    Check(HoldsBmp(P("out.bmp"), kDoubled) && !Exists(P("out2.bmp")) && !Exists(P("missing")),
          "status: only the saved output was written");
    RemoveFolder(P("folder.bmp"));
    RemoveAll();
}

struct NamePair {
    const PathUnit* in;
    const PathUnit* out;
    const char* what;
};

static void RunChecks(BrightnessFunction brightness) {
    char what[256];

    WriteInputOrStop(P("in.bmp"));
    Check(brightness(NULL, P("out.bmp"), 200) == BMP_BRIGHTNESS_LOAD_FAILED, "null inPath gives 1");
    Check(!Exists(P("out.bmp")), "null inPath writes nothing");
    Check(brightness(P("in.bmp"), NULL, 200) == BMP_BRIGHTNESS_DONE, "null outPath gives 999");
    Check(EntryCount() == 1 && HoldsBmp(P("in.bmp"), kPixels), "null outPath writes nothing");
    Check(brightness(P("missing.bmp"), P("out.bmp"), 200) == BMP_BRIGHTNESS_LOAD_FAILED, "missing input gives 1");
    Check(EntryCount() == 1, "missing input creates no output file");

    Check(brightness(P("in.bmp"), P("in.bmp"), 200) == BMP_BRIGHTNESS_DONE, "in place gives 999");
    Check(HoldsBmp(P("in.bmp"), kDoubled), "in place: the file holds the doubled pixels");
    Check(EntryCount() == 1, "in place: no other file is left");
#ifdef _WIN32
    /* NTFS names do not differ by case. */
    WriteInputOrStop(P("in.bmp"));
    Check(brightness(P("in.bmp"), P(".\\IN.BMP"), 200) == BMP_BRIGHTNESS_DONE && HoldsBmp(P("in.bmp"), kDoubled) &&
              EntryCount() == 1,
          "in place through another spelling of the name");
#endif
    RemoveAll();

    /* Names beyond ASCII: characters of two and three UTF-8 bytes, and one
     * of four (a surrogate pair in UTF-16). */
    static const struct NamePair names[] = {
        {P("h\u00e9llo w\u00f6rld.bmp"), P("h\u00e9llo w\u00f6rld-out.bmp"), "Latin-1 letters"},
        {P("\u65e5\u672c\u8a9e.bmp"), P("\u65e5\u672c\u8a9e-out.bmp"), "CJK"},
        {P("emoji-\U0001F600.bmp"), P("emoji-\U0001F600-out.bmp"), "a surrogate pair"},
#ifdef _WIN32
        {loneHigh, loneLow, "unpaired surrogates"},
#endif
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (!WriteInput(names[i].in)) {
#ifdef _WIN32
            /* Wine keeps names as UTF-8 on the Unix side, which has no form
             * for an unpaired surrogate; NTFS takes them. */
            printf("skipped: %s: this file system takes no such name\n", names[i].what);
#else
            snprintf(what, sizeof what, "%s: the input can be written", names[i].what);
            Check(0, what);
#endif
            continue;
        }
        snprintf(what, sizeof what, "%s: gives 999", names[i].what);
        Check(brightness(names[i].in, names[i].out, 200) == BMP_BRIGHTNESS_DONE, what);
        snprintf(what, sizeof what, "%s: the output holds the doubled pixels", names[i].what);
        Check(HoldsBmp(names[i].out, kDoubled), what);
        snprintf(what, sizeof what, "%s: exactly the input and the output exist", names[i].what);
        Check(EntryCount() == 2, what);
        snprintf(what, sizeof what, "%s: in place", names[i].what);
        Check(brightness(names[i].out, names[i].out, 100) == BMP_BRIGHTNESS_DONE &&
                  HoldsBmp(names[i].out, kDoubled) && EntryCount() == 2,
              what);
        RemoveAll();
    }

#ifndef _WIN32
    /* Where names are UTF-8, unpaired surrogates name no file. */
    WriteInputOrStop(P("in.bmp"));
    Check(brightness(P("in.bmp"), loneHigh, 200) == BMP_BRIGHTNESS_DONE, "unpaired high surrogate in outPath gives 999");
    Check(brightness(P("in.bmp"), loneLow, 200) == BMP_BRIGHTNESS_DONE, "unpaired low surrogate in outPath gives 999");
    Check(EntryCount() == 1, "unpaired surrogates in outPath create nothing");
    Check(brightness(loneLow, P("out.bmp"), 200) == BMP_BRIGHTNESS_LOAD_FAILED, "unpaired surrogate in inPath gives 1");
    Check(EntryCount() == 1, "unpaired surrogate in inPath creates nothing");
    RemoveAll();
#endif

    CheckStatuses(brightness);
}

int main(int argc, char* argv[]) {
    int componentHidden = 0;
    const BrightnessFunction brightness = OpenModule(argc, argv, &componentHidden);
    if (module == NULL) return 2;
    Check(brightness != NULL, "BMPBrightness is found by its plain name");
    Check(componentHidden, "the component's functions are not exported");
#ifdef _WIN32
    CheckVersion();
#endif
    if (!EnterWorkFolder()) {
        fprintf(stderr, "cannot make a working folder\n");
        return 2;
    }
    if (brightness != NULL) RunChecks(brightness);
    RemoveAll();
    if (!LeaveWorkFolder()) printf("note: the working folder was not removed\n");
    CloseModule();

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
