// SPDX-License-Identifier: MIT
#include "platform/processor_features.h"

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#endif

// On x86-64 with glibc (2.33 and later) the C library's own record of the
// processor, made once when it started: usable instruction sets, the
// system's saving of their registers included (see processor_record.h;
// the build decides where it is there). Elsewhere the compiler's run-time
// check, which asks the processor (CPUID) and the system (XGETBV) in a
// constructor of every program it is linked into: a dozen CPUID
// instructions, each a trap to the hypervisor on a virtual machine (about
// 6 us here), which glibc's record spares.
#if defined(KORVEXA_GLIBC_X86_RECORD)
#include "platform/processor_record.h"
#define KORVEXA_X86_HAS(record_name, compiler_name) (korvexa_x86_feature_active(KORVEXA_X86_##record_name) != 0)
#elif defined(__x86_64__)
#define KORVEXA_X86_HAS(record_name, compiler_name) __builtin_cpu_supports(compiler_name)
#endif

namespace korvexa::platform {

bool ProcessorHasAvx2() noexcept {
#if defined(__x86_64__)
    return KORVEXA_X86_HAS(AVX2, "avx2");
#else
    return false;
#endif
}

bool ProcessorHasAvx512() noexcept {
#if defined(__x86_64__)
    return KORVEXA_X86_HAS(AVX512F, "avx512f");
#else
    return false;
#endif
}

bool ProcessorHasAvx512Vbmi() noexcept {
#if defined(__x86_64__)
    return KORVEXA_X86_HAS(AVX512BW, "avx512bw") && KORVEXA_X86_HAS(AVX512_VBMI, "avx512vbmi");
#else
    return false;
#endif
}

bool ProcessorHasNeon() noexcept {
#if defined(__aarch64__)
    return true;
#elif defined(__arm__) && defined(__linux__)
    // The kernel's hardware capabilities; HWCAP_NEON is bit 12 on 32-bit ARM.
    constexpr unsigned long kHwcapNeon = 1UL << 12;
    return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
#else
    return false;
#endif
}

}  // namespace korvexa::platform
