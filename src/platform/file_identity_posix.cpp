// SPDX-License-Identifier: MIT
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace korvexa::platform {

std::optional<FileFacts> LookAtFile(const NativePath& path) noexcept {
    struct stat status {};
    // stat follows symbolic links, so a link and its target give one identity; an empty path is
    // refused without a system call.
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
    const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    // Only a regular file reports its size; a directory, device or pipe gives 0.
    return FileFacts{identity, S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0};
}

}  // namespace korvexa::platform
