// SPDX-License-Identifier: MIT
// The processors a process may run on under Linux: its affinity mask.

#include <sched.h>

#include <thread>

#include "platform/processor_count.h"

namespace korvexa::platform {

int AvailableCores() noexcept {
    // This thread's mask: the main thread's, asked before any other thread
    // changes its own.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned system = std::thread::hardware_concurrency();
    return system > 0 ? static_cast<int>(system) : 1;
}

}  // namespace korvexa::platform
