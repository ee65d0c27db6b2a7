// SPDX-License-Identifier: MIT
#pragma once

// The many-file form of bmptool brightness: its settings, and the list of
// files it works on, made before any of them is touched.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace korvexa::cli {

struct BatchSettings {
    std::int32_t percent = 100;
    std::optional<std::string> outputFolder;  // none: each file is rewritten in place
    bool force = false;                       // outputs that exist are overwritten
    bool recursive = false;                   // folders' subfolders too
    int jobs = 0;                             // 0: the processors this process may use
    enum class Progress { kWhenTerminal, kAlways, kNever } progress = Progress::kWhenTerminal;
    bool quiet = false;                       // errors only: no progress, no summary
};

// One file of a batch, or a folder that could not be read.
struct BatchFile {
    std::string input;
    std::string output;             // the same as input in place
    std::uint64_t inputBytes = 0;   // as listed; 0 when not known
    std::optional<platform::FileIdentity> inputIdentity;  // as listed; none when it could not be looked at
    std::string listingError;       // a folder that could not be read (input names it): why
};

struct BatchPlan {
    std::vector<BatchFile> files;
    std::vector<std::string> hints;  // e.g. a DIR with no files of its own but some below it, without -r
    std::string usageError;          // the command cannot run as given
};

// The files that the FILE and DIR arguments name, each with its output.
// A FILE is taken whatever its name (a missing one too: it is refused when
// its turn comes); a DIR gives the regular files in it whose names end in
// ".bmp" (any case), in name order, with -r those of its subfolders too
// (symbolic links to folders are not followed, and the output folder is
// left out). An output keeps the input's path relative to the DIR given
// (a FILE's is its name) below the output folder.
//
// A usage error when "-" is among the arguments (standard input has no
// name to write under, and cannot be rewritten in place), when the output
// folder does not exist and is named like a file ("out.bmp": a slip for
// the single form), when two inputs would be written to one output, or
// when an output is another input: both would make the result depend on
// which thread comes first. An output that is its own input (the same
// file, whatever the names: the output folder is the input's, a link to
// it, a hard link) is one too without --in-place: -o, with -f or without,
// never replaces an original.
BatchPlan PlanBatch(std::span<const std::string> arguments, const BatchSettings& settings);

}  // namespace korvexa::cli
