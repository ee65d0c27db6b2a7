// SPDX-License-Identifier: MIT
#pragma once

namespace korvexa::platform {

// How many processors this process may run on: those in its affinity
// mask, at least 1.
int AvailableCores() noexcept;

}  // namespace korvexa::platform
