// SPDX-License-Identifier: MIT
#pragma once

namespace korvexa::platform {

// Sets the calling thread's error indicator to error (0 clears it), as a
// host reads it after a call of the module: errno on POSIX; on Windows the
// thread's last error (GetLastError), as the system's own code for the
// errno value, since a host's C runtime need not be the module's.
void SetCallerError(int error) noexcept;

}  // namespace korvexa::platform
