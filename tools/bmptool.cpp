// SPDX-License-Identifier: MIT
// bmptool: the image component on the command line. Each subcommand is a
// thin layer over the component's own operations: load, one operation,
// save. The command line is described in command_line.cpp.

#include <cstdio>
#include <new>
#include <span>

#include "cli_support.h"
#include "command_line.h"
#include "platform/program_entry.h"

namespace {

using namespace korvexa::cli;

// Output that could not be written (a full disk, a closed pipe) turns a
// success into a failure to save.
int Finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("bmptool: cannot write to standard output\n", stderr);
        return status == kExitDone ? kExitSaveFailed : status;
    }
    return status;
}

}  // namespace

// No exception leaves a subcommand: the component reports its failures as
// results, and memory that runs out anywhere else means the output was not
// saved. The system's entry point (main, or wmain on Windows) calls this.
int korvexa::platform::ProgramMain(std::span<char* const> args) {
    try {
        return Finish(RunCommandLine(args));
    } catch (const std::bad_alloc&) {
        std::fputs("bmptool: out of memory\n", stderr);
    } catch (...) {
        std::fputs("bmptool: internal error\n", stderr);
    }
    return kExitSaveFailed;
}
