// SPDX-License-Identifier: MIT
#pragma once

// The many-file form of bmptool brightness:
//
//   bmptool brightness -p PERCENT (-o DIR | --in-place) [-j N] [-r] [-f] [-q]
//                      [--progress | --no-progress] FILE|DIR...

#include "commands.h"

namespace korvexa::cli {

// Runs the many-file form: every file through the one-pass brightening,
// on up to --jobs threads, each failure reported with its reason while the
// rest go on, and a summary at the end (none with --quiet). Exit status: 0
// when every file was brightened, 3 when any output was not saved, else 1
// when any input was refused, 2 on a usage error (before any file is
// touched).
int RunBrightnessBatch(const BrightnessArguments& args);

}  // namespace korvexa::cli
