// SPDX-License-Identifier: MIT
#include "platform/file_identity.h"

#include <windows.h>

namespace korvexa::platform {

// Opened for no access at all, which reads the attributes of any file,
// and with backup semantics, which opens a folder too.
std::optional<FileFacts> LookAtFile(const NativePath& path) noexcept {
    if (path.empty()) return std::nullopt;
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    if (!known) return std::nullopt;
    const FileIdentity identity{information.dwVolumeSerialNumber,
                                (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    const bool regular = (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    const std::uint64_t bytes = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return FileFacts{identity, regular ? bytes : 0};
}

}  // namespace korvexa::platform
