// The cores a process may use: quota files read as the kernel writes them,
// the CPU controller's folder found from /proc/self/cgroup and mountinfo
// as containers and hybrid systems lay them out, and the affinity mask.

#include <sched.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/processor_count.h"
#include "support/child_process.h"

namespace korvexa::platform {
namespace {

TEST(ProcessorCount, QuotasRoundUpToWholeProcessors) {
    const struct {
        const char* cpuMax;
        std::optional<int> cores;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2}, {"150000 100000\n", 2}, {"50000 100000\n", 1},
        {"1000 100000", 1},             {"400000 50000", 8},    {"", std::nullopt},     {"max", std::nullopt},
        {"-1 100000", std::nullopt},    {"abc 100000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CoresFromCpuMax(c.cpuMax), c.cores) << c.cpuMax;
    EXPECT_EQ(CoresFromCfsQuota(-1, 100000), std::nullopt);
    EXPECT_EQ(CoresFromCfsQuota(250000, 100000), 3);
    EXPECT_EQ(CoresFromCfsQuota(100000, 0), std::nullopt);
}

TEST(ProcessorCount, FindsTheControllerFolderOfEachHierarchy) {
    // v1 controllers beside an empty v2 hierarchy (systemd's hybrid layout).
    const std::string hybridCgroup = "9:name=systemd:/\n4:memory:/box\n2:cpuacct:/\n1:cpu:/jobs/build\n0::/\n";
    const std::string hybridMounts =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "33 31 0:30 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
    const auto hybrid = FindCpuControllerFolders(hybridCgroup, hybridMounts);
    ASSERT_EQ(hybrid.size(), 2u);
    EXPECT_EQ(hybrid[0].path, "/sys/fs/cgroup/unified");
    EXPECT_TRUE(hybrid[0].v2);
    EXPECT_EQ(hybrid[1].path, "/sys/fs/cgroup/cpu/jobs/build");
    EXPECT_EQ(hybrid[1].mountPoint, "/sys/fs/cgroup/cpu");
    EXPECT_FALSE(hybrid[1].v2);

    // v2 only, in a container that sees its own cgroup as the mount's root.
    const auto container = FindCpuControllerFolders(
        "0::/system.slice/box.scope/inner\n",
        "1 0 0:5 /system.slice/box.scope /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
    ASSERT_EQ(container.size(), 1u);
    EXPECT_EQ(container[0].path, "/sys/fs/cgroup/inner");
    EXPECT_EQ(container[0].mountPoint, "/sys/fs/cgroup");

    // A v1 "cpu,cpuacct" controller, and a cgroup that lies outside the
    // mount's root (not visible from here).
    const auto joint = FindCpuControllerFolders(
        "3:cpu,cpuacct:/a\n", "7 1 0:9 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n");
    ASSERT_EQ(joint.size(), 1u);
    EXPECT_EQ(joint[0].path, "/sys/fs/cgroup/cpu,cpuacct/a");
    EXPECT_TRUE(FindCpuControllerFolders("0::/elsewhere\n", "1 0 0:5 /mine /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n")
                    .empty());
    EXPECT_TRUE(FindCpuControllerFolders("", "").empty());
}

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
