// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstring>

#include "platform/error_text.h"

namespace korvexa::platform {

std::string ErrorText(int error) {
    // EBUSY stands for a sharing violation here (windows_error.cpp).
    if (error == EBUSY) return "the file is in use by another program";
    return std::strerror(error);
}

}  // namespace korvexa::platform
