// SPDX-License-Identifier: MIT
#include "platform/caller_error.h"

#include <windows.h>

#include "platform/windows_error.h"

namespace korvexa::platform {

// Stores the errno value as its Windows counterpart, where a host reads it through GetLastError.
void SetCallerError(int error) noexcept { ::SetLastError(WindowsErrorFromErrno(error)); }

}  // namespace korvexa::platform
