// SPDX-License-Identifier: MIT
#pragma once

// An interrupt (Ctrl-C) as a request to stop at the next good moment,
// instead of an end wherever the program happens to be.

namespace korvexa::platform {

// From now on the first interrupt only sets Interrupted(); a second one
// ends the program as usual. On POSIX a process started with interrupts
// ignored (a background job of a shell script) keeps ignoring them.
void CatchInterrupt() noexcept;

// Whether an interrupt came since CatchInterrupt.
bool Interrupted() noexcept;

}  // namespace korvexa::platform
