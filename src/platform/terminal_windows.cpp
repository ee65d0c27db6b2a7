// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/terminal.h"

namespace korvexa::platform {
namespace {

HANDLE Handle(StandardStream stream) {
    switch (stream) {
        case StandardStream::kInput: return ::GetStdHandle(STD_INPUT_HANDLE);
        case StandardStream::kOutput: return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case StandardStream::kError: return ::GetStdHandle(STD_ERROR_HANDLE);
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// A console answers GetConsoleMode; a file, a pipe and the NUL device
// (a character device too) do not.
bool IsTerminal(StandardStream stream) noexcept {
    DWORD mode = 0;
    const HANDLE handle = Handle(stream);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(StandardStream stream) noexcept {
    if (stream == StandardStream::kInput || !IsTerminal(stream)) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Handle(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace korvexa::platform
