// SPDX-License-Identifier: MIT
#include "platform/native_path.h"

#include <string_view>

#include "platform/utf16.h"

namespace korvexa::platform {

NativePath NativePathFromUtf8(const char* path) { return path != nullptr ? NativePath(path) : NativePath(); }

NativePath NativePathFromUtf16(const char16_t* path) {
    if (path == nullptr) return {};
    // Where the UTF-8 conversion gives no result, the empty path takes its place, which every open
    // refuses like a missing file.
    return Utf16ToUtf8(std::u16string_view(path)).value_or(NativePath());
}

}  // namespace korvexa::platform
