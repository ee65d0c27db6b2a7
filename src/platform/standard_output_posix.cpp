#include "platform/standard_output.h"

#include <unistd.h>

#include <cerrno>

namespace korvexa::platform {

bool StandardOutput::Write(std::span<const std::uint8_t> bytes) {
    if (error_ != 0) return false;
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n == 0 ? ENOSPC : errno;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace korvexa::platform
