// SPDX-License-Identifier: MIT
// The processors a process may use on Windows: its affinity mask.

#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/processor_count.h"

namespace korvexa::platform {

int AvailableCores() noexcept {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        return std::popcount(static_cast<std::uint64_t>(process));
    }
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace korvexa::platform
