// SPDX-License-Identifier: MIT
// The processors a process may run on: its affinity mask.

#include <sched.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "platform/processor_count.h"
#include "support/child_process.h"

namespace korvexa::platform {
namespace {

TEST(ProcessorCount, TheAffinityMaskBoundsTheCount) {
    const int cores = AvailableCores();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // Limited to one processor, a process counts one.
    const int inChild = test::RunInChild([] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return 90;
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) return 91;
        return AvailableCores();
    });
    EXPECT_EQ(inChild, 1);
}

}  // namespace
}  // namespace korvexa::platform
