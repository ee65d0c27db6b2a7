// SPDX-License-Identifier: MIT
#pragma once

namespace korvexa::platform {

// Instruction sets beyond the build's own baseline that the processor
// offers and the system lets a program use (it saves their registers).
// False on processors of other families.
bool ProcessorHasAvx2() noexcept;    // x86-64
bool ProcessorHasAvx512() noexcept;  // x86-64: AVX-512 Foundation
bool ProcessorHasAvx512Vbmi() noexcept;  // x86-64: AVX-512 byte and word instructions and byte permutes (BW, VBMI)
bool ProcessorHasNeon() noexcept;    // ARM: always on 64-bit ARM, optional on 32-bit

}  // namespace korvexa::platform
