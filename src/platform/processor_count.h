#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvexa::platform {

// How many threads this process can keep running at once: the processors
// in its affinity mask, lowered to its CPU quota where a control group sets
// one (a quota of 1.5 processors allows 2 busy threads part of the time, so
// a fraction rounds up). At least 1. On Windows the processors in the
// process's affinity mask.
int AvailableCores() noexcept;

// The processors a cgroup v2 cpu.max file grants ("150000 100000" gives 2,
// "50000 100000" gives 1); nothing for "max 100000" (no quota) or text that
// is not such a line.
std::optional<int> CoresFromCpuMax(std::string_view text);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us; a quota
// of -1 (or any below 1) is no quota.
std::optional<int> CoresFromCfsQuota(long long quotaMicroseconds, long long periodMicroseconds);
// The same from the text of the two files; nothing where either is not a
// whole number.
std::optional<int> CoresFromCfsFiles(std::string_view quotaText, std::string_view periodText);

// The folders that may hold CPU quota files for this process, from the
// text of /proc/self/cgroup and /proc/self/mountinfo: its folder in the
// cgroup v2 hierarchy and in v1's "cpu" one, those of them mounted where
// this process can see them. A system may have both (v2 mounted beside v1
// controllers), and the quota may be in either.
struct CpuControllerFolder {
    std::string path;        // e.g. /sys/fs/cgroup/user.slice/session-3.scope
    std::string mountPoint;  // the hierarchy's root as mounted, where the walk up stops
    bool v2 = false;
};
std::vector<CpuControllerFolder> FindCpuControllerFolders(std::string_view procCgroup, std::string_view mountInfo);

}  // namespace korvexa::platform
