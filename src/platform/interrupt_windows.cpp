// SPDX-License-Identifier: MIT
#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace korvexa::platform {
namespace {

std::atomic<bool> interrupted{false};

// Ctrl-C and Ctrl-Break: the first one is taken, a second one goes on to
// the default handler, which ends the process.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void CatchInterrupt() noexcept { ::SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() noexcept { return interrupted.load(); }

}  // namespace korvexa::platform
