#pragma once

#include <string>

namespace korvexa {

// A zero-terminated UTF-16 path as the multibyte (UTF-8) path that the
// file operations take. A path that cannot be converted (an unpaired
// surrogate) becomes the empty string, which no file operation opens.
std::string PathFromUtf16(const char16_t* path);

}  // namespace korvexa
