// SPDX-License-Identifier: MIT
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace korvexa::platform {

int WriteAll(std::intptr_t file, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    const int fd = static_cast<int>(file);
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // With no offset, write advances the descriptor's own position, which also serves FIFOs
        // and devices. pwrite writes at the given offset and leaves that position unmoved.
        const ssize_t n = offset < 0 ? ::write(fd, data, left) : ::pwrite(fd, data, left, static_cast<off_t>(offset));
        // A signal arriving before any byte was taken interrupts the call; it is retried with the
        // same bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing and reports no error would loop forever, so it ends as
        // ENOSPC.
        if (n == 0) return ENOSPC;
        data += n;
        left -= static_cast<std::size_t>(n);
        // pwrite does not move the position, so the next part's offset is advanced here.
        if (offset >= 0) offset += n;
    }
    return 0;
}

}  // namespace korvexa::platform
