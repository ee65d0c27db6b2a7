/*
 * Converts a zero-terminated UTF-16 path to UTF-8 through the platform converter.
 */
#include "brightness/path_conversion.h"

#include <string_view>

#include "platform/utf16.h"

namespace korvexa {

std::string PathFromUtf16(const char16_t* path) {
    // The view's length ends at the path's first zero character.
    return platform::Utf16ToUtf8(std::u16string_view(path)).value_or(std::string());
}

}  // namespace korvexa
