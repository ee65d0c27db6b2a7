// SPDX-License-Identifier: MIT
// Above both the reading of a file and the saving of one: the saver knows
// where a killed rewrite keeps a file's old bytes, the input file knows
// nothing of saves.

#include "platform/recovered_input.h"

#include "platform/output_file.h"

namespace korvexa::platform {

InputFile OpenRecoveredInput(const NativePath& path) noexcept {
    if (!path.empty()) RestoreInterruptedRewrite(path);
    return InputFile::Open(path);
}

}  // namespace korvexa::platform
