// SPDX-License-Identifier: MIT
#pragma once

// bmptool's subcommands. Each takes its arguments as the command line
// parser (command_line.cpp) has read and checked them, and returns the
// process exit code. What the parser cannot see (standard input read
// twice, a terminal where an image would go, --gray at a depth without a
// table) is a usage error reported through UsageError.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch_plan.h"
#include "cli_support.h"

namespace korvexa::cli {

// Writes "bmptool: message" and the hint at the subcommand's help on
// stderr, and returns kExitUsage. An empty command names bmptool's own
// help.
int UsageError(std::string_view command, std::string_view message);

struct BrightnessArguments {
    std::vector<std::string> arguments;  // IN OUT PERCENT, or the many-file form's FILEs and DIRs
    bool manyFileForm = false;           // any option of that form was given
    bool percentGiven = false;           // -p
    bool inPlace = false;                // --in-place
    BatchSettings batch;                 // the many-file form's options
};

struct InfoArguments {
    std::vector<std::string> files;
    bool json = false;
};

// The mode letters scale takes, in either case, and the component's
// rescale understands.
inline constexpr std::string_view kScaleModes = "PWHF";

struct ScaleArguments {
    std::string in, out;
    std::string mode;   // checked by RunScale, which names the letters it takes
    std::int32_t value = 0;
};

// The depths depth takes, and those with a colour table (--gray).
inline constexpr int kDepths[] = {1, 2, 4, 8, 16, 24, 32};
inline constexpr int kTableDepths[] = {1, 2, 4, 8};

struct DepthArguments {
    std::string in, out;
    int bits = 24;
    bool gray = false;
};

struct PasteArguments {
    std::string base, overlay, out;
    std::int32_t x = 0, y = 0;
    std::string key;  // six hex digits, checked by the parser; empty: no key colour
};

int RunBrightness(const BrightnessArguments& args);
int RunInfo(const InfoArguments& args);
int RunScale(const ScaleArguments& args);
int RunDepth(const DepthArguments& args);
int RunPaste(const PasteArguments& args);

}  // namespace korvexa::cli
