// The processors a process may use on Linux: its affinity mask and its
// control groups' CPU quota.

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <thread>

#include "platform/processor_count.h"

namespace korvexa::platform {
namespace {

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processors in this thread's affinity mask (the main thread's, when
// asked before any other thread changes its own), or the system's count.
int AffinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The smallest quota set on folder or any folder above it up to the
// hierarchy's root: a parent's quota binds its children too.
std::optional<int> QuotaCores(const CpuControllerFolder& folder) {
    std::optional<int> lowest;
    std::string path = folder.path;
    for (;;) {
        std::optional<int> here;
        if (folder.v2) {
            here = CoresFromCpuMax(ReadSmallFile(path + "/cpu.max"));
        } else {
            here = CoresFromCfsFiles(ReadSmallFile(path + "/cpu.cfs_quota_us"),
                                     ReadSmallFile(path + "/cpu.cfs_period_us"));
        }
        if (here && (!lowest || *here < *lowest)) lowest = here;
        if (path.size() <= folder.mountPoint.size()) return lowest;
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash < folder.mountPoint.size()) return lowest;
        path.resize(slash);
    }
}

}  // namespace

int AvailableCores() noexcept {
    const int affinity = AffinityCores();
    try {
        int cores = affinity;
        for (const CpuControllerFolder& folder :
             FindCpuControllerFolders(ReadSmallFile("/proc/self/cgroup"), ReadSmallFile("/proc/self/mountinfo"))) {
            if (const std::optional<int> quota = QuotaCores(folder)) cores = std::min(cores, *quota);
        }
        return cores;
    } catch (const std::bad_alloc&) {
        return affinity;
    }
}

}  // namespace korvexa::platform
