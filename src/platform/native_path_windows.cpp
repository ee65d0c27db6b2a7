// SPDX-License-Identifier: MIT
#include "platform/native_path.h"

#include <string_view>

#include "platform/utf16.h"

namespace korvexa::platform {

NativePath NativePathFromUtf8(const char* path) {
    if (path == nullptr) return {};
    const std::optional<std::u16string> wide = Utf8ToUtf16(path);
    // Bytes that are not UTF-8 give no conversion, and so the empty path, which opens refuse like
    // a missing file.
    if (!wide) return {};
    return NativePath(wide->begin(), wide->end());
}

NativePath NativePathFromUtf16(const char16_t* path) {
    if (path == nullptr) return {};
    const std::u16string_view units(path);
    // Units are copied one for one into wchar_t, unpaired surrogates included, with no check.
    return NativePath(units.begin(), units.end());
}

NativePath NativePathFromUtf16(const wchar_t* path) { return path != nullptr ? NativePath(path) : NativePath(); }

}  // namespace korvexa::platform
