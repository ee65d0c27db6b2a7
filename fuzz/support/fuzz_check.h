// SPDX-License-Identifier: MIT
#pragma once

// A failed check is a finding: it names the check and where it stands, then
// aborts, so that libFuzzer keeps the input as a reproducer and a replay run
// fails.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/reference_bmp.h"

// MinGW builds use its C99 printf (%zu and %lld included), which GCC
// checks as gnu_printf; its plain printf would be the system's older one.
#ifdef __MINGW32__
#define KORVEXA_FUZZ_PRINTF gnu_printf
#else
#define KORVEXA_FUZZ_PRINTF printf
#endif

namespace korvexa::fuzz {

[[noreturn]] __attribute__((format(KORVEXA_FUZZ_PRINTF, 4, 5))) inline void Fail(const char* file, int line, const char* condition,
                                                                     const char* format, ...) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n  ", file, line, condition);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace korvexa::fuzz

#define FUZZ_CHECK(condition, ...)                                                    \
    do {                                                                              \
        if (!(condition)) ::korvexa::fuzz::Fail(__FILE__, __LINE__, #condition, __VA_ARGS__); \
    } while (0)

// Two images (ImageModel) or two byte strings must be equal; the failure
// names what and the first difference.
#define FUZZ_EXPECT_SAME(actual, expected, what)                                              \
    do {                                                                                      \
        const std::string difference = ::korvexa::test::FirstDifference(actual, expected);   \
        FUZZ_CHECK(difference.empty(), "%s: %s", what, difference.c_str());                   \
    } while (0)

namespace korvexa::fuzz {

// A load result against the one expected of it (a LoadResult, or the
// model's ExpectedResult): status, value and signature alike.
template <typename Expected>
void ExpectSameResult(const LoadResult& actual, const Expected& expected, const char* what) {
    FUZZ_CHECK(actual.status == expected.status && actual.value == expected.value &&
                   actual.signature == expected.signature,
               "%s: status %d, value %lld, signature %d (%s); expected status %d, value %lld, signature %d", what,
               static_cast<int>(actual.status), static_cast<long long>(actual.value),
               static_cast<int>(actual.signature), actual.Describe().c_str(), static_cast<int>(expected.status),
               static_cast<long long>(expected.value), static_cast<int>(expected.signature));
}

}  // namespace korvexa::fuzz
