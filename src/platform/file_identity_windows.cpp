// SPDX-License-Identifier: MIT
#include "platform/file_identity.h"

#include <windows.h>

namespace korvexa::platform {

// Opened for no access at all, which reads the attributes of any file,
// and with backup semantics, which opens a folder too.
std::optional<FileIdentity> IdentifyFile(const NativePath& path) noexcept {
    if (path.empty()) return std::nullopt;
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    if (!known) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace korvexa::platform
