/*
 * A Windows host program in plain C11, as a host application would be: it
 * loads KorvexaBMPBrightness.dll by name with LoadLibraryW, finds
 * BMPBrightness with GetProcAddress, reads the DLL's version resource and
 * calls the export with wide paths: ASCII, beyond ASCII, a name that only
 * UTF-16 can carry (an unpaired surrogate, which NTFS allows), and in
 * place. Everything happens in a fresh folder, so that "nothing was
 * written" can be checked by listing it.
 *
 * usage: module_host_test (the DLL beside it, where the loader looks first)
 * Prints each failed check, then "N passed, N failed"; exits 1 on failure.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "host_checks.h"
#include "korvexa_bmp_brightness.h"

typedef int32_t(BMP_BRIGHTNESS_CALL* BrightnessFunction)(const BMPBrightnessPathUnit* inPath,
                                                          const BMPBrightnessPathUnit* outPath, int32_t percent);

/* Writes the input file; 0 when the name cannot be created. */
static int WriteInput(const wchar_t* path) {
    unsigned char bytes[kBmpSize];
    DWORD written = 0;
    MakeBmp(bytes, kPixels);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    if (!WriteFile(file, bytes, kBmpSize, &written, NULL) || written != kBmpSize) {
        printf("cannot write an input file (error %lu)\n", GetLastError());
        ExitProcess(2);
    }
    CloseHandle(file);
    return 1;
}

/* 1 when the file at path holds exactly the BMP of the given pixels. */
static int HoldsBmp(const wchar_t* path, const unsigned char pixels[12]) {
    unsigned char expected[kBmpSize];
    unsigned char actual[kBmpSize + 1];
    DWORD got = 0;
    MakeBmp(expected, pixels);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const BOOL read = ReadFile(file, actual, sizeof actual, &got, NULL);
    CloseHandle(file);
    return read && got == kBmpSize && memcmp(actual, expected, kBmpSize) == 0;
}

static int Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

/* The number of entries in the working folder. */
static int EntryCount(void) {
    WIN32_FIND_DATAW entry;
    int count = 0;
    HANDLE find = FindFirstFileW(L"*", &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) ++count;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return count;
}

