// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace korvexa::platform {

// Writes all of bytes to the file the system's handle names (a descriptor
// on POSIX, a HANDLE on Windows): at offset, or at the file's position
// where offset is negative (a FIFO or a device has no offset to write at).
// Returns 0, or the errno of the failure: ENOSPC where the system takes no
// byte without saying why.
int WriteAll(std::intptr_t file, std::span<const std::uint8_t> bytes, std::int64_t offset = -1);

}  // namespace korvexa::platform
