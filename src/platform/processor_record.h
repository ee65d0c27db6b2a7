// SPDX-License-Identifier: MIT
// glibc's record of the x86 processor (2.33 and later), read by a C file:
// clang compiles no C++ against glibc 2.36's <sys/platform/x86.h> (it
// declares its flags as C's _Bool), while every compiler takes it as C.
// Built where CMake finds that header (KORVEXA_GLIBC_X86_RECORD).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum korvexa_x86_feature {
    KORVEXA_X86_AVX2,
    KORVEXA_X86_AVX512F,
    KORVEXA_X86_AVX512BW,
    KORVEXA_X86_AVX512_VBMI,
};

// Non-zero when the processor offers feature and the system saves its
// registers (glibc's "active").
int korvexa_x86_feature_active(enum korvexa_x86_feature feature);

#ifdef __cplusplus
}
#endif
