// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cerrno>

#include "platform/standard_output.h"
#include "platform/write_all.h"

namespace korvexa::platform {

// Straight to the handle, past the C runtime's text mode: the bytes arrive
// as they are, no LF turned into CR LF. A closed pipe is EPIPE (Windows has
// no SIGPIPE).
WriteStatus StandardOutput::Write(std::span<const std::uint8_t> bytes) {
    if (error_ != 0) return {error_};
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    error_ = out == INVALID_HANDLE_VALUE || out == nullptr ? EBADF : WriteAll(reinterpret_cast<std::intptr_t>(out), bytes);
    return {error_};
}

}  // namespace korvexa::platform
