// SPDX-License-Identifier: MIT
// Processor families without vector forms here (32-bit x86, among
// others): the scalar forms serve.

#include "brightness/kernels.h"

namespace korvexa {

std::span<const FamilyKernels> FamilyKernelForms() { return {}; }

}  // namespace korvexa
