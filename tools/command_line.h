// SPDX-License-Identifier: MIT
#pragma once

// bmptool's command line, described once: the subcommands, their
// arguments and options with what each means, the rules between them,
// and the help made from that description.

#include <span>

namespace korvexa::cli {

// Reads args (the program's name first, UTF-8), runs the subcommand they
// name and returns the exit status. --help (-h) and --version print on
// stdout; a usage error prints one line saying what was wrong and where to
// find the help on stderr, and returns kExitUsage.
int RunCommandLine(std::span<char* const> args);

}  // namespace korvexa::cli
