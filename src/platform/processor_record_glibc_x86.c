// SPDX-License-Identifier: MIT
// The features the x86-64 kernels ask for, from the record glibc made
// once when the program started: no CPUID here.
#include "platform/processor_record.h"

#include <sys/platform/x86.h>

int korvexa_x86_feature_active(enum korvexa_x86_feature feature) {
    switch (feature) {
        case KORVEXA_X86_AVX2: return CPU_FEATURE_ACTIVE(AVX2);
        case KORVEXA_X86_AVX512F: return CPU_FEATURE_ACTIVE(AVX512F);
        case KORVEXA_X86_AVX512BW: return CPU_FEATURE_ACTIVE(AVX512BW);
        case KORVEXA_X86_AVX512_VBMI: return CPU_FEATURE_ACTIVE(AVX512_VBMI);
    }
    return 0;
}
