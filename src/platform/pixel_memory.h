// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace korvexa::platform {

// Memory for pixel stores, in place of the device's general allocator.
//
// Large blocks come straight from the kernel, aligned to 2 MiB and marked
// for transparent huge pages: the first touch of a 4 KiB page costs several
// microseconds on a virtual machine, so a 96 MB image touched page by page
// would pay a fifth of a second before any work is done. Small blocks come
// from the ordinary heap. Both report failure with nullptr.
void* AllocatePixelMemory(std::size_t bytes);
void ReleasePixelMemory(void* block, std::size_t bytes);

}  // namespace korvexa::platform