static void RemoveAll(void) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(L"*", &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) DeleteFileW(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

/* FileVersion and ProductVersion of the module's version resource. */
static void CheckVersion(HMODULE module) {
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

struct NamePair {
    const wchar_t* in;
    const wchar_t* out;
    const char* what;
};

/* A call's result and what GetLastError says after it; the last error is
 * set to ERROR_GEN_FAILURE before, which must not survive. */
struct Status {
    const wchar_t* in;
    const wchar_t* out;
    int32_t result;
    DWORD error;
    const char* what;
};

static void CheckStatuses(BrightnessFunction brightness) {
    char what[256];
    unsigned char bytes[kBmpSize];
    static const struct {
        const wchar_t* name;
        enum RefusedInput kind;
    } refused[] = {{L"gif.bmp", kNotBmp}, {L"jpeg.bmp", kUnsupportedBmp}, {L"huge.bmp", kTooLargeBmp}};
    if (!WriteInput(L"in.bmp") || !CreateDirectoryW(L"folder.bmp", NULL)) ExitProcess(2);
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        DWORD written = 0;
        MakeRefusedBmp(bytes, refused[i].kind);
        HANDLE file = CreateFileW(refused[i].name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes, kBmpSize, &written, NULL)) ExitProcess(2);
        CloseHandle(file);
    }
    const struct Status statuses[] = {
        {L"in.bmp", L"out.bmp", BMP_BRIGHTNESS_DONE, ERROR_SUCCESS, "saved"},
        {L"in.bmp", L"missing\\out.bmp", BMP_BRIGHTNESS_DONE, ERROR_FILE_NOT_FOUND, "output in a missing folder"},
        {L"in.bmp", L"folder.bmp", BMP_BRIGHTNESS_DONE, 336 /* ERROR_DIRECTORY_NOT_SUPPORTED */, "output a folder"},
        {L"in.bmp", NULL, BMP_BRIGHTNESS_DONE, ERROR_INVALID_PARAMETER, "null outPath"},
        {NULL, L"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ERROR_INVALID_PARAMETER, "null inPath"},
        {L"missing.bmp", L"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ERROR_FILE_NOT_FOUND, "missing input"},
        {L"gif.bmp", L"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ERROR_INVALID_DATA, "input not a BMP file"},
        {L"jpeg.bmp", L"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ERROR_NOT_SUPPORTED, "input a BMP form not read"},
        {L"huge.bmp", L"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ERROR_FILE_TOO_LARGE, "input too large"},
    };
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        SetLastError(ERROR_GEN_FAILURE);
        const int32_t result = brightness(statuses[i].in, statuses[i].out, 200);
        const DWORD error = GetLastError();
        snprintf(what, sizeof what, "status, %s: %d and error %lu", statuses[i].what, (int)result, error);
        Check(result == statuses[i].result && error == statuses[i].error, what);
    }
    Check(HoldsBmp(L"out.bmp", kDoubled) && !Exists(L"out2.bmp") && !Exists(L"missing"),
          "status: only the saved output was written");
    RemoveDirectoryW(L"folder.bmp");
    RemoveAll();
}

static void RunChecks(BrightnessFunction brightness) {
    char what[256];

    if (!WriteInput(L"in.bmp")) {
        printf("cannot write an input file (error %lu)\n", GetLastError());
        ExitProcess(2);
    }
    Check(brightness(NULL, L"out.bmp", 200) == BMP_BRIGHTNESS_LOAD_FAILED, "null inPath gives 1");
    Check(!Exists(L"out.bmp"), "null inPath writes nothing");
    Check(brightness(L"in.bmp", NULL, 200) == BMP_BRIGHTNESS_DONE, "null outPath gives 999");
    Check(EntryCount() == 1 && HoldsBmp(L"in.bmp", kPixels), "null outPath writes nothing");
    Check(brightness(L"missing.bmp", L"out.bmp", 200) == BMP_BRIGHTNESS_LOAD_FAILED, "missing input gives 1");
    Check(EntryCount() == 1, "missing input creates no output file");

    /* In place, by the same name and by a name in another case (NTFS names
     * do not differ by case). */
    Check(brightness(L"in.bmp", L"in.bmp", 200) == BMP_BRIGHTNESS_DONE, "in place gives 999");
    Check(HoldsBmp(L"in.bmp", kDoubled), "in place: the file holds the doubled pixels");
    Check(EntryCount() == 1, "in place: no other file is left");
    WriteInput(L"in.bmp");
    Check(brightness(L"in.bmp", L".\\IN.BMP", 200) == BMP_BRIGHTNESS_DONE && HoldsBmp(L"in.bmp", kDoubled) &&
              EntryCount() == 1,
          "in place through another spelling of the name");
    RemoveAll();

    /* Names beyond ASCII, one of four UTF-8 bytes (a surrogate pair), and
     * unpaired surrogates, which NTFS takes and the wide calls open. */
    static const wchar_t loneHighIn[] = {L'i', L'n', 0xD83D, L'.', L'b', L'm', L'p', 0};
    static const wchar_t loneLowOut[] = {L'o', 0xDE00, L'.', L'b', L'm', L'p', 0};
    static const struct NamePair names[] = {
        {L"h\u00e9llo w\u00f6rld.bmp", L"h\u00e9llo w\u00f6rld-out.bmp", "Latin-1 letters"},
        {L"\u65e5\u672c\u8a9e.bmp", L"\u65e5\u672c\u8a9e-out.bmp", "CJK"},
        {L"emoji-\U0001F600.bmp", L"emoji-\U0001F600-out.bmp", "a surrogate pair"},
        {loneHighIn, loneLowOut, "unpaired surrogates"},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (!WriteInput(names[i].in)) {
            /* Wine keeps names as UTF-8 on the Unix side, which has no form
             * for an unpaired surrogate; NTFS takes them. */
            printf("skipped: %s: this file system takes no such name (error %lu)\n", names[i].what, GetLastError());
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

    CheckStatuses(brightness);
}

int main(void) {
    HMODULE module = LoadLibraryW(L"KorvexaBMPBrightness.dll");
    if (module == NULL) {
        fprintf(stderr, "LoadLibraryW(KorvexaBMPBrightness.dll) failed: error %lu\n", GetLastError());
        return 2;
    }
    BrightnessFunction brightness = (BrightnessFunction)(void (*)(void))GetProcAddress(module, "BMPBrightness");
    Check(brightness != NULL, "BMPBrightness is found by its plain name");
    Check(GetProcAddress(module, "_ZN7korvexa16BrightnessFactorEi") == NULL,
          "the component's functions are not exported");
    CheckVersion(module);

    wchar_t base[MAX_PATH], folder[MAX_PATH];
    if (GetTempPathW(MAX_PATH, base) == 0 || swprintf(folder, MAX_PATH, L"%lskorvexa-host-%lu", base,
                                                      GetCurrentProcessId()) < 0 ||
        !CreateDirectoryW(folder, NULL) || !SetCurrentDirectoryW(folder)) {
        fprintf(stderr, "cannot make a working folder\n");
        return 2;
    }
    if (brightness != NULL) RunChecks(brightness);
    RemoveAll();
    SetCurrentDirectoryW(base);
    if (!RemoveDirectoryW(folder)) printf("note: the working folder was not removed\n");
    FreeLibrary(module);

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
