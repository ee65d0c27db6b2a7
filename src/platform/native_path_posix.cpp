#include "platform/native_path.h"

#include <string_view>

#include "platform/utf16.h"

namespace korvexa::platform {

std::optional<NativePath> NativePathFromUtf8(const char* path) {
    if (path == nullptr) return std::nullopt;
    return NativePath(path);
}

std::optional<NativePath> NativePathFromUtf16(const char16_t* path) {
    if (path == nullptr) return std::nullopt;
    return Utf16ToUtf8(std::u16string_view(path));
}

}  // namespace korvexa::platform
