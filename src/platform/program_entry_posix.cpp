// SPDX-License-Identifier: MIT
#include <cstddef>

#include "platform/program_entry.h"

// Hands every argument, program name first, to ProgramMain unchanged.
int main(int argc, char* argv[]) {
    return korvexa::platform::ProgramMain(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
}
