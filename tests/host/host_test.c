/*
 * A host program in plain C11, as a host application would be: it loads
 * the module with dlopen, finds BMPBrightness with dlsym and calls it with
 * UTF-16 paths. Everything happens in a fresh directory, so that "nothing
 * was written" can be checked by listing it.
 *
 * usage: host_test PATH-TO-MODULE
 * Prints each failed check, then "N passed, N failed"; exits 1 on failure.
 */
#define _XOPEN_SOURCE 700 /* POSIX.1-2008 with realpath */

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <uchar.h>
#include <unistd.h>

#include "host_checks.h"
#include "korvexa_bmp_brightness.h"

typedef int32_t (*BrightnessFunction)(const char16_t* inPath, const char16_t* outPath, int32_t percent);

static int WriteFile(const char* path, const unsigned char* bytes, size_t size) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) return 0;
    const int ok = fwrite(bytes, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

static void WriteInput(const char* path) {
    unsigned char bytes[kBmpSize];
    MakeBmp(bytes, kPixels);
    if (!WriteFile(path, bytes, sizeof bytes)) {
        printf("cannot write the input file %s\n", path);
        exit(2);
    }
}

/* 1 when the file at path holds exactly the BMP of the given pixels. */
static int HoldsBmp(const char* path, const unsigned char pixels[12]) {
    unsigned char expected[kBmpSize];
    unsigned char actual[kBmpSize + 1];
    MakeBmp(expected, pixels);
    FILE* file = fopen(path, "rb");
    if (file == NULL) return 0;
    const size_t size = fread(actual, 1, sizeof actual, file);
    fclose(file);
    return size == kBmpSize && memcmp(actual, expected, kBmpSize) == 0;
}

static int Exists(const char* path) { return access(path, F_OK) == 0; }

/* The number of entries in the working directory. */
static int EntryCount(void) {
    DIR* dir = opendir(".");
    int count = 0;
    if (dir == NULL) return -1;
    for (struct dirent* entry = readdir(dir); entry != NULL; entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) ++count;
    }
    closedir(dir);
    return count;
}

static void RemoveAll(void) {
    DIR* dir = opendir(".");
    if (dir == NULL) return;
    for (struct dirent* entry = readdir(dir); entry != NULL; entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) remove(entry->d_name);
    }
    closedir(dir);
}

/* An input and an output name, as UTF-16 for the module and as UTF-8 for
 * this program's own file calls. */
struct NamePair {
    const char16_t* in16;
    const char* in8;
    const char16_t* out16;
    const char* out8;
};

/* A call's result and what errno says after it; errno is set to EDOM
 * before, which must not survive. */
struct Status {
    const char16_t* in;
    const char16_t* out;
    int32_t result;
    int error;
    const char* what;
};

static void CheckStatuses(BrightnessFunction brightness) {
    char what[256];
    unsigned char bytes[kBmpSize];
    WriteInput("in.bmp");
    static const struct {
        const char* name;
        enum RefusedInput kind;
    } refused[] = {{"gif.bmp", kNotBmp}, {"jpeg.bmp", kUnsupportedBmp}, {"huge.bmp", kTooLargeBmp}};
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        MakeRefusedBmp(bytes, refused[i].kind);
        if (!WriteFile(refused[i].name, bytes, sizeof bytes)) exit(2);
    }
    if (mkdir("folder.bmp", 0755) != 0) exit(2);
    static const char16_t loneLow[] = {u'o', 0xDE00, u'.', u'b', u'm', u'p', 0};
    const struct Status statuses[] = {
        {u"in.bmp", u"out.bmp", BMP_BRIGHTNESS_DONE, 0, "saved"},
        {u"in.bmp", u"missing/out.bmp", BMP_BRIGHTNESS_DONE, ENOENT, "output in a missing folder"},
        {u"in.bmp", u"folder.bmp", BMP_BRIGHTNESS_DONE, EISDIR, "output a folder"},
        {u"in.bmp", u"/dev/full", BMP_BRIGHTNESS_DONE, ENOSPC, "output a full device"},
        {u"in.bmp", NULL, BMP_BRIGHTNESS_DONE, EINVAL, "null outPath"},
        {u"in.bmp", loneLow, BMP_BRIGHTNESS_DONE, ENOENT, "outPath with an unpaired surrogate"},
        {NULL, u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, EINVAL, "null inPath"},
        {u"missing.bmp", u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ENOENT, "missing input"},
        {loneLow, u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ENOENT, "inPath with an unpaired surrogate"},
        {u"folder.bmp", u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, EISDIR, "input a folder"},
        {u"gif.bmp", u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, EILSEQ, "input not a BMP file"},
        {u"jpeg.bmp", u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, ENOTSUP, "input a BMP form not read"},
        {u"huge.bmp", u"out2.bmp", BMP_BRIGHTNESS_LOAD_FAILED, EFBIG, "input too large"},
    };
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        errno = EDOM;
        const int32_t result = brightness(statuses[i].in, statuses[i].out, 200);
        const int error = errno;
        snprintf(what, sizeof what, "status, %s: %d and errno %d (%s)", statuses[i].what, (int)result, error,
                 strerror(error));
        Check(result == statuses[i].result && error == statuses[i].error, what);
    }
    Check(HoldsBmp("out.bmp", kDoubled) && !Exists("out2.bmp") && !Exists("missing"),
          "status: only the saved output was written");
    rmdir("folder.bmp");
    RemoveAll();
}

