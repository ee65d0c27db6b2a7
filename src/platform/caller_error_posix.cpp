// SPDX-License-Identifier: MIT
#include "platform/caller_error.h"

#include <cerrno>

namespace korvexa::platform {

void SetCallerError(int error) noexcept { errno = error; }

}  // namespace korvexa::platform
