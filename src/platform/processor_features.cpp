// SPDX-License-Identifier: MIT
#include "platform/processor_features.h"

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace korvexa::platform {

bool ProcessorHasAvx2() noexcept {
#if defined(__x86_64__)
    // The compiler's run-time check asks the processor (CPUID) and the
    // system (XGETBV: the vector registers are saved on a switch).
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool ProcessorHasAvx512() noexcept {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

bool ProcessorHasAvx512Vbmi() noexcept {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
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
