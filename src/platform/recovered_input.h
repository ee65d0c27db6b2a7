// SPDX-License-Identifier: MIT
#pragma once

#include "platform/input_file.h"
#include "platform/native_path.h"

namespace korvexa::platform {

// Opens the file at path for reading as the component reads every file it
// is given (a load, a probe, a brightening): where a save's rewrite of the
// file was killed part-way, its old bytes are put back first
// (RestoreInterruptedRewrite, where this process may write the file), so
// that what is read is the old picture whole; then InputFile::Open.
InputFile OpenRecoveredInput(const NativePath& path) noexcept;

}  // namespace korvexa::platform
