// SPDX-License-Identifier: MIT
#pragma once

#include <span>

namespace korvexa::platform {

// A program's own main, which the system's entry point in
// program_entry_*.cpp calls (link the korvexa_program_entry library). args
// are the command line, the program's name first: on POSIX the bytes as
// the system gives them (names are bytes there); on Windows the UTF-16
// command line (wmain) in UTF-8. There the standard streams are put in
// binary mode (no LF becomes CR LF) and a console shows UTF-8 text; an
// argument that no UTF-8 can carry (an unpaired surrogate) is refused with
// exit status 2 before the program runs.
int ProgramMain(std::span<char* const> args);

}  // namespace korvexa::platform
