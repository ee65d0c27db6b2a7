// SPDX-License-Identifier: MIT
#include <cstring>

#include "platform/error_text.h"

namespace korvexa::platform {

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace korvexa::platform
