#pragma once

#include <cerrno>
#include <new>
#include <optional>
#include <string>

namespace korvexa::platform {

// A path as this system's file calls take it: bytes on POSIX (UTF-8 by
// convention, passed through as they are), UTF-16 on Windows, where the
// wide calls open every name the file system holds.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// From a UTF-8 path, the form the component's const char* functions take.
// On POSIX the bytes as they are; on Windows the same characters in UTF-16,
// and nothing for bytes that are not UTF-8. A null path gives nothing.
std::optional<NativePath> NativePathFromUtf8(const char* path);

// NativePathFromUtf8 as the component's file functions need it: 0 with
// native set, or the errno they then report: ENOENT for a null path,
// EILSEQ for bytes that are not UTF-8, ENOMEM when memory runs out.
inline int NativePathForOpening(const char* path, NativePath& native) noexcept {
    if (path == nullptr) return ENOENT;
    try {
        std::optional<NativePath> converted = NativePathFromUtf8(path);
        if (!converted) return EILSEQ;
        native = std::move(*converted);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// From a zero-terminated UTF-16 path, the form the module's export takes.
// On Windows the units as they are: a name that no UTF-8 can carry (an
// unpaired surrogate, which NTFS allows) opens too. On POSIX its UTF-8
// form; an unpaired surrogate gives nothing. A null path gives nothing.
std::optional<NativePath> NativePathFromUtf16(const char16_t* path);
#ifdef _WIN32
std::optional<NativePath> NativePathFromUtf16(const wchar_t* path);
#endif

}  // namespace korvexa::platform
