// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "platform/byte_streams.h"

namespace korvexa::platform {

// The process's standard output as a sink: every byte goes straight to
// it, past any stream buffer, in the order written. Unlike a file it
// cannot be replaced as a whole, so what was written before a failure
// stays written. A closed pipe ends the process with SIGPIPE where that
// signal is not ignored, as it does for any filter; where it is ignored
// the write fails with EPIPE, as it always does on Windows, which has no
// SIGPIPE. On Windows the bytes go to the handle, past the C runtime's
// text mode.
class StandardOutput final : public ByteSink {
public:
    // After a failure every write fails with the first one's reason.
    WriteStatus Write(std::span<const std::uint8_t> bytes) override;

private:
    int error_ = 0;
};

}  // namespace korvexa::platform
