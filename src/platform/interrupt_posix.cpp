// SPDX-License-Identifier: MIT
#include "platform/interrupt.h"

#include <signal.h>

#include <atomic>

namespace korvexa::platform {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

}  // namespace

void CatchInterrupt() noexcept {
    struct sigaction previous {};
    if (::sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigemptyset(&action.sa_mask);
    // Calls under way go on (a read, a write of the file in hand); the
    // handler is taken down at once, so that a second interrupt ends the
    // process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() noexcept { return interrupted.load(std::memory_order_relaxed); }

}  // namespace korvexa::platform
