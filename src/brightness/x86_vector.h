// SPDX-License-Identifier: MIT
#pragma once

// Building vector code for x86-64 instruction sets beyond the baseline:
// each function is compiled for its instruction set alone and called only
// where the processor has it.
//
// Every helper is inlined into the function of its instruction set, so
// that no vector crosses a call: the Windows x64 convention passes and
// spills vectors through the stack, which MinGW's GCC does not align for
// AVX. The last bytes after the whole vectors go to the scalar rule, with
// no vector live.
#define KORVEXA_INLINE inline __attribute__((always_inline))
#define KORVEXA_AVX2 __attribute__((target("avx2")))
#define KORVEXA_AVX512 __attribute__((target("avx512f")))
#define KORVEXA_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
