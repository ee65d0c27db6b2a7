// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace korvexa::platform {
namespace {

int Descriptor(StandardStream stream) {
    switch (stream) {
        case StandardStream::kInput: return STDIN_FILENO;
        case StandardStream::kOutput: return STDOUT_FILENO;
        case StandardStream::kError: return STDERR_FILENO;
    }
    // Reached only for a value outside the three enumerators; -1 makes isatty and ioctl fail, so
    // the answers are false and 0.
    return -1;
}

}  // namespace

bool IsTerminal(StandardStream stream) noexcept { return ::isatty(Descriptor(stream)) == 1; }

int TerminalColumns(StandardStream stream) noexcept {
    struct winsize size {};
    // TIOCGWINSZ fails on a file or a pipe, which gives 0; a terminal that reports no size leaves
    // ws_col at 0.
    if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace korvexa::platform