static void RunChecks(BrightnessFunction brightness) {
    char what[256];

    /* Null paths. */
    WriteInput("in.bmp");
    Check(brightness(NULL, u"out.bmp", 200) == BMP_BRIGHTNESS_LOAD_FAILED, "null inPath gives 1");
    Check(!Exists("out.bmp"), "null inPath writes nothing");
    Check(brightness(u"in.bmp", NULL, 200) == BMP_BRIGHTNESS_DONE, "null outPath gives 999");
    Check(EntryCount() == 1, "null outPath writes nothing");
    Check(HoldsBmp("in.bmp", kPixels), "null outPath leaves the input as it was");

    /* A missing input. */
    Check(brightness(u"missing.bmp", u"out.bmp", 200) == BMP_BRIGHTNESS_LOAD_FAILED, "missing input gives 1");
    Check(!Exists("out.bmp") && EntryCount() == 1, "missing input creates no output file");

    /* Input and output the same file. */
    Check(brightness(u"in.bmp", u"in.bmp", 200) == BMP_BRIGHTNESS_DONE, "same input and output gives 999");
    Check(HoldsBmp("in.bmp", kDoubled), "same input and output: the file is rewritten at 200 percent");
    Check(EntryCount() == 1, "same input and output: no other file is left");
    RemoveAll();

    /* Names beyond ASCII: characters of two and three UTF-8 bytes, and one
     * of four (a surrogate pair in UTF-16). This file is UTF-8, so the plain
     * literals are the names in UTF-8. */
    static const struct NamePair names[] = {
        {u"héllo wörld.bmp", "héllo wörld.bmp", u"héllo wörld-out.bmp", "héllo wörld-out.bmp"},
        {u"日本語.bmp", "日本語.bmp", u"日本語-out.bmp", "日本語-out.bmp"},
        {u"emoji-😀.bmp", "emoji-😀.bmp", u"emoji-😀-out.bmp", "emoji-😀-out.bmp"},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        WriteInput(names[i].in8);
        snprintf(what, sizeof what, "%s: gives 999", names[i].in8);
        Check(brightness(names[i].in16, names[i].out16, 200) == BMP_BRIGHTNESS_DONE, what);
        snprintf(what, sizeof what, "%s: output %s holds the doubled pixels", names[i].in8, names[i].out8);
        Check(HoldsBmp(names[i].out8, kDoubled), what);
        snprintf(what, sizeof what, "%s: exactly the input and the output exist", names[i].in8);
        Check(EntryCount() == 2, what);
        RemoveAll();
    }

    /* Unpaired surrogates cannot name a file: a high surrogate at the end,
     * a low one in the middle. */
    static const char16_t loneHigh[] = {u'o', u'u', u't', 0xD83D, 0};
    static const char16_t loneLow[] = {u'o', 0xDE00, u'.', u'b', u'm', u'p', 0};
    WriteInput("in.bmp");
    Check(brightness(u"in.bmp", loneHigh, 200) == BMP_BRIGHTNESS_DONE, "unpaired high surrogate in outPath gives 999");
    Check(brightness(u"in.bmp", loneLow, 200) == BMP_BRIGHTNESS_DONE, "unpaired low surrogate in outPath gives 999");
    Check(EntryCount() == 1, "unpaired surrogates in outPath create nothing");
    Check(brightness(loneLow, u"out.bmp", 200) == BMP_BRIGHTNESS_LOAD_FAILED, "unpaired surrogate in inPath gives 1");
    Check(EntryCount() == 1, "unpaired surrogate in inPath creates nothing");
    RemoveAll();

    CheckStatuses(brightness);
}

int main(int argc, char* argv[]) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PATH-TO-MODULE\n", argv[0]);
        return 2;
    }
    /* The module path may be relative to where the test was started. */
    char* modulePath = realpath(argv[1], NULL);
    if (modulePath == NULL) {
        fprintf(stderr, "no module at %s\n", argv[1]);
        return 2;
    }
    void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    free(modulePath);
    if (module == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    /* POSIX allows converting the object pointer dlsym returns. */
    BrightnessFunction brightness;
    void* symbol = dlsym(module, "BMPBrightness");
    memcpy(&brightness, &symbol, sizeof brightness);
    Check(symbol != NULL, "BMPBrightness is found by its plain name");
    /* The component inside stays hidden. */
    Check(dlsym(module, "_ZN7korvexa16BrightnessFactorEi") == NULL, "the component's functions are not exported");

    char directory[] = "/tmp/korvexa-host-XXXXXX";
    if (mkdtemp(directory) == NULL || chdir(directory) != 0) {
        fprintf(stderr, "cannot make a working directory\n");
        return 2;
    }
    if (symbol != NULL) RunChecks(brightness);
    RemoveAll();
    if (chdir("/") != 0 || rmdir(directory) != 0) printf("note: %s was not removed\n", directory);
    dlclose(module);

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
