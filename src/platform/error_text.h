// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace korvexa::platform {

// What an errno value that the platform layer reported means, as one
// phrase for a person: the C library's text, except where that says little
// about the system's own fault (on Windows a file that another program
// holds open, which the C runtime calls "Resource device").
std::string ErrorText(int error);

}  // namespace korvexa::platform
