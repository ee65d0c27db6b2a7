#include "platform/native_path.h"

#include <string_view>

#include "platform/utf16.h"

namespace korvexa::platform {

std::optional<NativePath> NativePathFromUtf8(const char* path) {
    if (path == nullptr) return std::nullopt;
    const std::optional<std::u16string> wide = Utf8ToUtf16(path);
    if (!wide) return std::nullopt;
    return NativePath(wide->begin(), wide->end());
}

std::optional<NativePath> NativePathFromUtf16(const char16_t* path) {
    if (path == nullptr) return std::nullopt;
    const std::u16string_view units(path);
    return NativePath(units.begin(), units.end());
}

std::optional<NativePath> NativePathFromUtf16(const wchar_t* path) {
    if (path == nullptr) return std::nullopt;
    return NativePath(path);
}

}  // namespace korvexa::platform
