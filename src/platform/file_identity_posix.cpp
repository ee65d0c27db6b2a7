// SPDX-License-Identifier: MIT
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace korvexa::platform {

std::optional<FileIdentity> IdentifyFile(const NativePath& path) noexcept {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace korvexa::platform
