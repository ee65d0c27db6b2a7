// SPDX-License-Identifier: MIT
// bmptool brightness holds a band of rows, never the picture: its peak
// resident memory stays within 8 MiB, in every form the reader takes, on
// pictures that would take half as much again as that in memory (2048 x
// 1536 pixels, 12 MiB as an image). Measured on the bmptool process itself
// (wait4's ru_maxrss), writing to /dev/null.
//
// Left out where the figure would not be bmptool's: on Windows (no wait4),
// under an emulator or valgrind (their own memory counts), and in sanitizer
// builds (their shadow memory does).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bmp/headers.h"
#include "support/bmp_builder.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif
#include "support/emulator.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEXA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORVEXA_SANITIZED 1
#endif
#endif
#ifndef KORVEXA_SANITIZED
#define KORVEXA_SANITIZED 0
#endif

namespace korvexa {
namespace {

using test::BmpBuilder;
using test::Bytes;

#ifndef _WIN32

constexpr int kWidth = 2048, kHeight = 1536;
constexpr long kLimitKiB = 8 * 1024;

// Under valgrind, whose memory is that of the forked child until it runs
// bmptool: valgrind preloads its core into the programs it runs.
bool UnderValgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos;
}

// The peak resident memory of `bmptool brightness PATH - 150`, its output
// to /dev/null, in KiB; -1 when it did not exit with 0. The child is
// forked, not spawned: a process's peak counts the memory its program
// replaced at exec, which after fork is what this process holds at the time
// (its current memory, kept small here), after vfork this process's own
// peak.
long PeakKiBOfBrightening(const std::string& path) {
    const std::string tool = KORVEXA_BMPTOOL;
    std::vector<std::string> args = {tool, "brightness", path, "-", "150"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0) ::_exit(127);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Rows of RLE data for the picture: runs of 250 pixels of changing
// indices (at 24 bits, colours), an end of line after each row.
Bytes RleRows(int depth) {
    Bytes data;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 250) {
            const int run = std::min(250, kWidth - x);
            const auto index = static_cast<std::uint8_t>((x / 250 + y) % (depth == 4 ? 16 : 256));
            data.push_back(static_cast<std::uint8_t>(run));
            if (depth == 24) {
                data.insert(data.end(), {index, static_cast<std::uint8_t>(255 - index), static_cast<std::uint8_t>(y)});
            } else {
                data.push_back(depth == 8 ? index : static_cast<std::uint8_t>(index << 4 | index));
            }
        }
        data.insert(data.end(), {0, 0});
    }
    data.back() = 1;  // the last end of line an end of the picture
    return data;
}

TEST(PeakMemory, BrighteningStaysWithinEightMiBInEveryForm) {
    if (KORVEXA_SANITIZED) GTEST_SKIP() << "a sanitizer's shadow memory is in every figure";
    if (test::UnderEmulator()) GTEST_SKIP() << "the emulator's own memory is in every figure";
    if (UnderValgrind()) GTEST_SKIP() << "valgrind's own memory is in every figure";
    // The files are written one at a time, each by a child process, so
    // that this process holds little when bmptool is forked from it.
    struct Form {
        const char* name;
        std::function<BmpBuilder()> build;
    };
    const std::vector<Form> forms = {
        {"24 bits, bottom-up (the form the device module read)",
         [] { return BmpBuilder(kWidth, kHeight, 24).FillPixels(7, 1); }},
        {"24 bits, top-down", [] { return BmpBuilder(kWidth, kHeight, 24).TopDown().FillPixels(7, 1); }},
        {"RLE8", [] { return BmpBuilder(kWidth, kHeight, 8).SetRle(RleRows(8)); }},
        {"RLE4, top-down", [] { return BmpBuilder(kWidth, kHeight, 4).SetRle(RleRows(4)).TopDown(); }},
        {"RLE24 (OS/2 2.x)", [] { return BmpBuilder(kWidth, kHeight, 24).SetRle(RleRows(24)); }},
        {"RLE8 that ends the picture at once", [] { return BmpBuilder(kWidth, kHeight, 8).SetRle({0, 1}); }},
        {"OS/2 1.x, 8 bits", [] { return BmpBuilder(kWidth, kHeight, 8).SetInfoHeaderSize(12).FillPixels(3, 1); }},
        {"OS/2 2.x, 16-byte header, 4 bits",
         [] { return BmpBuilder(kWidth, kHeight, 4).SetInfoHeaderSize(16).FillPixels(3, 1); }},
        {"2 bits", [] { return BmpBuilder(kWidth, kHeight, 2).FillPixels(3, 1); }},
        {"32 bits, alpha bit fields in a 124-byte header", [] {
             BmpBuilder bmp(kWidth, kHeight, 32);
             bmp.SetInfoHeaderSize(124).SetMasks32(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000).FillPixels(151, 3);
             return bmp;
         }},
        {"32 bits, 10-10-10-2 bit fields (words through the writer's buffer)", [] {
             BmpBuilder bmp(kWidth, kHeight, 32);
             bmp.SetMasks32(0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000).FillPixels(151, 3);
             return bmp;
         }},
    };
    test::TempDir dir;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // Written by a child, so that this process does not grow.
        const std::string path = dir.Path("in.bmp");
        ASSERT_EQ(test::RunInChild([&] {
                      dir.Write("in.bmp", form.build().Build());
                      return 0;
                  }),
                  0);
        const long peak = PeakKiBOfBrightening(path);
        ASSERT_GT(peak, 0) << "bmptool brightness failed";
        EXPECT_LE(peak, kLimitKiB);
        std::printf("%s: peak RSS %ld KiB (this process holds %ld KiB)\n", form.name, peak, ResidentKiB());
    }
}

#else

TEST(PeakMemory, BrighteningStaysWithinEightMiBInEveryForm) {
    GTEST_SKIP() << "no wait4 on Windows to measure a child's peak memory";
}

#endif

}  // namespace
}  // namespace korvexa
