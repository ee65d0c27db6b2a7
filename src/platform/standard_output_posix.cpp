// SPDX-License-Identifier: MIT
#include "platform/standard_output.h"

#include <unistd.h>

#include "platform/write_all.h"

namespace korvexa::platform {

WriteStatus StandardOutput::Write(std::span<const std::uint8_t> bytes) {
    // Once a write has failed, nothing more reaches the descriptor, so the output never resumes
    // after a gap.
    if (error_ == 0) error_ = WriteAll(STDOUT_FILENO, bytes);
    return {error_};
}

}  // namespace korvexa::platform
