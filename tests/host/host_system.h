// SPDX-License-Identifier: MIT
/*
 * The system's part of the C host (host_test.c): loading the module, the
 * host's own file calls, its working folder and the thread's error
 * indicator, each as one small function over dlopen and POSIX, or over
 * LoadLibraryW and the wide Windows calls. Paths are the module's own
 * UTF-16 strings everywhere: P("name") makes one (u"" on POSIX, L"" on
 * Windows), and on POSIX the host's file calls take their UTF-8 form.
 */
#ifndef KORVEXA_HOST_SYSTEM_H
#define KORVEXA_HOST_SYSTEM_H

#ifndef _WIN32
#define _XOPEN_SOURCE 700 /* POSIX.1-2008 with realpath; before any system header */
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <uchar.h>
#endif

#include "korvexa_bmp_brightness.h"

typedef BMPBrightnessPathUnit PathUnit;
typedef int32_t(BMP_BRIGHTNESS_CALL* BrightnessFunction)(const PathUnit* inPath, const PathUnit* outPath,
                                                          int32_t percent);

/* A mangled name of the component inside the module, which must not be
 * exported. */
#define kComponentSymbol "_ZN7korvexa16BrightnessFactorEi"

#ifdef _WIN32

#include <windows.h>

#define P(text) L##text

static HMODULE module;

/* The DLL by name: it is beside the host, where the loader looks first. */
static BrightnessFunction OpenModule(int argc, char* argv[], int* componentHidden) {
    (void)argc;
    (void)argv;
    module = LoadLibraryW(L"KorvexaBMPBrightness.dll");
    if (module == NULL) {
        fprintf(stderr, "LoadLibraryW(KorvexaBMPBrightness.dll) failed: error %lu\n", GetLastError());
        return NULL;
    }
    *componentHidden = GetProcAddress(module, kComponentSymbol) == NULL;
    return (BrightnessFunction)(void (*)(void))GetProcAddress(module, "BMPBrightness");
}

static void CloseModule(void) { FreeLibrary(module); }

static wchar_t base[MAX_PATH], folder[MAX_PATH];

static int EnterWorkFolder(void) {
    return GetTempPathW(MAX_PATH, base) != 0 &&
           swprintf(folder, MAX_PATH, L"%lskorvexa-host-%lu", base, GetCurrentProcessId()) >= 0 &&
           CreateDirectoryW(folder, NULL) && SetCurrentDirectoryW(folder);
}

static int LeaveWorkFolder(void) { return SetCurrentDirectoryW(base) && RemoveDirectoryW(folder); }

/* 0 when the name cannot be created or written. */
static int WriteBytes(const PathUnit* path, const unsigned char* bytes, size_t size) {
    DWORD written = 0;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const BOOL ok = WriteFile(file, bytes, (DWORD)size, &written, NULL) && written == size;
    return CloseHandle(file) && ok;
}

/* The bytes read, up to capacity; -1 when the file cannot be opened. */
static long ReadBytes(const PathUnit* path, unsigned char* bytes, size_t capacity) {
    DWORD got = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const BOOL read = ReadFile(file, bytes, (DWORD)capacity, &got, NULL);
    CloseHandle(file);
    return read ? (long)got : -1;
}

