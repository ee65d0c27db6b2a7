// SPDX-License-Identifier: MIT
#pragma once

// This build's programs as a test starts them: directly where they were
// built for this machine, else through the cross build's emulator
// (qemu-user), which CMake passes down as KORVEXA_EMULATOR (empty for a
// native build). There is no binfmt_misc registration to rely on.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvexa::test {

inline bool UnderEmulator() { return !std::string_view(KORVEXA_EMULATOR).empty(); }

// The words of the command that runs program: the emulator's, then program.
inline std::vector<std::string> ProgramCommand(const std::string& program) {
    std::vector<std::string> words;
    std::istringstream emulator(KORVEXA_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(program);
    return words;
}

// The same as one line for /bin/sh (the build's paths hold no spaces or
// quotes).
inline std::string ProgramCommandLine(const std::string& program) {
    std::string line;
    for (const std::string& word : ProgramCommand(program)) line += (line.empty() ? "" : " ") + word;
    return line;
}

}  // namespace korvexa::test
