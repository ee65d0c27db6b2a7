#pragma once

// bmptool's subcommands. Each takes its arguments already split into
// positional ones and options and returns the process exit code. A usage
// error is reported through UsageError; the caller then prints the
// subcommand's usage.

#include <string_view>

#include "cli_support.h"

namespace korvexa::cli {

// Writes "bmptool: message" on stderr and returns kExitUsage.
int UsageError(std::string_view message);

int RunBrightness(const Arguments& args);
int RunInfo(const Arguments& args);
int RunScale(const Arguments& args);
int RunDepth(const Arguments& args);
int RunPaste(const Arguments& args);

}  // namespace korvexa::cli