static int Exists(const PathUnit* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
static int MakeFolder(const PathUnit* path) { return CreateDirectoryW(path, NULL); }
static void RemoveFolder(const PathUnit* path) { RemoveDirectoryW(path); }

/* The entries of the working folder, counted or removed. */
static int ForEachEntry(int removeThem) {
    WIN32_FIND_DATAW entry;
    int count = 0;
    HANDLE find = FindFirstFileW(L"*", &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
        ++count;
        if (removeThem) DeleteFileW(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return count;
}

/* The thread's error indicator: GetLastError. */
typedef DWORD ErrorCode;
#define SYSTEM_ERROR(posix, windows) (windows)
static void SetErrorIndicator(ErrorCode error) { SetLastError(error); }
static ErrorCode ErrorIndicator(void) { return GetLastError(); }
#define kErrorBefore ERROR_GEN_FAILURE

#else /* POSIX */

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#define P(text) u##text

static void* module;

/* The module at the path given, which may be relative to where the test
 * was started. */
static BrightnessFunction OpenModule(int argc, char* argv[], int* componentHidden) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PATH-TO-MODULE\n", argv[0]);
        return NULL;
    }
    char* modulePath = realpath(argv[1], NULL);
    if (modulePath == NULL) {
        fprintf(stderr, "no module at %s\n", argv[1]);
        return NULL;
    }
    module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    free(modulePath);
    if (module == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return NULL;
    }
    *componentHidden = dlsym(module, kComponentSymbol) == NULL;
    /* POSIX allows converting the object pointer dlsym returns. */
    BrightnessFunction brightness;
    void* symbol = dlsym(module, "BMPBrightness");
    memcpy(&brightness, &symbol, sizeof brightness);
    return brightness;
}

static void CloseModule(void) { dlclose(module); }

static char folder[] = "/tmp/korvexa-host-XXXXXX";

static int EnterWorkFolder(void) { return mkdtemp(folder) != NULL && chdir(folder) == 0; }
static int LeaveWorkFolder(void) { return chdir("/") == 0 && rmdir(folder) == 0; }

/* The UTF-8 form of a UTF-16 name that has one (the host's names all do). */
static const char* Utf8(const PathUnit* path) {
    static char text[1024];
    size_t at = 0;
    for (; *path != 0 && at + 4 < sizeof text; ++path) {
        unsigned long c = *path;
        if (c >= 0xD800 && c <= 0xDBFF && path[1] >= 0xDC00 && path[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unsigned long)(*++path - 0xDC00);
        }
        if (c < 0x80) {
            text[at++] = (char)c;
        } else if (c < 0x800) {
            text[at++] = (char)(0xC0 | c >> 6);
            text[at++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text[at++] = (char)(0xE0 | c >> 12);
            text[at++] = (char)(0x80 | (c >> 6 & 0x3F));
            text[at++] = (char)(0x80 | (c & 0x3F));
        } else {
            text[at++] = (char)(0xF0 | c >> 18);
            text[at++] = (char)(0x80 | (c >> 12 & 0x3F));
            text[at++] = (char)(0x80 | (c >> 6 & 0x3F));
            text[at++] = (char)(0x80 | (c & 0x3F));
        }
    }
    text[at] = 0;
    return text;
}

static int WriteBytes(const PathUnit* path, const unsigned char* bytes, size_t size) {
    FILE* file = fopen(Utf8(path), "wb");
    if (file == NULL) return 0;
    const int ok = fwrite(bytes, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

static long ReadBytes(const PathUnit* path, unsigned char* bytes, size_t capacity) {
    FILE* file = fopen(Utf8(path), "rb");
    if (file == NULL) return -1;
    const size_t size = fread(bytes, 1, capacity, file);
    fclose(file);
    return (long)size;
}

static int Exists(const PathUnit* path) { return access(Utf8(path), F_OK) == 0; }
static int MakeFolder(const PathUnit* path) { return mkdir(Utf8(path), 0755) == 0; }
static void RemoveFolder(const PathUnit* path) { rmdir(Utf8(path)); }

static int ForEachEntry(int removeThem) {
    DIR* dir = opendir(".");
    int count = 0;
    if (dir == NULL) return -1;
    for (struct dirent* entry = readdir(dir); entry != NULL; entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        ++count;
        if (removeThem) remove(entry->d_name);
    }
    closedir(dir);
    return count;
}

/* The thread's error indicator: errno. */
typedef int ErrorCode;
#define SYSTEM_ERROR(posix, windows) (posix)
static void SetErrorIndicator(ErrorCode error) { errno = error; }
static ErrorCode ErrorIndicator(void) { return errno; }
#define kErrorBefore EDOM

#endif

static int EntryCount(void) { return ForEachEntry(0); }
static void RemoveAll(void) { ForEachEntry(1); }

#endif /* KORVEXA_HOST_SYSTEM_H */
