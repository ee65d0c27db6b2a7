#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/standard_output.h"
#include "platform/windows_error.h"

namespace korvexa::platform {

// Straight to the handle, past the C runtime's text mode: the bytes arrive
// as they are, no LF turned into CR LF. A closed pipe is EPIPE (Windows has
// no SIGPIPE).
bool StandardOutput::Write(std::span<const std::uint8_t> bytes) {
    if (error_ != 0) return false;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) {
        error_ = EBADF;
        return false;
    }
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(left, DWORD{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(out, data, wanted, &written, nullptr)) {
            error_ = LastErrorAsErrno();
            return false;
        }
        if (written == 0) {
            error_ = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace korvexa::platform
