// SPDX-License-Identifier: MIT
#pragma once

namespace korvexa::platform {

enum class StandardStream { kInput, kOutput, kError };

// Whether the stream is connected to a terminal (not a file or a pipe).
bool IsTerminal(StandardStream stream) noexcept;

// The width in columns of the terminal the stream is connected to; 0 when
// it is not a terminal or the terminal does not say.
int TerminalColumns(StandardStream stream) noexcept;

}  // namespace korvexa::platform
