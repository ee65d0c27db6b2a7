/*
 * Works out a core count from Linux cgroup CPU limits, given the text of the relevant files rather
 * than reading them. FindCpuControllerFolders matches this process's /proc cgroup lines against
 * mountinfo lines to find its folder in each cpu hierarchy. CoresFromCpuMax (v2's single "quota
 * period" line) or CoresFromCfsFiles (a separate quota and period text) then turn that folder's
 * limits into whole cores through CoresFromCfsQuota. The helpers split on one character and accept
 * only exact whole numbers.
 */
#include "platform/processor_count.h"

#include <algorithm>
#include <charconv>

namespace korvexa::platform {
namespace {

// Every separator makes a split, so "a,,b" gives three parts and empty text gives one empty part.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool ListHas(std::string_view commaList, std::string_view word) {
    const std::vector<std::string_view> words = SplitOn(commaList, ',');
    return std::ranges::find(words, word) != words.end();
}

// Only trailing newlines and spaces are dropped; empty text, leading spaces or any leftover
// character gives nullopt.
std::optional<long long> ParseWhole(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> CoresFromCfsQuota(long long quotaMicroseconds, long long periodMicroseconds) {
    if (quotaMicroseconds < 1 || periodMicroseconds < 1) return std::nullopt;
    // Rounds up, so a quota of 150000 over a period of 100000 gives 2 cores; the clamp keeps the
    // int cast in range.
    const long long cores = (quotaMicroseconds + periodMicroseconds - 1) / periodMicroseconds;
    return static_cast<int>(std::clamp<long long>(cores, 1, 1 << 20));
}

std::optional<int> CoresFromCfsFiles(std::string_view quotaText, std::string_view periodText) {
    const auto quota = ParseWhole(quotaText);
    const auto period = ParseWhole(periodText);
    if (!quota || !period) return std::nullopt;
    return CoresFromCfsQuota(*quota, *period);
}

std::optional<int> CoresFromCpuMax(std::string_view text) {
    const std::vector<std::string_view> fields = SplitOn(text.substr(0, text.find('\n')), ' ');
    // Only the first line counts; "max 100000" sets no quota, so there is no count.
    if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
    return CoresFromCfsFiles(fields[0], fields[1]);
}

std::vector<CpuControllerFolder> FindCpuControllerFolders(std::string_view procCgroup, std::string_view mountInfo) {
    std::vector<CpuControllerFolder> folders;
    // This process's place in each hierarchy: "0::/a/b" (v2) or
    // "4:cpu,cpuacct:/a/b" (v1).
    std::optional<std::string_view> v2Path, v1Path;
    for (const std::string_view line : SplitOn(procCgroup, '\n')) {
        const auto first = line.find(':');
        // A line without a first colon searches from its end, finds nothing and is skipped.
        const auto second = line.find(':', first == std::string_view::npos ? line.size() : first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // A later matching line overrides an earlier one.
        if (line.substr(0, first) == "0" && controllers.empty()) v2Path = path;
        if (ListHas(controllers, "cpu")) v1Path = path;
    }
    // Mounts: "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS".
    for (const bool v2 : {true, false}) {
        const std::optional<std::string_view> own = v2 ? v2Path : v1Path;
        if (!own) continue;
        for (const std::string_view line : SplitOn(mountInfo, '\n')) {
            const std::vector<std::string_view> fields = SplitOn(line, ' ');
            const auto dash = std::ranges::find(fields, std::string_view("-"));
            // A line needs a mount point and three fields after the "-" separator.
            if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
            const std::string_view type = dash[1], superOptions = dash[3];
            if (v2 ? type != "cgroup2" : (type != "cgroup" || !ListHas(superOptions, "cpu"))) continue;
            // The mount shows the hierarchy from root on; this process's
            // folder lies below it (or is not visible from here).
            std::string_view root = fields[3], relative = *own;
            // With root "/" any path matches; the next checks stop root "/a" from matching "/ab".
            if (root == "/") root = "";
            if (!relative.starts_with(root)) continue;
            relative.remove_prefix(root.size());
            if (!relative.empty() && relative.front() != '/') continue;
            std::string mountPoint(fields[4]);
            std::string path = mountPoint;
            // This keeps a trailing slash off when the process sits at the mount's root.
            if (relative != "/") path += relative;
            folders.push_back({std::move(path), std::move(mountPoint), v2});
            // Only the first matching mount counts, and the v2 folder comes before the v1 one.
            break;
        }
    }
    return folders;
}

}  // namespace korvexa::platform
