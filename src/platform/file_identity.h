// SPDX-License-Identifier: MIT
#pragma once

// Which file a name stands for: two names are one file (a hard link, a
// symbolic link, "." and the folder's own name) exactly when their
// identities are equal.

#include <compare>
#include <cstdint>
#include <optional>

#include "platform/native_path.h"

namespace korvexa::platform {

// The file system (device, or volume serial number) and the file's number
// on it (inode, or file index).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// A file's identity and, where it is a regular file, its size in bytes
// (0 for anything else), from one look.
struct FileFacts {
    FileIdentity identity;
    std::uint64_t regularFileBytes = 0;
};

// The facts of the file at path, symbolic links followed; nothing when
// there is no such file or it cannot be looked at.
std::optional<FileFacts> LookAtFile(const NativePath& path) noexcept;

// The identity of the file at path, as LookAtFile.
inline std::optional<FileIdentity> IdentifyFile(const NativePath& path) noexcept {
    const std::optional<FileFacts> facts = LookAtFile(path);
    if (!facts) return std::nullopt;
    return facts->identity;
}

}  // namespace korvexa::platform
