// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/windows_error.h"
#include "platform/write_all.h"

namespace korvexa::platform {

int WriteAll(std::intptr_t file, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a DWORD of bytes at a time.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(left, DWORD{1} << 30));
        // OVERLAPPED's Offset and OffsetHigh together give the 64-bit position to write at. It is
        // passed only when offset is not negative; otherwise the handle's own position is used.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        // For example, an offset of 0x100000010 splits into OffsetHigh 1 and Offset 0x10.
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD written = 0;
        // Each pass writes at most 2^30 bytes, so a 3 GiB span takes at least three calls, each
        // resuming where the last one stopped.
        if (!::WriteFile(handle, data, wanted, &written, offset < 0 ? nullptr : &at)) return LastErrorAsErrno();
        // Zero bytes with success would never make progress, so it ends as ENOSPC.
        if (written == 0) return ENOSPC;
        data += written;
        left -= written;
        // An explicit offset is not carried by the handle, so the next part's offset moves past
        // the bytes just written.
        if (offset >= 0) offset += written;
    }
    return 0;
}

}  // namespace korvexa::platform
